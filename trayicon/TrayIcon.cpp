#include "trayicon/TrayIcon.h"

#include <algorithm>

#include <libdbusmenu-gtk/menu.h>

namespace verrin::trayicon {

TrayIcon::~TrayIcon() {
    if (menu_) gtk_widget_destroy(menu_.get());
    if (icon_) g_signal_handlers_disconnect_by_data(icon_.get(), this);
}

void TrayIcon::show(const ItemState& item) {
    item_ = item;
    if (!icon_) {
        icon_.reset(gtk_status_icon_new());
        // What the tray may sort the icons by; never shown.
        gtk_status_icon_set_name(icon_.get(), "messages-verrin");
        g_signal_connect(icon_.get(), "size-changed", G_CALLBACK(onSizeChanged), this);
        g_signal_connect(icon_.get(), "activate", G_CALLBACK(onActivate), this);
        g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(onPopupMenu), this);
    }
    gtk_status_icon_set_title(icon_.get(), item_.title.c_str());
    draw();
    std::string markup = toolTipMarkup(item_);
    if (markup != toolTip_) {
        toolTip_ = markup;
        // GTK would show no tooltip at all for text that is not markup.
        if (pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr))
            gtk_status_icon_set_tooltip_markup(icon_.get(), markup.c_str());
        else gtk_status_icon_set_tooltip_text(icon_.get(), toolTipText(item_).c_str());
    }
    gtk_status_icon_set_visible(icon_.get(), shownInTray(item_));
}

void TrayIcon::useMenu(const std::string& busName, const std::string& path) {
    if (menu_ || busName.empty() || path.empty()) return;
    GtkWidget* menu =
        GTK_WIDGET(dbusmenu_gtkmenu_new(const_cast<gchar*>(busName.c_str()), const_cast<gchar*>(path.c_str())));
    menu_.reset(GTK_WIDGET(g_object_ref_sink(menu)));
}

void TrayIcon::draw() {
    const Pixmap* pixmap = pixmapForSide(shownPixmaps(item_), side_);
    if (!pixmap || (pixmap->argb == drawnArgb_ && side_ == drawnSide_)) return;
    drawnArgb_ = pixmap->argb;
    drawnSide_ = side_;
    const std::vector<std::uint8_t> rgba = rgbaOf(*pixmap);
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    ObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, pixmap->width,
                                                          pixmap->height, 4 * pixmap->width));
    g_bytes_unref(bytes);
    const int longer = std::max(pixmap->width, pixmap->height);
    if (side_ > 0 && longer != side_) {
        pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, pixmap->width * side_ / longer),
                                             std::max(1, pixmap->height * side_ / longer), GDK_INTERP_BILINEAR));
    }
    gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
}

void TrayIcon::popUp(guint button, guint32 time) {
    if (!menu_) return;
    gtk_menu_set_screen(GTK_MENU(menu_.get()), gtk_status_icon_get_screen(icon_.get()));
    gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu, icon_.get(), button, time);
}

gboolean TrayIcon::onSizeChanged(GtkStatusIcon*, gint size, gpointer self) {
    callGuarded("the tray's slot", [&] {
        auto& icon = *static_cast<TrayIcon*>(self);
        icon.side_ = size;
        icon.draw();
    });
    return TRUE;
}

void TrayIcon::onActivate(GtkStatusIcon*, gpointer self) {
    callGuarded("a left click", [&] { static_cast<TrayIcon*>(self)->popUp(1, gtk_get_current_event_time()); });
}

void TrayIcon::onPopupMenu(GtkStatusIcon*, guint button, guint time, gpointer self) {
    callGuarded("a right click", [&] { static_cast<TrayIcon*>(self)->popUp(button, time); });
}

}  // namespace verrin::trayicon
