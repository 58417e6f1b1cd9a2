/*
 * Turns each change of the watcher's owner into a WatcherState for the callback. An empty owner is
 * reported at once; for any other, ownerChanged subscribes to the host signal, then sends an
 * asynchronous query, and the reply or the signal leads to tell. Both sd-bus callbacks get this
 * object as userdata, and both slots belong to the current owner only.
 */
#include "platform/linux/tray/WatcherHosts.h"

#include <utility>

#include "platform/linux/Guarded.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/tray/WatcherName.h"

namespace verrin::linux_platform {
namespace {

// Completed with the watcher's unique name: sd-bus never matches a well-known sender.
constexpr const char* hostRegisteredSignals =
    "type='signal',path='/StatusNotifierWatcher',interface='org.kde.StatusNotifierWatcher',"
    "member='StatusNotifierHostRegistered',sender='";

}  // namespace

WatcherHosts::WatcherHosts(sd_bus* bus, Journal& journal, std::function<void(WatcherState)> heard)
    : bus_(bus), journal_(journal), heard_(std::move(heard)) {}

// The match goes first, so a host that registers while the answer is on its way is heard.
void WatcherHosts::ownerChanged(std::string_view owner) {
    // owner_ starts out empty, so without ownerKnown_ a first call with no owner would look like a
    // repeat and absent would not be reported.
    if (ownerKnown_ && owner == owner_) return;
    ownerKnown_ = true;
    owner_ = owner;
    // Both slots go before anything is asked of the new owner, so a late answer from the former
    // one cannot be taken for its state.
    hostQuery_.reset();
    registeredMatch_.reset();
    if (owner_.empty()) return tell(WatcherState::absent);
    const std::string rule = std::string(hostRegisteredSignals) + owner_ + "'";
    if (auto watching = addBusMatch(bus_, registeredMatch_, rule.c_str(), &WatcherHosts::onHostRegistered, this,
                                    journal_, "the watcher's StatusNotifierHostRegistered");
        !watching)
        journalFailure(journal_, watching.failure());
    sd_bus_slot* slot = nullptr;
    // Addressed to the unique name, so the answer comes from this owner even if the well-known
    // name changes hands meanwhile.
    if (const int r = sd_bus_call_method_async(bus_, &slot, owner_.c_str(), "/StatusNotifierWatcher",
                                               "org.freedesktop.DBus.Properties", "Get", &WatcherHosts::onHostReply,
                                               this, "ss", watcherName, "IsStatusNotifierHostRegistered");
        r < 0) {
        journalFailure(journal_, {"cannot ask the watcher whether a host draws its items", -r});
        return tell(WatcherState::hosted);
    }
    hostQuery_.reset(slot);
}

void WatcherHosts::tell(WatcherState state) {
    // Hosted is final for this owner, so the match is dropped; after hostless it stays, to hear a
    // first host.
    if (state == WatcherState::hosted) registeredMatch_.reset();
    heard_(state);
}

int WatcherHosts::onHostReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<WatcherHosts*>(userdata);
    self->hostQuery_.reset();
    // Only a reply that reads as false gives hostless; an error reply or another type leaves 1,
    // hence hosted.
    int registered = 1;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "v", "b", &registered) < 0)
        registered = 1;
    return callGuarded(self->journal_, "the watcher's answer on its hosts", [self, registered] {
        self->tell(registered ? WatcherState::hosted : WatcherState::hostless);
        return 0;
    });
}

int WatcherHosts::onHostRegistered(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<WatcherHosts*>(userdata);
    const char* sender = sd_bus_message_get_sender(signal);
    if (!sender || self->owner_ != sender) return 0;
    // A query still pending may carry a "no" from before this host registered, which would turn
    // hosted back into hostless.
    self->hostQuery_.reset();
    return callGuarded(self->journal_, "the watcher's new host", [self] {
        self->tell(WatcherState::hosted);
        return 0;
    });
}

}  // namespace verrin::linux_platform
