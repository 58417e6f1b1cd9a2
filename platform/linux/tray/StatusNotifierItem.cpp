#include "platform/linux/tray/StatusNotifierItem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <unistd.h>

#include "platform/linux/tray/BusText.h"
#include "platform/linux/tray/BusValue.h"
#include "platform/linux/Guarded.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/tray/WatcherName.h"

namespace verrin::linux_platform {
namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
// Completed with the watcher's unique name: sd-bus never matches a well-known
// sender, and without a sender every item leaving the bus would wake the launcher.
constexpr const char* itemUnregisteredSignals =
    "type='signal',path='/StatusNotifierWatcher',interface='org.kde.StatusNotifierWatcher',"
    "member='StatusNotifierItemUnregistered',sender='";
// Completed the same way: whatever the watcher's object sends, which only an object that exists can.
constexpr const char* watcherObjectSignals = "type='signal',path='/StatusNotifierWatcher',sender='";

std::string itemBusName(int itemNumber) {
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(itemNumber);
}

const std::vector<IconPixmap> noPixmaps;

int appendPixmaps(sd_bus_message* reply, const std::vector<IconPixmap>& pixmaps) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const IconPixmap& pixmap : pixmaps) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

}  // namespace

// The item's own kinds of value.
template <>
struct BusValue<StatusNotifierItem::ObjectPath> {
    static constexpr const char* signature = "o";
    static int append(sd_bus_message* reply, StatusNotifierItem::ObjectPath path) {
        return sd_bus_message_append(reply, "o", path.path.c_str());
    }
};

template <>
struct BusValue<StatusNotifierItem::Pixmaps> {
    static constexpr const char* signature = "a(iiay)";
    static int append(sd_bus_message* reply, StatusNotifierItem::Pixmaps pixmaps) {
        return appendPixmaps(reply, pixmaps.list);
    }
};

template <>
struct BusValue<StatusNotifierItem::ToolTip> {
    static constexpr const char* signature = "(sa(iiay)ss)";
    // No icon of its own: panels draw the item's.
    static int append(sd_bus_message* reply, const StatusNotifierItem::ToolTip& tip) {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = appendPixmaps(reply, noPixmaps);
        if (r >= 0)
            r = sd_bus_message_append(reply, "ss", validBusText(tip.title).c_str(),
                                      validBusText(tip.description).c_str());
        return r >= 0 ? sd_bus_message_close_container(reply) : r;
    }
};

template <auto getter>
int StatusNotifierItem::serve(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                              sd_bus_error*) {
    const auto& item = *static_cast<const StatusNotifierItem*>(userdata);
    return appendProperty<StatusNotifierItem, getter>(item.loop_.journal(), "a status item property", item, reply);
}

template <auto getter, std::uint64_t flags>
constexpr sd_bus_vtable StatusNotifierItem::property(const char* name) {
    return SD_BUS_PROPERTY(name, (BusValue<BusValueOf<StatusNotifierItem, getter>>::signature),
                           &StatusNotifierItem::serve<getter>, 0, flags);
}

namespace {

// A property that never changes, and one announced by its own signal (never PropertiesChanged).
constexpr std::uint64_t constant = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr std::uint64_t signalled = 0;

}  // namespace

// The item's properties, one row each, in the order GetAll and Introspect give them;
// platform/linux/tray/dbus/org.kde.StatusNotifierItem.xml documents them.
const sd_bus_vtable StatusNotifierItem::vtable_[] = {
    SD_BUS_VTABLE_START(0),
    property<&StatusNotifierItem::category, constant>("Category"),
    property<&StatusNotifierItem::id, constant>("Id"),
    property<&StatusNotifierItem::title, constant>("Title"),
    property<&StatusNotifierItem::status, signalled>("Status"),
    property<&StatusNotifierItem::windowId, constant>("WindowId"),
    property<&StatusNotifierItem::noName, constant>("IconThemePath"),
    property<&StatusNotifierItem::noName, constant>("IconName"),
    property<&StatusNotifierItem::iconPixmap, signalled>("IconPixmap"),
    property<&StatusNotifierItem::noName, constant>("OverlayIconName"),
    property<&StatusNotifierItem::overlayIconPixmap, constant>("OverlayIconPixmap"),
    property<&StatusNotifierItem::noName, constant>("AttentionIconName"),
    property<&StatusNotifierItem::attentionIconPixmap, constant>("AttentionIconPixmap"),
    property<&StatusNotifierItem::noName, constant>("AttentionMovieName"),
    property<&StatusNotifierItem::toolTip, signalled>("ToolTip"),
    // GNOME's AppIndicator reads it after each change of the icon.
    property<&StatusNotifierItem::iconAccessibleDesc, signalled>("IconAccessibleDesc"),
    property<&StatusNotifierItem::attentionAccessibleDesc, signalled>("AttentionAccessibleDesc"),
    property<&StatusNotifierItem::itemIsMenu, constant>("ItemIsMenu"),
    property<&StatusNotifierItem::menu, constant>("Menu"),
    SD_BUS_METHOD_WITH_NAMES("ContextMenu", "ii", SD_BUS_PARAM(x) SD_BUS_PARAM(y), "", "",
                             &StatusNotifierItem::onIgnoredMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    // No Activate: the item has no action of its own, and the bus answers UnknownMethod. Plasma 5's
    // tray then opens the menu (Plasma 6 opens it at once, for ItemIsMenu), GNOME's stops waiting
    // out a double click before it opens it, xfce opens it without asking (ItemIsMenu), and lxqt
    // ignores the answer.
    SD_BUS_METHOD_WITH_NAMES("SecondaryActivate", "ii", SD_BUS_PARAM(x) SD_BUS_PARAM(y), "", "",
                             &StatusNotifierItem::onIgnoredMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Scroll", "is", SD_BUS_PARAM(delta) SD_BUS_PARAM(orientation), "", "",
                             &StatusNotifierItem::onIgnoredMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("ProvideXdgActivationToken", "s", SD_BUS_PARAM(token), "", "",
                             &StatusNotifierItem::onActivationToken, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL_WITH_NAMES("NewStatus", "s", SD_BUS_PARAM(status), 0),
    SD_BUS_VTABLE_END,
};

// Added to the same interface only for a label that is not empty: mate-panel puts the label on
// the item's button in place of the icon, so an empty one leaves nothing to see or click.
const sd_bus_vtable StatusNotifierItem::labelVtable_[] = {
    SD_BUS_VTABLE_START(0),
    property<&StatusNotifierItem::label, constant>("XAyatanaLabel"),
    SD_BUS_VTABLE_END,
};

StatusNotifierItem::StatusNotifierItem(sd_bus* bus, EventLoop& loop, ItemIdentity identity, ItemAppearance appearance,
                                       ItemPresentation presentation, std::string menuPath, int itemNumber,
                                       ReRegistration reRegistration, PanelMarkup::ProcessOf readProcess)
    : bus_(bus),
      loop_(loop),
      identity_(std::move(identity)),
      appearance_(std::move(appearance)),
      menuPath_(std::move(menuPath)),
      busName_(itemBusName(itemNumber)),
      reRegistrationPolicy_(reRegistration),
      presentation_(presentation),
      announced_(std::move(presentation)),
      announcement_(loop, [this] { announceChanges(); }),
      panelMarkup_(
          bus, loop, [this] { announcement_.request(); }, std::move(readProcess)),
      announcedMarkup_(panelMarkup_.markup()) {}

Outcome<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    sd_bus* bus, EventLoop& loop, ItemIdentity identity, ItemAppearance appearance, ItemPresentation presentation,
    std::string menuPath, int itemNumber, ReRegistration reRegistration, PanelMarkup::ProcessOf readProcess) {
    std::shared_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(bus, loop, std::move(identity), std::move(appearance), std::move(presentation),
                               std::move(menuPath), itemNumber, reRegistration, std::move(readProcess)));
    if (auto started = item->start(); !started) {
        journalFailure(loop.journal(), started.failure());
        return started.failure();
    }
    return item;
}

// Export, then watch the watcher, ask who owns its name, then take the name; the bus handles
// these in this order, so no new watcher can slip in unseen before the first registration,
// and the match on the owner's drops is in place before that registration is sent.
Outcome<void> StatusNotifierItem::start() {
    sd_bus_slot* slot = nullptr;
    if (const int r = sd_bus_add_object_vtable(bus_, &slot, objectPath, itemInterface, vtable_, this); r < 0)
        return Failure{std::string("cannot export the status item at ") + objectPath, -r};
    object_.reset(slot);
    if (!appearance_.label.empty()) {
        slot = nullptr;
        if (const int r = sd_bus_add_object_vtable(bus_, &slot, objectPath, itemInterface, labelVtable_, this); r < 0)
            return Failure{std::string("cannot export the status item's label at ") + objectPath, -r};
        labelObject_.reset(slot);
    }
    if (auto guarded = guardGetAll(bus_, getAllGuard_, objectPath, itemInterface); !guarded) return guarded;
    if (auto watching =
            addBusMatch(bus_, watcherMatch_, watcherOwnerChanges, &StatusNotifierItem::onWatcherOwnerChanged, this,
                        loop_.journal(), "the status-notifier watcher's owner");
        !watching)
        return watching;
    slot = nullptr;
    if (const int r = sd_bus_call_method_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetNameOwner",
                                               &StatusNotifierItem::onWatcherOwnerReply, this, "s", watcherName);
        r < 0)
        return Failure{"cannot ask who owns the status-notifier watcher's name", -r};
    ownerQuery_.reset(slot);
    slot = nullptr;
    if (const int r =
            sd_bus_request_name_async(bus_, &slot, busName_.c_str(), 0, &StatusNotifierItem::onNameReply, this);
        r < 0)
        return Failure{"cannot ask for the bus name " + busName_, -r};
    nameRequest_.reset(slot);
    return {};
}

void StatusNotifierItem::followWatcher(std::string_view owner) {
    if (owner == watcherOwner_) return;
    watcherOwner_ = owner;
    unregisteredMatch_.reset();
    watcherObjectMatch_.reset();
    panelMarkup_.watcherChanged(watcherOwner_);
    if (owner.empty()) return;
    const std::string rule = std::string(itemUnregisteredSignals) + watcherOwner_ + "'";
    if (auto watching = addBusMatch(bus_, unregisteredMatch_, rule.c_str(), &StatusNotifierItem::onItemUnregistered,
                                    this, loop_.journal(), "the watcher's StatusNotifierItemUnregistered");
        !watching)
        journalFailure(loop_.journal(), watching.failure());
}

void StatusNotifierItem::show(ItemPresentation presentation) {
    presentation_ = std::move(presentation);
    announcement_.request();
}

void StatusNotifierItem::announceChanges() {
    if (servedDescription(presentation_, panelMarkup_.markup()) != servedDescription(announced_, announcedMarkup_))
        sd_bus_emit_signal(bus_, objectPath, itemInterface, "NewToolTip", "");
    if (&iconFor(presentation_) != &iconFor(announced_))
        sd_bus_emit_signal(bus_, objectPath, itemInterface, "NewIcon", "");
    if (presentation_.needsAttention != announced_.needsAttention) {
        // Before the status: lxqt fetches the attention icon only when told it changed.
        if (!appearance_.attentionIcon.empty())
            sd_bus_emit_signal(bus_, objectPath, itemInterface, "NewAttentionIcon", "");
        sd_bus_emit_signal(bus_, objectPath, itemInterface, "NewStatus", "s", statusOf(presentation_));
    }
    announced_ = presentation_;
    announcedMarkup_ = panelMarkup_.markup();
}

std::string StatusNotifierItem::servedDescription(const ItemPresentation& presentation, Markup markup) const {
    return textInMarkup(validBusText(presentation.toolTipDescription), markup);
}

// What a screen reader says of the icon: the words of the state that the icon shows.
std::string StatusNotifierItem::accessibleDescription(const std::vector<IconPixmap>& icon) const {
    if (&icon == &noPixmaps) return "";
    if (&icon == &appearance_.attentionIcon) return appearance_.attentionIconName;
    if (&icon == &appearance_.pausedIcon) return appearance_.pausedIconName;
    return appearance_.iconName;
}

// Attention wins over the pause: the badge is what asks the user to act.
const std::vector<IconPixmap>& StatusNotifierItem::iconFor(const ItemPresentation& presentation) const {
    if (presentation.needsAttention && !appearance_.attentionIcon.empty()) return appearance_.attentionIcon;
    if (presentation.paused && !appearance_.pausedIcon.empty()) return appearance_.pausedIcon;
    return appearance_.icon;
}

const char* StatusNotifierItem::statusOf(const ItemPresentation& presentation) {
    // Never "Passive": some panels hide a passive item.
    return presentation.needsAttention ? "NeedsAttention" : "Active";
}

// The object path, not the name: the watcher then takes our unique name as the item's
// bus name, which every panel accepts and which never has to be looked up.
void StatusNotifierItem::registerWithWatcher() {
    sd_bus_slot* slot = nullptr;
    // With no watcher yet this fails (ServiceUnknown); the owner-change match covers that.
    const int r = sd_bus_call_method_async(bus_, &slot, watcherName, "/StatusNotifierWatcher", watcherName,
                                           "RegisterStatusNotifierItem", &StatusNotifierItem::onRegistrationReply, this,
                                           "s", objectPath);
    if (r < 0) journalFailure(loop_.journal(), {"cannot send the status item's registration to the watcher", -r});
    else registration_.reset(slot);
}

// Panels name an item "<bus name><object path>" or "<bus name>@<object path>", or by its bus name alone.
bool StatusNotifierItem::namesThisItem(std::string_view key) const {
    auto keyOf = [key](std::string_view name) {
        if (name.empty() || key.substr(0, name.size()) != name) return false;
        const std::string_view rest = key.substr(name.size());
        return rest.empty() || rest == objectPath || (rest.front() == '@' && rest.substr(1) == objectPath);
    };
    const char* unique = nullptr;
    return keyOf(busName_) || (sd_bus_get_unique_name(bus_, &unique) >= 0 && keyOf(unique));
}

void StatusNotifierItem::watcherDroppedItem() {
    if (reRegistration_ || reRegistrations_ >= reRegistrationPolicy_.limit) return;
    scheduleReRegistration(reRegistrationPolicy_.firstPause * std::ldexp(1.0, reRegistrations_++));
}

// With no owner the owner-change match tells of the next watcher; a watcher that owns the
// name but cannot answer yet is asked again until it can.
void StatusNotifierItem::registrationFailed() {
    if (watcherOwner_.empty()) return;
    if (!watcherObjectMatch_) {
        const std::string rule = std::string(watcherObjectSignals) + watcherOwner_ + "'";
        if (auto watching = addBusMatch(bus_, watcherObjectMatch_, rule.c_str(), &StatusNotifierItem::onWatcherSignal,
                                        this, loop_.journal(), "the watcher's object, for a registration it refused");
            !watching)
            journalFailure(loop_.journal(), watching.failure());
    }
    if (reRegistration_) return;
    const int doublings = std::min(failedRegistrations_++, std::max(reRegistrationPolicy_.limit - 1, 0));
    scheduleReRegistration(reRegistrationPolicy_.firstPause * std::ldexp(1.0, doublings));
}

void StatusNotifierItem::scheduleReRegistration(double pause) {
    sd_event_source* source = nullptr;
    if (const int r =
            sd_event_add_time_relative(loop_.event(), &source, CLOCK_MONOTONIC, static_cast<uint64_t>(pause * 1e6),
                                       1000, &StatusNotifierItem::onReRegistrationDue, this);
        r < 0) {
        journalFailure(loop_.journal(), {"cannot schedule the status item's next registration", -r});
        return;
    }
    reRegistration_.reset(source);
}

std::string StatusNotifierItem::category() const { return "ApplicationStatus"; }
std::string StatusNotifierItem::id() const { return identity_.id; }
std::string StatusNotifierItem::title() const { return identity_.title; }
std::string StatusNotifierItem::status() const { return statusOf(presentation_); }
std::int32_t StatusNotifierItem::windowId() const { return 0; }
// No icon is named: the pixmaps are the icon.
std::string StatusNotifierItem::noName() const { return ""; }
// waybar and MATE draw only this one, so the badge and the dimming are here as well.
StatusNotifierItem::Pixmaps StatusNotifierItem::iconPixmap() const { return {iconFor(presentation_)}; }
// Empty: lxqt draws an overlay in place of the icon.
StatusNotifierItem::Pixmaps StatusNotifierItem::overlayIconPixmap() const { return {noPixmaps}; }
// Only while it applies: xfce keeps drawing an attention icon it once read, after the
// status went back to Active, until the property itself changes.
StatusNotifierItem::Pixmaps StatusNotifierItem::attentionIconPixmap() const {
    return {presentation_.needsAttention ? appearance_.attentionIcon : noPixmaps};
}
StatusNotifierItem::ToolTip StatusNotifierItem::toolTip() const {
    return {appearance_.toolTip, servedDescription(presentation_, panelMarkup_.markup())};
}
std::string StatusNotifierItem::iconAccessibleDesc() const { return accessibleDescription(iconFor(presentation_)); }
std::string StatusNotifierItem::attentionAccessibleDesc() const {
    return accessibleDescription(attentionIconPixmap().list);
}
bool StatusNotifierItem::itemIsMenu() const { return true; }
StatusNotifierItem::ObjectPath StatusNotifierItem::menu() const { return {menuPath_}; }
std::string StatusNotifierItem::label() const { return appearance_.label; }

int StatusNotifierItem::onIgnoredMethod(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "");
}

int StatusNotifierItem::onActivationToken(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const char* token = nullptr;
    if (const int r = sd_bus_message_read(message, "s", &token); r < 0) return r;
    return callGuarded(self->loop_.journal(), "the panel's activation token", [self, message, token] {
        if (self->activation_) self->activation_->tokenProvided(token);
        return sd_bus_reply_method_return(message, "");
    });
}

int StatusNotifierItem::onNameReply(sd_bus_message*, void* userdata, sd_bus_error*) {
    // Owned or not, the item registers: the watcher knows it by its unique name either way.
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->nameSettled_ = true;
    callGuarded(self->loop_.journal(), "the bus's answer on the item's name", [self] { self->registerWithWatcher(); });
    return 0;
}

// The owner is followed from the bus alone: a reply may come from a watcher that
// has already handed its name on.
int StatusNotifierItem::onRegistrationReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->registration_.reset();
    if (!sd_bus_message_is_method_error(reply, nullptr)) {
        self->failedRegistrations_ = 0;
        self->watcherObjectMatch_.reset();
        return 0;
    }
    return callGuarded(self->loop_.journal(), "the watcher's refusal of the status item", [self] {
        self->registrationFailed();
        return 0;
    });
}

int StatusNotifierItem::onWatcherOwnerReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->ownerQuery_.reset();
    // An error is no watcher yet: the owner-change match tells of the first one.
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "s", &owner) < 0) return 0;
    return callGuarded(self->loop_.journal(), "the watcher's owner", [self, owner] {
        self->followWatcher(owner);
        return 0;
    });
}

int StatusNotifierItem::onWatcherOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    return callGuarded(self->loop_.journal(), "the watcher's new owner", [self, newOwner] {
        // A new watcher starts with an empty list and a fresh allowance of re-registrations.
        self->followWatcher(newOwner ? newOwner : "");
        self->reRegistrations_ = 0;
        self->failedRegistrations_ = 0;
        self->reRegistration_.reset();
        // Before the name is settled its reply registers anyway.
        if (newOwner && *newOwner && self->nameSettled_) self->registerWithWatcher();
        return 0;
    });
}

int StatusNotifierItem::onItemUnregistered(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const char* key = nullptr;
    const char* sender = sd_bus_message_get_sender(signal);
    if (!sender || self->watcherOwner_ != sender || sd_bus_message_read(signal, "s", &key) < 0) return 0;
    if (self->namesThisItem(key))
        callGuarded(self->loop_.journal(), "the watcher's drop of the item", [self] { self->watcherDroppedItem(); });
    return 0;
}

int StatusNotifierItem::onWatcherSignal(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    const char* sender = sd_bus_message_get_sender(signal);
    if (!sender || self->watcherOwner_ != sender || !self->watcherObjectMatch_) return 0;
    // Once is enough: the answer to this registration says whether to keep listening.
    self->watcherObjectMatch_.reset();
    self->reRegistration_.reset();
    callGuarded(self->loop_.journal(), "the watcher's first signal", [self] { self->registerWithWatcher(); });
    return 0;
}

int StatusNotifierItem::onReRegistrationDue(sd_event_source*, uint64_t, void* userdata) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->reRegistration_.reset();
    callGuarded(self->loop_.journal(), "the item's next registration", [self] { self->registerWithWatcher(); });
    return 0;
}

}  // namespace verrin::linux_platform
