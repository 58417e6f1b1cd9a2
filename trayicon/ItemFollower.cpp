#include "trayicon/ItemFollower.h"

#include <string_view>
#include <utility>

namespace verrin::trayicon {
namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

std::string stringIn(GVariant* properties, const char* name, const GVariantType* type) {
    const VariantRef value(g_variant_lookup_value(properties, name, type));
    return value ? g_variant_get_string(value.get(), nullptr) : std::string();
}

std::vector<Pixmap> pixmapsIn(GVariant* array) {
    std::vector<Pixmap> pixmaps;
    GVariantIter entries;
    g_variant_iter_init(&entries, array);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&entries, "(ii@ay)", &width, &height, &bytes)) {
        const VariantRef owned(bytes);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        pixmaps.push_back({width, height, std::vector<std::uint8_t>(data, data + size)});
    }
    return pixmaps;
}

std::vector<Pixmap> pixmapsIn(GVariant* properties, const char* name) {
    const VariantRef value(g_variant_lookup_value(properties, name, G_VARIANT_TYPE("a(iiay)")));
    return value ? pixmapsIn(value.get()) : std::vector<Pixmap>();
}

}  // namespace

ItemState itemStateOf(GVariant* properties) {
    ItemState item;
    item.title = stringIn(properties, "Title", G_VARIANT_TYPE_STRING);
    item.status = stringIn(properties, "Status", G_VARIANT_TYPE_STRING);
    item.menuPath = stringIn(properties, "Menu", G_VARIANT_TYPE_OBJECT_PATH);
    item.icon = pixmapsIn(properties, "IconPixmap");
    item.attentionIcon = pixmapsIn(properties, "AttentionIconPixmap");
    if (const VariantRef toolTip(g_variant_lookup_value(properties, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)")));
        toolTip) {
        const char* title = nullptr;
        const char* description = nullptr;
        g_variant_get(toolTip.get(), "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &description);
        item.toolTipTitle = title;
        item.toolTipDescription = description;
    }
    return item;
}

ItemFollower::ItemFollower(GDBusConnection* bus, std::string busName, std::string objectPath, Events events)
    : bus_(bus),
      busName_(std::move(busName)),
      objectPath_(std::move(objectPath)),
      events_(std::move(events)),
      cancellable_(g_cancellable_new()) {
    nameWatch_ = g_bus_watch_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, onAppeared,
                                                onVanished, this, nullptr);
}

ItemFollower::~ItemFollower() {
    // A read still in flight ends cancelled, and its callback touches nothing of this.
    g_cancellable_cancel(cancellable_.get());
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_bus_unwatch_name(nameWatch_);
}

void ItemFollower::appeared(const char* owner) {
    if (!owner_.empty()) return;
    owner_ = owner;
    // The owner's unique name, not the well-known one: a signal of anyone else is not the item's.
    subscription_ =
        g_dbus_connection_signal_subscribe(bus_, owner_.c_str(), itemInterface, nullptr, objectPath_.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    readProperties();
}

void ItemFollower::readProperties() {
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    readAgain_ = false;
    g_dbus_connection_call(bus_, owner_.c_str(), objectPath_.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", itemInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_.get(), onProperties, this);
}

void ItemFollower::propertiesRead(GVariant* properties) {
    reading_ = false;
    if (readAgain_) readProperties();
    if (properties) events_.changed(itemStateOf(properties), owner_);
}

void ItemFollower::onAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    callGuarded("the item's name appeared", [&] { static_cast<ItemFollower*>(self)->appeared(owner); });
}

void ItemFollower::onVanished(GDBusConnection*, const gchar* name, gpointer self) {
    callGuarded("the item's name vanished", [&] {
        auto& follower = *static_cast<ItemFollower*>(self);
        if (follower.owner_.empty()) g_warning("The status item %s is not on the session bus", name);
        follower.events_.gone(!follower.owner_.empty());
    });
}

void ItemFollower::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                            gpointer self) {
    callGuarded("a signal of the item", [&] {
        const std::string_view name = signal;
        if (name == "NewIcon" || name == "NewAttentionIcon" || name == "NewStatus" || name == "NewToolTip" ||
            name == "NewTitle")
            static_cast<ItemFollower*>(self)->readProperties();
    });
}

void ItemFollower::onProperties(GObject* source, GAsyncResult* result, gpointer self) {
    GError* failure = nullptr;
    const VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure));
    const ErrorRef error(failure);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    callGuarded("the item's properties", [&] {
        auto& follower = *static_cast<ItemFollower*>(self);
        if (!reply) {
            // The item keeps what it showed; a failure that repeats is journaled once.
            if (!follower.failureJournaled_)
                g_warning("Reading the status item's properties failed: %s", error->message);
            follower.failureJournaled_ = true;
            follower.propertiesRead(nullptr);
            return;
        }
        follower.failureJournaled_ = false;
        const VariantRef properties(g_variant_get_child_value(reply.get(), 0));
        follower.propertiesRead(properties.get());
    });
}

}  // namespace verrin::trayicon
