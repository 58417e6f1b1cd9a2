#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

struct BusMessageDeleter {
    void operator()(sd_bus_message* m) const noexcept { sd_bus_message_unref(m); }
};
using BusMessageHandle = std::unique_ptr<sd_bus_message, BusMessageDeleter>;

// Makes Properties.GetAll on `path` answer only for `ownInterface` (or for
// "", all of them): sd-bus would answer an empty set for its built-in
// interfaces, and some panels' proxies expect that call to fail.
// `ownInterface` must outlive the slot.
// A failure with the errno when the guard cannot be added.
Outcome<void> guardGetAll(sd_bus* bus, BusSlotHandle& slot, const char* path, const char* ownInterface);

// Adds `rule` on the bus: `handler` hears what it matches, with `userdata`.
// The daemon's answer comes later; a refusal (its limit on rules, say) is
// written to `journal` with `watched`, a few words on what the match is for.
// A failure with the errno when the match cannot be sent.
Outcome<void> addBusMatch(sd_bus* bus, BusSlotHandle& slot, const char* rule, sd_bus_message_handler_t handler,
                          void* userdata, Journal& journal, const char* watched);

// The connection to the user's session bus, served by the main loop.
//
// It is made on the first call to connection(), not at start-up, so a launcher
// that never shows a status item (companion mode) never touches the bus.
// Without DBUS_SESSION_BUS_ADDRESS, or when connecting fails, there is no
// connection and nothing is reported: callers carry on headless. When an
// established connection is lost, the listeners hear of it on the next loop
// turn, must drop every slot they hold, and the connection is then released.
// It is not made again: a session bus that went away means the session did,
// and a quiet headless launcher beats one that keeps retrying.
//
// Everything sent is asynchronous; nothing here ever waits for the bus.
class SessionBus : public std::enable_shared_from_this<SessionBus> {
public:
    static std::shared_ptr<SessionBus> create(EventLoop& loop);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The connection, or nullptr when there is none (never was, or lost).
    sd_bus* connection();
    // Heard once, on the loop, when the connection is lost.
    void addDisconnectListener(std::function<void()> listener);

private:
    explicit SessionBus(EventLoop& loop);
    static int onDisconnected(sd_bus_message* message, void* userdata, sd_bus_error* error);
    void open();
    void release();

    EventLoop& loop_;
    bool attempted_ = false;
    bool lost_ = false;
    std::vector<std::function<void()>> listeners_;
    BusHandle bus_;
    BusSlotHandle disconnectMatch_;
};

}  // namespace verrin::linux_platform
