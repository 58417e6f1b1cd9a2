#include "platform/linux/SessionBus.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/Guarded.h"

namespace verrin::linux_platform {
namespace {

int onGetAll(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    if (!sd_bus_message_is_method_call(call, "org.freedesktop.DBus.Properties", "GetAll")) return 0;
    const char* interface = nullptr;
    const int r = sd_bus_message_read(call, "s", &interface);
    // Left as it came for the handlers that come next.
    sd_bus_message_rewind(call, 1);
    // Returning 0 passes the call on to the next handler. A failed read is tested first, as
    // interface may still be null then. With "org.kde.StatusNotifierItem" as the own interface, a
    // GetAll for "org.freedesktop.DBus.Peer" gets the error below.
    if (r < 0 || !*interface || std::strcmp(interface, static_cast<const char*>(userdata)) == 0) return 0;
    return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_INTERFACE, "Unknown interface '%s'.", interface);
}

}  // namespace

Outcome<void> guardGetAll(sd_bus* bus, BusSlotHandle& slot, const char* path, const char* ownInterface) {
    sd_bus_slot* raw = nullptr;
    if (const int r = sd_bus_add_object(bus, &raw, path, &onGetAll, const_cast<char*>(ownInterface)); r < 0)
        return Failure{std::string("cannot guard GetAll on ") + path, -r};
    slot.reset(raw);
    return {};
}

namespace {

// What a match's handler and the daemon's answer to it share; it goes with the match's slot.
struct MatchContext {
    sd_bus_message_handler_t handler;
    void* userdata;
    Journal& journal;
    std::string watched;
};

int onMatched(sd_bus_message* message, void* context, sd_bus_error* error) {
    const auto* match = static_cast<const MatchContext*>(context);
    return match->handler(message, match->userdata, error);
}

int onMatchInstalled(sd_bus_message* reply, void* context, sd_bus_error*) {
    if (!sd_bus_message_is_method_error(reply, nullptr)) return 0;
    const auto* match = static_cast<const MatchContext*>(context);
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    callGuarded(match->journal, "the reply to a match", [match, error] {
        journalFailure(match->journal, {"the bus refused the match on " + match->watched + ": " +
                                            (error && error->name ? error->name : "an error"),
                                        sd_bus_error_get_errno(error)});
    });
    return 0;
}

void releaseMatch(void* context) { delete static_cast<MatchContext*>(context); }

}  // namespace

Outcome<void> addBusMatch(sd_bus* bus, BusSlotHandle& slot, const char* rule, sd_bus_message_handler_t handler,
                          void* userdata, Journal& journal, const char* watched) {
    auto context = std::make_unique<MatchContext>(MatchContext{handler, userdata, journal, watched});
    sd_bus_slot* raw = nullptr;
    if (const int r = sd_bus_add_match_async(bus, &raw, rule, &onMatched, &onMatchInstalled, context.get()); r < 0)
        return Failure{std::string("cannot watch ") + watched, -r};
    // The slot owns the context from here on, and deletes it as it goes.
    sd_bus_slot_set_destroy_callback(raw, &releaseMatch);
    static_cast<void>(context.release());
    slot.reset(raw);
    sd_bus_slot_set_description(raw, watched);
    return {};
}

SessionBus::SessionBus(EventLoop& loop) : loop_(loop) {}

std::shared_ptr<SessionBus> SessionBus::create(EventLoop& loop) {
    return std::shared_ptr<SessionBus>(new SessionBus(loop));
}

SessionBus::~SessionBus() {
    disconnectMatch_.reset();
    bus_.reset();
}

sd_bus* SessionBus::connection() {
    if (!attempted_) open();
    return lost_ ? nullptr : bus_.get();
}

void SessionBus::addDisconnectListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

void SessionBus::open() {
    // Set before the first check, so each early return below is final and connection() never tries
    // again.
    attempted_ = true;
    // sd_bus_open_user would fall back to $XDG_RUNTIME_DIR/bus; only an announced session counts.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user_with_description(&raw, "verrin") < 0) return;
    // Owned locally until the last step succeeds, so an early return drops the connection and
    // leaves bus_ empty.
    BusHandle bus(raw);
    if (sd_bus_attach_event(raw, loop_.event(), SD_EVENT_PRIORITY_NORMAL) < 0) return;
    // A local match: sd-bus delivers it itself when the connection closes, nothing is sent.
    sd_bus_slot* match = nullptr;
    if (sd_bus_match_signal(raw, &match, "org.freedesktop.DBus.Local", "/org/freedesktop/DBus/Local",
                            "org.freedesktop.DBus.Local", "Disconnected", &SessionBus::onDisconnected, this) < 0)
        return;
    bus_ = std::move(bus);
    disconnectMatch_.reset(match);
}

int SessionBus::onDisconnected(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    if (self->lost_) return 0;
    self->lost_ = true;
    // Not from inside the bus's own dispatch: the listeners release slots of this very bus.
    return callGuarded(self->loop_.journal(), "the session bus's end", [self] {
        self->loop_.async([weak = self->weak_from_this()] {
            if (auto bus = weak.lock()) bus->release();
        });
        return 0;
    });
}

void SessionBus::release() {
    auto listeners = std::move(listeners_);
    listeners_.clear();
    for (auto& listener : listeners) callGuarded(loop_.journal(), "a listener of the lost session bus", listener);
    disconnectMatch_.reset();
    bus_.reset();
}

}  // namespace verrin::linux_platform
