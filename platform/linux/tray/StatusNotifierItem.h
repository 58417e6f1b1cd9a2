#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Outcome.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/LaunchActivation.h"
#include "platform/linux/tray/PanelMarkup.h"
#include "platform/linux/tray/IconPixmap.h"

namespace verrin::linux_platform {

// What the item says about the application; fixed for its life.
struct ItemIdentity {
    std::string id;  // stable per application; some panels show no item without it
    std::string title;  // panels use it only as a tooltip fallback
};

// What the item shows, taken from the status button once, when it is exported.
struct ItemAppearance {
    std::vector<IconPixmap> icon;
    std::vector<IconPixmap> attentionIcon;  // the icon with its badge, served while it needs attention
    std::vector<IconPixmap> pausedIcon;  // the icon dimmed, served while paused
    std::string label;  // text for panels that draw one; empty with an icon, and then not exported
    std::string toolTip;  // the tooltip's title
    // What a screen reader says of each icon: `icon`, `attentionIcon`, `pausedIcon`.
    std::string iconName;
    std::string attentionIconName;
    std::string pausedIconName;
};

// How often a dropped item asks the same watcher again, and the first pause,
// which doubles each time. A registration that the watcher answers with an error
// is sent again on the same pauses, and then at the last one for as long as it
// fails.
struct ReRegistration {
    int limit = 3;
    double firstPause = 1.0;  // seconds
};

// What the item tells about the moment; it changes with the worker.
struct ItemPresentation {
    std::string toolTipDescription;  // plain text; on the bus in the markup of the panel that draws it
    bool needsAttention = false;
    bool paused = false;

    bool operator==(const ItemPresentation&) const = default;
};

// org.kde.StatusNotifierItem at `objectPath` on the session bus
// (platform/linux/tray/dbus/org.kde.StatusNotifierItem.xml).
//
// The object is exported first; then the item owns
// org.kde.StatusNotifierItem-<pid>-<n> and registers its object path with
// org.kde.StatusNotifierWatcher, which then knows it by its unique name. (Told
// the well-known name, GNOME's AppIndicator watches that name as well and
// drops an item that answered its first GetAll before that watch reported the
// owner: about one launch in four with a fast item.) A panel that restarts
// forgets its items, and one that starts after the item has never heard of it,
// so the item watches the watcher's name and registers again each time it gets
// a new owner. A watcher that announces it dropped the item while the item
// still runs is asked again, a few times with growing pauses, so a panel that
// refuses the item is not flooded. A watcher that answers the registration with
// an error (kded6 owns the name before the module that serves it is loaded:
// UnknownObject) is asked again on that schedule and never given up on, and at
// once when its object first says something on the bus.
//
// The tooltip's description goes out in the markup of the panel that draws the
// item (PanelMarkup), learnt again with each owner of the watcher's name; a change
// of markup that changes the text is announced as a change of the text. The
// accessible descriptions say in words what the icon shows: running, paused, or
// needing attention.
//
// Presentation changes are gathered and announced on the next loop turn, one
// NewToolTip, NewIcon, NewAttentionIcon and NewStatus at most, for what differs
// from what was last announced; nothing is sent while nothing changes. The
// attention icon is served only while the item needs attention; then the icon
// itself carries the badge too, for panels that never draw the attention icon,
// and while paused (with no attention) the icon is the dimmed one. There is no
// Activate: the item has no action of its own, and a panel told so opens the
// menu. A token from ProvideXdgActivationToken goes to the launch activation,
// for what a menu command starts next; the other methods are accepted and do
// nothing.
//
// Every slot and source lives here, so destroying the item withdraws the
// object and the matches and cancels the calls it still waits for.
class StatusNotifierItem : public std::enable_shared_from_this<StatusNotifierItem> {
public:
    // Any path will do for the protocol; under this prefix Cinnamon's xapp-sn-watcher opens
    // the menu on a left click, where it would otherwise send an Activate that nobody answers.
    static constexpr const char* objectPath = "/org/ayatana/NotificationItem/messages_verrin";
    // Why not, when the object cannot be exported; that is told to the
    // journal here, once. `menuPath` is the dbusmenu object; `itemNumber` is
    // the <n> of the bus name.
    static Outcome<std::shared_ptr<StatusNotifierItem>> create(sd_bus* bus, EventLoop& loop, ItemIdentity identity,
                                                               ItemAppearance appearance, ItemPresentation presentation,
                                                               std::string menuPath, int itemNumber,
                                                               ReRegistration reRegistration = {},
                                                               PanelMarkup::ProcessOf readProcess = processOf);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Takes effect at once for the properties; the signals follow on the next loop turn.
    void show(ItemPresentation presentation);
    // Hears every activation token the panel provides from now on; it must outlive the item.
    void setLaunchActivation(LaunchActivation& activation) { activation_ = &activation; }

    static const char* statusOf(const ItemPresentation& presentation);
    // The IconPixmap served for that presentation.
    const std::vector<IconPixmap>& iconFor(const ItemPresentation& presentation) const;

private:
    StatusNotifierItem(sd_bus* bus, EventLoop& loop, ItemIdentity identity, ItemAppearance appearance,
                       ItemPresentation presentation, std::string menuPath, int itemNumber,
                       ReRegistration reRegistration, PanelMarkup::ProcessOf readProcess);
    Outcome<void> start();
    // Watches `owner`, the watcher's unique name, for drops; nothing when empty.
    void followWatcher(std::string_view owner);
    void registerWithWatcher();
    void announceChanges();
    void watcherDroppedItem();
    void registrationFailed();
    void scheduleReRegistration(double pause);
    std::string servedDescription(const ItemPresentation& presentation, Markup markup) const;
    std::string accessibleDescription(const std::vector<IconPixmap>& icon) const;
    bool namesThisItem(std::string_view key) const;

    // The values of the properties that are neither texts, numbers nor flags.
    struct ObjectPath {
        const std::string& path;
    };
    struct Pixmaps {
        const std::vector<IconPixmap>& list;
    };
    struct ToolTip {
        const std::string& title;
        std::string description;
    };
    // The properties' getters: one each, named after the property (noName serves all the *Name ones).
    std::string category() const;
    std::string id() const;
    std::string title() const;
    std::string status() const;
    std::int32_t windowId() const;
    std::string noName() const;
    Pixmaps iconPixmap() const;
    Pixmaps overlayIconPixmap() const;
    Pixmaps attentionIconPixmap() const;
    ToolTip toolTip() const;
    std::string iconAccessibleDesc() const;
    std::string attentionAccessibleDesc() const;
    bool itemIsMenu() const;
    ObjectPath menu() const;
    std::string label() const;

    // Its specialisations for the kinds of value above serve them.
    template <typename Value>
    friend struct BusValue;
    // A row of the vtable: the property `name`, served by `getter`, with the signature of its type.
    template <auto getter, std::uint64_t flags>
    static constexpr sd_bus_vtable property(const char* name);
    template <auto getter>
    static int serve(sd_bus* bus, const char* path, const char* interface, const char* property, sd_bus_message* reply,
                     void* userdata, sd_bus_error* error);
    static int onIgnoredMethod(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onActivationToken(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onRegistrationReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onWatcherOwnerReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onWatcherOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error* error);
    static int onItemUnregistered(sd_bus_message* signal, void* userdata, sd_bus_error* error);
    static int onWatcherSignal(sd_bus_message* signal, void* userdata, sd_bus_error* error);
    static int onReRegistrationDue(sd_event_source* source, uint64_t usec, void* userdata);

    static const sd_bus_vtable vtable_[];
    static const sd_bus_vtable labelVtable_[];

    sd_bus* bus_;
    EventLoop& loop_;
    const ItemIdentity identity_;
    const ItemAppearance appearance_;
    const std::string menuPath_;
    const std::string busName_;
    const ReRegistration reRegistrationPolicy_;
    LaunchActivation* activation_ = nullptr;
    ItemPresentation presentation_;
    ItemPresentation announced_;
    NextTurnCall announcement_;
    PanelMarkup panelMarkup_;
    Markup announcedMarkup_;
    bool nameSettled_ = false;
    // The watcher's unique name, from the bus or from its answer to the
    // registration, and the match on its StatusNotifierItemUnregistered.
    std::string watcherOwner_;
    int reRegistrations_ = 0;
    // Registrations answered with an error since the last one that was not.
    int failedRegistrations_ = 0;
    BusSlotHandle object_;
    BusSlotHandle labelObject_;
    BusSlotHandle getAllGuard_;
    BusSlotHandle watcherMatch_;
    BusSlotHandle unregisteredMatch_;
    // While registrations fail: any signal of the watcher's object.
    BusSlotHandle watcherObjectMatch_;
    BusSlotHandle ownerQuery_;
    BusSlotHandle nameRequest_;
    BusSlotHandle registration_;
    EventSourceHandle reRegistration_;
};

}  // namespace verrin::linux_platform
