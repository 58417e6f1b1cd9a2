#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "trayicon/GLibHandles.h"
#include "trayicon/ItemState.h"

namespace verrin::trayicon {

// The item as an icon in the X11 system tray (GTK's status icon, which docks
// in whatever tray manager owns the screen's selection, waits for one while
// there is none and docks again in a manager that replaces it). It draws the
// item's pixmap scaled to the slot the tray gives, shows the tooltip GTK draws
// from the item's title and description, and opens the item's own dbusmenu on
// a left and on a right click, so each entry does what it does from a panel's
// menu. Nothing is docked until the item's first state is shown.
class TrayIcon {
public:
    TrayIcon() = default;
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void show(const ItemState& item);
    // The menu of `busName` at `path`, built once; the menu follows that object's
    // layout and sends its clicks there.
    void useMenu(const std::string& busName, const std::string& path);

private:
    void draw();
    void popUp(guint button, guint32 time);

    static gboolean onSizeChanged(GtkStatusIcon* icon, gint size, gpointer self);
    static void onActivate(GtkStatusIcon* icon, gpointer self);
    static void onPopupMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self);

    ObjectRef<GtkStatusIcon> icon_;
    ObjectRef<GtkWidget> menu_;
    ItemState item_;
    int side_ = 0;  // the slot's side in pixels; 0 until the tray says
    // What is drawn now, so that a state that changes only the text draws nothing again.
    std::vector<std::uint8_t> drawnArgb_;
    int drawnSide_ = -1;
    std::string toolTip_;
};

}  // namespace verrin::trayicon
