/*
 * Follows who owns the watcher's name and turns that into at most two journal entries and a stream
 * of owners for one listener. create sets up a signal match, a GetNameOwner call and a one-shot
 * timer, which end in onOwnerChanged, onOwnerReply and onGraceOver. The first two note what was
 * seen in flags that the timer's handler reads to decide whether a panel is missing, and both pass
 * the owner on through ownerHeard.
 */
#include "platform/linux/tray/PanelPresence.h"

#include <string>

#include "platform/linux/Guarded.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/tray/WatcherName.h"

namespace verrin::linux_platform {
namespace {

constexpr const char* absenceMessage =
    "No panel shows status items: nothing owns org.kde.StatusNotifierWatcher on the session bus, so the "
    "Messages Verrin item is shown nowhere (supervision goes on). On GNOME, install and enable the AppIndicator "
    "extension (gnome-shell-extension-appindicator); elsewhere, add a status notifier or system tray area to the "
    "panel. The item appears as soon as one runs.";

}  // namespace

Outcome<std::unique_ptr<PanelPresence>> PanelPresence::create(sd_bus* bus, EventLoop& loop, Journal& journal,
                                                              double grace) {
    // The callbacks below get this object's address as userdata. It lives on the heap, so moving
    // the returned pointer leaves that address valid.
    std::unique_ptr<PanelPresence> presence(new PanelPresence(journal));
    // The match goes in before the question, so that a watcher arriving between the answer and the
    // match cannot be missed.
    VERRIN_TRY_VOID(addBusMatch(bus, presence->ownerMatch_, watcherOwnerChanges, &PanelPresence::onOwnerChanged,
                                presence.get(), journal,
                                "the status-notifier watcher's owner, for the panel's presence"));
    sd_bus_slot* slot = nullptr;
    if (const int r = sd_bus_call_method_async(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetNameOwner", &PanelPresence::onOwnerReply,
                                               presence.get(), "s", watcherName);
        r < 0)
        return Failure{"cannot ask who owns the status-notifier watcher's name", -r};
    presence->ownerQuery_.reset(slot);
    sd_event_source* source = nullptr;
    // The timer takes microseconds: the default grace of 5.0 seconds becomes 5,000,000, with up to
    // 10,000 (10 ms) of slack for the event loop to group wakeups.
    if (const int r =
            sd_event_add_time_relative(loop.event(), &source, CLOCK_MONOTONIC, static_cast<uint64_t>(grace * 1e6),
                                       10'000, &PanelPresence::onGraceOver, presence.get());
        r < 0)
        return Failure{"cannot wait for a panel that shows status items", -r};
    presence->grace_.reset(source);
    return presence;
}

void PanelPresence::watcherAppeared(const char* owner) {
    watcherSeen_ = true;
    // An arrival is news only after the absence entry, and only once: a watcher first seen 60
    // seconds in is recorded, but its restart later is not.
    if (!absenceRecorded_ || arrivalRecorded_) return;
    arrivalRecorded_ = true;
    journal_.record(Journal::Priority::notice,
                    std::string("A panel that shows status items appeared (org.kde.StatusNotifierWatcher, owned by ") +
                        owner + "); the Messages Verrin item registers with it",
                    {{"VERRIN_WATCHER", owner}});
}

void PanelPresence::ownerHeard(const char* owner) {
    // An owner heard while no listener is set is not kept for later, so the listener has to be in
    // place before the loop dispatches the bus's first answer.
    if (ownerListener_) ownerListener_(owner);
}

int PanelPresence::onGraceOver(sd_event_source*, uint64_t, void* userdata) {
    auto* self = static_cast<PanelPresence*>(userdata);
    self->grace_.reset();
    // A bus that could not answer says nothing about a panel.
    if (self->watcherSeen_ || !self->noOwnerAnswered_) return 0;
    return callGuarded(self->journal_, "the panel's grace", [self] {
        self->absenceRecorded_ = true;
        self->journal_.record(Journal::Priority::warning, absenceMessage);
        return 0;
    });
}

int PanelPresence::onOwnerReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PanelPresence*>(userdata);
    self->ownerQuery_.reset();
    const char* owner = nullptr;
    // There are three outcomes: a name is passed on, NameHasNoOwner becomes "", and another error
    // leaves owner null, so that the listener is not told of an absence the bus never confirmed.
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
        self->watcherSeen_ = true;
        if (sd_bus_message_read(reply, "s", &owner) < 0) owner = nullptr;
    } else if (sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
        self->noOwnerAnswered_ = true;
        owner = "";
    }
    if (!owner) return 0;
    return callGuarded(self->journal_, "the watcher's owner, for the panel's presence", [self, owner] {
        self->ownerHeard(owner);
        return 0;
    });
}

int PanelPresence::onOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PanelPresence*>(userdata);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 || !newOwner) return 0;
    return callGuarded(self->journal_, "the watcher's new owner, for the panel's presence", [self, newOwner] {
        // The new owner is empty when the name was given up. That is no arrival, but the listener
        // still has to hear it.
        if (*newOwner) self->watcherAppeared(newOwner);
        self->ownerHeard(newOwner);
        return 0;
    });
}

}  // namespace verrin::linux_platform
