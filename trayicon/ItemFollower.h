#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

#include "trayicon/GLibHandles.h"
#include "trayicon/ItemState.h"

namespace verrin::trayicon {

// Follows a StatusNotifierItem on the session bus as a panel that hosts it
// would: it waits for the item's bus name to have an owner, listens to that
// owner's NewIcon, NewAttentionIcon, NewStatus, NewToolTip and NewTitle at the
// item's path, and after each reads all the item's properties again (one
// GetAll in flight at a time; a signal meanwhile asks for one more after it).
// It registers nothing: the item stays the launcher's, and the follower only reads.
class ItemFollower {
public:
    struct Events {
        // The properties as last read, and the unique name that serves them; first
        // right after the name got its owner.
        std::function<void(const ItemState&, const std::string& owner)> changed;
        // The name has no owner (any more): `wasSeen` false when it never had one.
        std::function<void(bool wasSeen)> gone;
    };

    ItemFollower(GDBusConnection* bus, std::string busName, std::string objectPath, Events events);
    ~ItemFollower();
    ItemFollower(const ItemFollower&) = delete;
    ItemFollower& operator=(const ItemFollower&) = delete;

private:
    void appeared(const char* owner);
    void readProperties();
    void propertiesRead(GVariant* properties);

    static void onAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
    static void onVanished(GDBusConnection* bus, const gchar* name, gpointer self);
    static void onSignal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* signal, GVariant* parameters, gpointer self);
    static void onProperties(GObject* source, GAsyncResult* result, gpointer self);

    GDBusConnection* bus_;
    const std::string busName_;
    const std::string objectPath_;
    const Events events_;
    std::string owner_;
    guint nameWatch_ = 0;
    guint subscription_ = 0;
    ObjectRef<GCancellable> cancellable_;
    bool reading_ = false;
    bool readAgain_ = false;
    bool failureJournaled_ = false;
};

// The item's properties from a GetAll answer (a{sv}); a property missing or of
// another type is left empty.
ItemState itemStateOf(GVariant* properties);

}  // namespace verrin::trayicon
