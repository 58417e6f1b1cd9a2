#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/Journal.h"
#include "platform/Outcome.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// Tells the journal when no panel can show the status item. A panel that
// shows status items owns org.kde.StatusNotifierWatcher on the session bus;
// without one (GNOME without its AppIndicator extension, a bare window
// manager) the item is exported and nobody draws it, which nothing else would
// ever say. It asks at once whether the watcher has an owner and then
// follows the name; when the grace (the time a panel that starts with the
// session gets) is over and no owner was ever seen, it records one entry
// saying so and what to do; once a watcher appears after that, one more entry.
// Never more than those two, and nothing on the bus after the first answer.
class PanelPresence {
public:
    static constexpr double defaultGrace = 5.0;  // seconds

    // Why not, when the match, the question or the timer cannot be set up.
    static Outcome<std::unique_ptr<PanelPresence>> create(sd_bus* bus, EventLoop& loop, Journal& journal,
                                                          double grace = defaultGrace);
    PanelPresence(const PanelPresence&) = delete;
    PanelPresence& operator=(const PanelPresence&) = delete;

    // Hears the watcher's owner from the bus's first answer on, "" while nobody owns the name.
    void setOwnerListener(std::function<void(std::string_view owner)> listener) {
        ownerListener_ = std::move(listener);
    }

private:
    explicit PanelPresence(Journal& journal) : journal_(journal) {}
    void watcherAppeared(const char* owner);
    void ownerHeard(const char* owner);

    static int onGraceOver(sd_event_source* source, uint64_t usec, void* userdata);
    static int onOwnerReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error* error);

    Journal& journal_;
    std::function<void(std::string_view)> ownerListener_;
    bool watcherSeen_ = false;
    bool noOwnerAnswered_ = false;  // the bus said nobody owns the name
    bool absenceRecorded_ = false;
    bool arrivalRecorded_ = false;
    BusSlotHandle ownerMatch_;
    BusSlotHandle ownerQuery_;
    EventSourceHandle grace_;
};

}  // namespace verrin::linux_platform
