#include "platform/linux/DesktopWorkspace.h"

#include <cstring>

#include <signal.h>
#include <sys/wait.h>

#include "portable/Paths.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {
namespace {

// The started opener, or why it could not be started: then nothing is opened.
Outcome<pid_t> spawnOpener(const std::string& opener, const std::string& argument, const sigset_t& mask) {
    return spawnClean({opener, true, {argument}, std::nullopt, std::nullopt}, mask);
}

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* fileManagerService = "org.freedesktop.FileManager1";

}  // namespace

DesktopWorkspace::DesktopWorkspace(EventLoop& loop, SessionBus& bus, Journal& journal, std::string opener)
    : loop_(loop), bus_(bus), journal_(journal), opener_(std::move(opener)) {
    urlOpening_.owner = this;
    urlOpening_.purpose = "open the link";
    urlOpening_.service = portalService;
    folderShowing_.owner = this;
    folderShowing_.purpose = "show the folder";
    folderShowing_.service = fileManagerService;
}

void DesktopWorkspace::openURL(const std::string& url) {
    if (urlOpening_.inFlight()) return;
    urlOpening_.fallback = url;
    sd_bus* bus = bus_.connection();
    sd_bus_message* raw = nullptr;
    if (bus)
        sd_bus_message_new_method_call(bus, &raw, portalService, "/org/freedesktop/portal/desktop",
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
        sd_bus_message_new_method_call(bus, &raw, fileManagerService, "/org/freedesktop/FileManager1",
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
    const int r = call ? sd_bus_call_async(nullptr, &slot, call, &DesktopWorkspace::onReply, &request, 0) : 0;
    if (call && r >= 0) {
        request.call.reset(slot);
        return;
    }
    request.serviceFailure = call                ? std::string("the call could not be sent: ") + std::strerror(-r)
                             : bus_.connection() ? "the call could not be made"
                                                 : "there is no session bus";
    startOpener(request);
}

int DesktopWorkspace::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* request = static_cast<Request*>(userdata);
    // sd-bus holds its own reference to the slot while this callback runs.
    request->call.reset();
    try {
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            const sd_bus_error* failure = sd_bus_message_get_error(reply);
            request->serviceFailure =
                std::string("it answered ") + (failure && failure->name ? failure->name : "an error");
            request->owner->startOpener(*request);
        }
    } catch (...) {
        return -ENOMEM;
    }
    return 0;
}

void DesktopWorkspace::startOpener(Request& request) {
    const auto started = spawnOpener(opener_, request.fallback, loop_.initialSignalMask());
    if (!started) return recordFailure(request, started.failure().error);
    const pid_t pid = *started;
    // The kernel makes every pidfd close-on-exec.
    request.pidfd.reset(pidfdOpen(pid));
    auto watched = watchChildExit(loop_.event(), pid, request.pidfd, &DesktopWorkspace::onOpenerExit, &request);
    // Only when the loop cannot take a child source at all: it is reaped at the latest when we end.
    if (watched) request.opener = std::move(*watched);
    else request.pidfd.reset();
}

void DesktopWorkspace::recordFailure(const Request& request, int openerError) {
    const std::string message = std::string("Could not ") + request.purpose + " " + request.fallback + ": " +
                                request.service + " did not serve it (" + request.serviceFailure + "), and " + opener_ +
                                " could not be started: " + std::strerror(openerError);
    journal_.record(Journal::Priority::warning, message,
                    {{"ERRNO", std::to_string(openerError)},
                     {"VERRIN_SERVICE", request.service},
                     {"VERRIN_OPENER", opener_},
                     {"VERRIN_TARGET", request.fallback}});
}

int DesktopWorkspace::onOpenerExit(sd_event_source*, const siginfo_t*, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    // sd-event keeps the source until the dispatch is over and reaps the child after we return.
    request->opener.reset();
    request->pidfd.reset();
    return 0;
}

}  // namespace verrin::linux_platform
