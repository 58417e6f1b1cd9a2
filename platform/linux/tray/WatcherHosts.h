#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Journal.h"
#include "platform/linux/Handles.h"
#include "platform/linux/tray/TrayIconFallback.h"

namespace verrin::linux_platform {

// Whether the status-notifier watcher has a host that draws the items it
// holds. Told each owner of the watcher's name (PanelPresence follows it), it
// asks that owner's IsStatusNotifierHostRegistered, and while the answer is
// no it listens for that owner's StatusNotifierHostRegistered. A watcher that
// cannot answer is taken to have a host, as every other item takes it. What it
// learns goes to `heard`, once the answer is in: until then the last state
// stands. A host that leaves while its watcher stays is not followed: the
// watcher outlives a host that restarts (Plasma's shell), and it takes the
// item back when the host returns.
class WatcherHosts {
public:
    WatcherHosts(sd_bus* bus, Journal& journal, std::function<void(WatcherState)> heard);
    WatcherHosts(const WatcherHosts&) = delete;
    WatcherHosts& operator=(const WatcherHosts&) = delete;

    // `owner` is the watcher's unique name; empty when nobody owns it.
    void ownerChanged(std::string_view owner);

private:
    void tell(WatcherState state);
    static int onHostReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onHostRegistered(sd_bus_message* signal, void* userdata, sd_bus_error* error);

    sd_bus* bus_;
    Journal& journal_;
    std::function<void(WatcherState)> heard_;
    std::string owner_;
    bool ownerKnown_ = false;
    BusSlotHandle hostQuery_;
    BusSlotHandle registeredMatch_;
};

}  // namespace verrin::linux_platform
