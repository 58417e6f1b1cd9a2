#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/Handles.h"
#include "platform/linux/IconPixmap.h"

namespace verrin::linux_platform {

// What the item says about the application; fixed for its life.
struct ItemIdentity {
    std::string id;     // stable per application; some hosts show no item without it
    std::string title;  // hosts use it only as a tooltip fallback
};

// What the item shows, taken from the status button once, when it is exported.
struct ItemAppearance {
    std::vector<IconPixmap> icon;
    std::string label;    // text beside the icon for hosts that draw one; empty with an icon
    std::string toolTip;
};

// org.kde.StatusNotifierItem at /StatusNotifierItem on the session bus
// (platform/linux/dbus/org.kde.StatusNotifierItem.xml).
//
// The object is exported first; then the item owns
// org.kde.StatusNotifierItem-<pid>-<n> and registers that name with
// org.kde.StatusNotifierWatcher. A panel that restarts forgets its items, and
// one that starts after the item has never heard of it, so the item watches
// the watcher's name and registers again each time it gets a new owner. Every
// property is constant, so the item sends nothing after start-up. The four
// methods are accepted and do nothing: the menu is the item's one interaction.
//
// Every slot lives here, so destroying the item withdraws the object and the
// match and cancels the calls it still waits for.
class StatusNotifierItem {
public:
    static constexpr const char* objectPath = "/StatusNotifierItem";

    // nullptr when the object cannot be exported. `menuPath` is the dbusmenu
    // object; `itemNumber` is the <n> of the bus name.
    static std::unique_ptr<StatusNotifierItem> create(sd_bus* bus, ItemIdentity identity, ItemAppearance appearance,
                                                      std::string menuPath, int itemNumber);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

private:
    StatusNotifierItem(sd_bus* bus, ItemIdentity identity, ItemAppearance appearance, std::string menuPath,
                       int itemNumber);
    bool start();
    void registerWithWatcher();
    int appendProperty(std::string_view name, sd_bus_message* reply) const;

    static int onGetProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                             sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onIgnoredMethod(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onWatcherOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error* error);
    static int onIgnoredReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    static const sd_bus_vtable vtable_[];

    sd_bus* bus_;
    const ItemIdentity identity_;
    const ItemAppearance appearance_;
    const std::string menuPath_;
    const std::string busName_;
    // What the watcher is told: the owned name, or the unique name if it could not be had.
    std::string service_;
    bool nameSettled_ = false;
    BusSlotHandle object_;
    BusSlotHandle getAllGuard_;
    BusSlotHandle watcherMatch_;
    BusSlotHandle nameRequest_;
    BusSlotHandle registration_;
};

}  // namespace verrin::linux_platform
