// messages-verrin-tray: the launcher's status item as an X11 tray icon, for
// desktops whose panel hosts no StatusNotifierItem. The launcher starts it
// with `--item BUS-NAME --path OBJECT-PATH` once it owns BUS-NAME, and ends it
// with SIGTERM. It ends by itself, with status 0, when BUS-NAME loses its
// owner. Status 1: no X display or no session bus to start with, or BUS-NAME
// had no owner at all; GTK ends it with status 1 when the X server goes away.
// Status 2: a command line it does not take (the one line of usage on standard
// error). Everything else it has to say goes to the journal.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "trayicon/Arguments.h"
#include "trayicon/GLibHandles.h"
#include "trayicon/ItemFollower.h"
#include "trayicon/TrayIcon.h"

namespace {

using namespace verrin::trayicon;

// GLib's messages, GTK's and the menu library's included, go to the journal
// under the launcher's identifier, never to standard error.
GLogWriterOutput toJournal(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
    std::vector<GLogField> entry(fields, fields + count);
    entry.push_back({"SYSLOG_IDENTIFIER", "messages-verrin", -1});
    g_log_writer_journald(level, entry.data(), entry.size(), nullptr);
    return G_LOG_WRITER_HANDLED;
}

struct Run {
    GMainLoop* loop;
    int status = 0;

    void end(int with) {
        status = with;
        g_main_loop_quit(loop);
    }
};

gboolean onTerminate(gpointer run) {
    static_cast<Run*>(run)->end(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    g_log_set_writer_func(toJournal, nullptr, nullptr);
    const auto arguments = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        std::fputs(usage, stderr);
        return 2;
    }
    g_set_prgname("messages-verrin-tray");
    // The system tray is X11's: under Xwayland too, GDK must speak X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        g_warning("The tray icon cannot open the X display \"%s\"", g_getenv("DISPLAY"));
        return 1;
    }
    GError* failure = nullptr;
    const ObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
    if (!bus) {
        const ErrorRef error(failure);
        g_warning("The tray icon cannot connect to the session bus: %s", error->message);
        return 1;
    }
    // The bus going away is the launcher's concern, which ends this with it.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Run run{loop};
    TrayIcon icon;
    const ItemFollower follower(bus.get(), arguments->itemName, arguments->itemPath,
                                {[&](const ItemState& state, const std::string& owner) {
                                     icon.show(state);
                                     icon.useMenu(owner, state.menuPath);
                                 },
                                 [&](bool wasSeen) { run.end(wasSeen ? 0 : 1); }});
    g_unix_signal_add(SIGTERM, onTerminate, &run);
    g_unix_signal_add(SIGINT, onTerminate, &run);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return run.status;
}
