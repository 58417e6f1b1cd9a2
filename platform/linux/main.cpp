// Entry point: builds the Linux platform, creates the one launcher and runs
// the main loop until the application terminates.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "app/VerrinApp.h"
#include "menu/MenuTexts.h"
#include "platform/linux/Application.h"
#include "platform/linux/tray/BusStatusBar.h"
#include "platform/linux/tray/TrayIconFallback.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/FileFolderClaims.h"
#include "platform/linux/LaunchActivation.h"
#include "platform/linux/ProcessHost.h"
#include "platform/linux/ProcessLauncher.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/SessionWatcher.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemJournal.h"

using namespace verrin;

int main() {
    // A write to a standard stream whose reader has gone fails instead of ending us;
    // the worker and xdg-open get the default back, as for every signal we ignore.
    std::signal(SIGPIPE, SIG_IGN);
    // A block as large as a big report is mapped and given back whole when freed. glibc would
    // otherwise raise this bound to the largest block freed so far, and later reports would
    // grow the heap to the largest sizes seen, which it seldom returns.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    // Where every failure of the platform, and every event of the launcher, is told.
    linux_platform::SystemJournal journal;
    // The loop comes next: it records the signal mask the worker must get back,
    // and holds the stop signals until their sources deliver them.
    auto created = linux_platform::EventLoop::create(journal, {SIGTERM, SIGINT, SIGHUP});
    if (!created) {
        linux_platform::reportStartFailure(journal, "no event loop", created.failure());
        return 1;
    }
    const std::unique_ptr<linux_platform::EventLoop> loop = *std::move(created);
    linux_platform::SystemClock clock;
    linux_platform::ProcessLauncher processes(*loop);
    linux_platform::ProcessHost host;
    // Connected only when the status item is made; without a bus both stay headless.
    const auto sessionBus = linux_platform::SessionBus::create(*loop);
    // What the panel says of a click, for the window a menu command opens.
    linux_platform::LaunchActivation activation(host.environment());
    // On an X11 desktop whose panel draws no status items, the item is shown as an X11 tray icon.
    linux_platform::TrayIconFallback trayIcon(*loop, processes, clock, journal, host);
    const auto statusBar = linux_platform::BusStatusBar::create(
        *loop, *sessionBus, journal, {"messages-verrin", std::string(menuText(MenuText::toolTip))}, activation,
        &trayIcon);
    linux_platform::DesktopWorkspace workspace(*loop, *sessionBus, journal, activation, host.environment());
    linux_platform::Application application(*loop);
    linux_platform::FileFolderClaims folderClaims;
    linux_platform::SessionWatcher session(*loop, *sessionBus, host.environment());
    Platform platform{application, clock, *loop,        processes, *statusBar,
                      workspace,   host,  folderClaims, journal,   session};

    // The two process-wide references: the application object and the one
    // launcher, which `delegate` holds for the life of the process.
    Application* const app = &application;
    const std::shared_ptr<VerrinApp> delegate = std::make_shared<VerrinApp>(platform);

    app->setDelegate(delegate);
    app->setActivationPolicy(ActivationPolicy::accessory);
    delegate->start();
    app->run();
    std::fflush(nullptr);
    return application.exitStatus();
}
