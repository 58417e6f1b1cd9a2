#include "platform/linux/DesktopWorkspace.h"

#include <signal.h>
#include <sys/wait.h>

#include "portable/Paths.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {
namespace {

// The started opener, or -1: a failed start means nothing is opened.
pid_t spawnOpener(const std::string& argument, const sigset_t& mask) {
    return spawnClean({"xdg-open", true, {argument}, std::nullopt, std::nullopt}, mask).value_or(-1);
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(EventLoop& loop, SessionBus& bus) : loop_(loop), bus_(bus) {
    urlOpening_.owner = this;
    folderShowing_.owner = this;
}

void DesktopWorkspace::openURL(const std::string& url) {
    if (urlOpening_.inFlight()) return;
    urlOpening_.fallback = url;
    sd_bus* bus = bus_.connection();
    sd_bus_message* raw = nullptr;
    if (bus)
        sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.OpenURI", "OpenURI");
    BusMessageHandle message(raw);
    const int r = raw ? sd_bus_message_append(raw, "ssa{sv}", "", url.c_str(), 0) : -1;
    callOrOpen(urlOpening_, r >= 0 ? raw : nullptr);
}

void DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
    if (paths.empty() || folderShowing_.inFlight()) return;
    folderShowing_.fallback = fileURI(deletingLastPathComponent(paths.front()));
    sd_bus* bus = bus_.connection();
    sd_bus_message* raw = nullptr;
    if (bus)
        sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    BusMessageHandle message(raw);
    int r = raw ? sd_bus_message_open_container(raw, 'a', "s") : -1;
    for (const std::string& path : paths)
        if (r >= 0) r = sd_bus_message_append(raw, "s", fileURI(path).c_str());
    if (r >= 0) r = sd_bus_message_close_container(raw);
    if (r >= 0) r = sd_bus_message_append(raw, "s", "");
    callOrOpen(folderShowing_, r >= 0 ? raw : nullptr);
}

// Without a call to make (no bus, or the message could not be built) or one
// the bus will not take, xdg-open is started at once.
void DesktopWorkspace::callOrOpen(Request& request, sd_bus_message* call) {
    sd_bus_slot* slot = nullptr;
    if (call && sd_bus_call_async(nullptr, &slot, call, &DesktopWorkspace::onReply, &request, 0) >= 0) {
        request.call.reset(slot);
        return;
    }
    startOpener(request);
}

int DesktopWorkspace::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* request = static_cast<Request*>(userdata);
    // sd-bus holds its own reference to the slot while this callback runs.
    request->call.reset();
    try {
        if (sd_bus_message_is_method_error(reply, nullptr)) request->owner->startOpener(*request);
    } catch (...) {
        return -ENOMEM;
    }
    return 0;
}

void DesktopWorkspace::startOpener(Request& request) {
    const pid_t pid = spawnOpener(request.fallback, loop_.initialSignalMask());
    if (pid < 0) return;
    // The kernel makes every pidfd close-on-exec.
    request.pidfd.reset(pidfdOpen(pid));
    sd_event_source* raw = nullptr;
    const bool watched =
        (request.pidfd && sd_event_add_child_pidfd(loop_.event(), &raw, request.pidfd.get(), WEXITED,
                                                   &DesktopWorkspace::onOpenerExit, &request) >= 0) ||
        sd_event_add_child(loop_.event(), &raw, pid, WEXITED, &DesktopWorkspace::onOpenerExit, &request) >= 0;
    // Only when the loop cannot take a child source at all: it is reaped at the latest when we end.
    if (watched) request.opener.reset(raw);
    else request.pidfd.reset();
}

int DesktopWorkspace::onOpenerExit(sd_event_source*, const siginfo_t*, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    // sd-event keeps the source until the dispatch is over and reaps the child after we return.
    request->opener.reset();
    request->pidfd.reset();
    return 0;
}

}  // namespace verrin::linux_platform
