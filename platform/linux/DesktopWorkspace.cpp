#include "platform/linux/DesktopWorkspace.h"

#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include "portable/Paths.h"
#include "platform/linux/Guarded.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {
namespace {

constexpr const char* fileManagerService = "org.freedesktop.FileManager1";
constexpr const char* notificationService = "org.freedesktop.Notifications";
constexpr const char* applicationId = VERRIN_APP_ID;

std::string valueOf(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// XDG_CURRENT_DESKTOP is a list, most specific first ("ubuntu:GNOME").
bool namesDesktop(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        if (desktops.substr(0, colon) == desktop) return true;
        desktops = colon == std::string_view::npos ? std::string_view() : desktops.substr(colon + 1);
    }
    return false;
}

// The desktops whose settings have pages of app permissions a user would look in first.
struct PermissionPages {
    const char* desktop;
    const char* sentence;
};
constexpr PermissionPages permissionPages[] = {
    {"GNOME", "The app permissions in GNOME Settings apply only to sandboxed (Flatpak) apps."},
    {"KDE", "The application permissions in Plasma's System Settings apply only to sandboxed (Flatpak) apps."},
};

constexpr const char* noticeSummary = "No Full Disk Access settings here";

std::string noticeBody(const std::string& desktops) {
    // The summary says there are none; the first line of the body, which some servers show alone, says why.
    std::string body =
        "Messages Verrin needs none: its worker runs with your own permissions and reads what your account can read.";
    for (const PermissionPages& pages : permissionPages)
        if (namesDesktop(desktops, pages.desktop)) body.append(" ").append(pages.sentence);
    return body.append(" If it does not run, messages-verrin-setup --status in a terminal tells why.");
}

// "it answered NAME" for an error reply; empty for a method return.
std::string refusal(sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, nullptr)) return {};
    const sd_bus_error* failure = sd_bus_message_get_error(reply);
    return std::string("it answered ") + (failure && failure->name ? failure->name : "an error");
}

int appendNoticeHints(sd_bus_message* message) {
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(message, "{sv}", "desktop-entry", "s", applicationId);
    return r >= 0 ? sd_bus_message_close_container(message) : r;
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(EventLoop& loop, SessionBus& bus, Journal& journal, LaunchActivation& activation,
                                   Environment environment, std::string opener)
    : loop_(loop),
      bus_(bus),
      journal_(journal),
      activation_(activation),
      environment_(std::move(environment)),
      opener_(std::move(opener)) {
    folderShowing_.owner = this;
}

void DesktopWorkspace::openFileAccessSettings() {
    if (noticeCall_) return;
    sd_bus* bus = bus_.connection();
    if (!bus) return recordNotice("there is no session bus", 0);
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, notificationService, "/org/freedesktop/Notifications",
                                           notificationService, "Notify");
    BusMessageHandle message(raw);
    const std::string body = noticeBody(valueOf(environment_, "XDG_CURRENT_DESKTOP"));
    // The application's name and icon, the one it showed before to replace, no actions, and the server's timeout.
    if (r >= 0)
        r = sd_bus_message_append(raw, "susssas", "Messages Verrin", noticeId_, applicationId, noticeSummary,
                                  body.c_str(), 0);
    if (r >= 0) r = appendNoticeHints(raw);
    if (r >= 0) r = sd_bus_message_append(raw, "i", -1);
    sd_bus_slot* slot = nullptr;
    if (r >= 0) r = sd_bus_call_async(nullptr, &slot, raw, &DesktopWorkspace::onNotifyReply, this, 0);
    if (r < 0) return recordNotice(describe({"the call could not be sent", -r}), 0);
    noticeCall_.reset(slot);
}

int DesktopWorkspace::onNotifyReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DesktopWorkspace*>(userdata);
    // sd-bus holds its own reference to the slot while this callback runs.
    self->noticeCall_.reset();
    return callGuarded(self->journal_, "the notification service's answer", [self, reply] {
        const std::string refused = refusal(reply);
        if (refused.empty() && sd_bus_message_read(reply, "u", &self->noticeId_) < 0) self->noticeId_ = 0;
        self->recordNotice(refused, self->noticeId_);
        return 0;
    });
}

// `notShown` says why no notification service showed the notice; empty when one did, as `id`.
void DesktopWorkspace::recordNotice(const std::string& notShown, std::uint32_t id) {
    const std::string desktop = valueOf(environment_, "XDG_CURRENT_DESKTOP");
    const std::string what = std::string(
        "Full Disk Access Settings\u2026: no settings to open, as no Linux desktop has settings for "
        "which files a program that is not sandboxed may read; the worker runs with the user's own "
        "permissions. ");
    if (notShown.empty()) {
        journal_.record(Journal::Priority::info, what + "A desktop notification said so: \"" + noticeSummary + "\"",
                        {{"VERRIN_DESKTOP", desktop}, {"VERRIN_NOTIFICATION_ID", std::to_string(id)}});
        return;
    }
    journal_.record(Journal::Priority::warning,
                    what + "The notification that says so was not shown, so the user saw nothing: " +
                        notificationService + " did not take it (" + notShown + ")",
                    {{"VERRIN_DESKTOP", desktop}, {"VERRIN_SERVICE", notificationService}});
}

void DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
    if (paths.empty() || folderShowing_.inFlight()) return;
    folderShowing_.fallback = fileURI(deletingLastPathComponent(paths.front()));
    folderShowing_.startup = activation_.take();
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
    if (r >= 0) r = sd_bus_message_append(raw, "s", folderShowing_.startup.startupId.c_str());
    callOrOpen(r >= 0 ? raw : nullptr);
}

// Without a call to make (no bus, or the message could not be built) or one
// the bus will not take, xdg-open is started at once.
void DesktopWorkspace::callOrOpen(sd_bus_message* call) {
    FolderRequest& request = folderShowing_;
    sd_bus_slot* slot = nullptr;
    const int r =
        call ? sd_bus_call_async(nullptr, &slot, call, &DesktopWorkspace::onFileManagerReply, &request, 0) : 0;
    if (call && r >= 0) {
        request.call.reset(slot);
        return;
    }
    request.serviceFailure = call                ? describe({"the call could not be sent", -r})
                             : bus_.connection() ? "the call could not be made"
                                                 : "there is no session bus";
    startOpener();
}

int DesktopWorkspace::onFileManagerReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* request = static_cast<FolderRequest*>(userdata);
    // sd-bus holds its own reference to the slot while this callback runs.
    request->call.reset();
    return callGuarded(request->owner->journal_, "the file manager's answer", [request, reply] {
        request->serviceFailure = refusal(reply);
        if (!request->serviceFailure.empty()) request->owner->startOpener();
        return 0;
    });
}

// The launcher's own, with only this click's activation: a token or startup id the launcher
// inherited was its own launch's, and one from an earlier click has been used.
Environment DesktopWorkspace::openerEnvironment() const {
    Environment environment = environment_;
    environment.erase("XDG_ACTIVATION_TOKEN");
    environment.erase("DESKTOP_STARTUP_ID");
    const LaunchActivation::Startup& startup = folderShowing_.startup;
    if (!startup.activationToken.empty()) environment["XDG_ACTIVATION_TOKEN"] = startup.activationToken;
    if (!startup.startupId.empty()) environment["DESKTOP_STARTUP_ID"] = startup.startupId;
    return environment;
}

void DesktopWorkspace::startOpener() {
    FolderRequest& request = folderShowing_;
    // The launcher's standard output and error are the worker's and its own start-up line: what the opener
    // says there goes nowhere, and a failure of it is journaled from its exit status.
    const FileDescriptor nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const auto started = spawnClean({.program = opener_,
                                     .lookup = ProgramLookup::searchPath,
                                     .arguments = {request.fallback},
                                     .environment = openerEnvironment(),
                                     .standardOutput = nowhere.get(),
                                     .standardError = nowhere.get()});
    if (!started)
        return recordFolderFailure(describe({"could not be started", started.failure().error}),
                                   {{"ERRNO", std::to_string(started.failure().error)}});
    const pid_t pid = *started;
    // The kernel makes every pidfd close-on-exec.
    request.pidfd.reset(pidfdOpen(pid));
    auto watched = watchChildExit(loop_.event(), pid, request.pidfd, &DesktopWorkspace::onOpenerExit, &request);
    // Only when the loop cannot take a child source at all: it is reaped at the latest when we end.
    if (watched) request.opener = std::move(*watched);
    else request.pidfd.reset();
}

void DesktopWorkspace::recordFolderFailure(const std::string& openerOutcome, Journal::Fields fields) {
    const FolderRequest& request = folderShowing_;
    fields.insert(
        fields.end(),
        {{"VERRIN_SERVICE", fileManagerService}, {"VERRIN_OPENER", opener_}, {"VERRIN_TARGET", request.fallback}});
    journal_.record(Journal::Priority::warning,
                    "Could not show the folder " + request.fallback + ": " + fileManagerService +
                        " did not serve it (" + request.serviceFailure + "), and " + opener_ + " " + openerOutcome,
                    fields);
}

void DesktopWorkspace::recordOpenerExit(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED && info.si_status == 0) return;
    recordFolderFailure(info.si_code == CLD_EXITED ? "exited with status " + std::to_string(info.si_status)
                                                   : "was ended by signal " + std::to_string(info.si_status),
                        {});
}

int DesktopWorkspace::onOpenerExit(sd_event_source*, const siginfo_t* info, void* userdata) {
    auto* request = static_cast<FolderRequest*>(userdata);
    if (info != nullptr && request->owner != nullptr)
        callGuarded(request->owner->journal_, "the folder opener's exit",
                    [request, info] { request->owner->recordOpenerExit(*info); });
    // sd-event keeps the source until the dispatch is over and reaps the child after we return.
    request->opener.reset();
    request->pidfd.reset();
    return 0;
}

}  // namespace verrin::linux_platform
