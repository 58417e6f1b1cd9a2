/* The anchor the tray icon's footprint is judged beside: a libayatana-appindicator3
 * item with the launcher's menu (its two lines, a separator, the four commands), as the
 * tray apps of the X11 desktops are built. With no StatusNotifierWatcher on the bus the
 * library docks a GtkStatusIcon by itself. It only shows; an entry does nothing.
 *
 *   verrin_tray_anchor ICON.png
 */
#include <libayatana-appindicator/app-indicator.h>

static GtkWidget* entry(GtkWidget* menu, const char* label, gboolean sensitive) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_widget_set_sensitive(item, sensitive);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gtk_init(&argc, &argv);
    AppIndicator* indicator =
        app_indicator_new("verrin-tray-anchor", argv[1], APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, "Messages Verrin");
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    GtkWidget* menu = gtk_menu_new();
    entry(menu, "Messages Verrin is running", FALSE);
    entry(menu, "Gemini and Codex \xC2\xB7 Terminal can be closed", FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    entry(menu, "Start / Restart", TRUE);
    entry(menu, "Pause", TRUE);
    entry(menu, "Full Disk Access Settings\xE2\x80\xA6", TRUE);
    entry(menu, "Show Verrin Folder", TRUE);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    gtk_main();
    return 0;
}
