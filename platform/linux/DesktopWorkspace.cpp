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

DesktopWorkspace::DesktopWorkspace(EventLoop& loop, SessionBus& bus) : loop_(loop), bus_(bus) {}

DesktopWorkspace::~DesktopWorkspace() {
    calls_.clear();
    openers_.clear();
}

void DesktopWorkspace::openURL(const std::string& url) {
    sd_bus* bus = bus_.connection();
    if (!bus) return startOpener(url);
    PendingCall* call = newCall(url);
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus, &slot, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.OpenURI", "OpenURI", &DesktopWorkspace::onReply, call,
                                 "ssa{sv}", "", url.c_str(), 0) < 0) {
        finish(call);
        return startOpener(url);
    }
    call->slot.reset(slot);
}

void DesktopWorkspace::activateFileViewerSelecting(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::string folder = fileURI(deletingLastPathComponent(paths.front()));
    sd_bus* bus = bus_.connection();
    if (!bus) return startOpener(folder);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems") < 0)
        return startOpener(folder);
    BusMessageHandle message(raw);
    int r = sd_bus_message_open_container(raw, 'a', "s");
    for (const std::string& path : paths)
        if (r >= 0) r = sd_bus_message_append(raw, "s", fileURI(path).c_str());
    if (r >= 0) r = sd_bus_message_close_container(raw);
    if (r >= 0) r = sd_bus_message_append(raw, "s", "");
    PendingCall* call = newCall(folder);
    sd_bus_slot* slot = nullptr;
    if (r < 0 || sd_bus_call_async(bus, &slot, raw, &DesktopWorkspace::onReply, call, 0) < 0) {
        finish(call);
        return startOpener(folder);
    }
    call->slot.reset(slot);
}

DesktopWorkspace::PendingCall* DesktopWorkspace::newCall(std::string fallback) {
    calls_.push_back(std::make_unique<PendingCall>(PendingCall{this, std::move(fallback), {}}));
    return calls_.back().get();
}

void DesktopWorkspace::finish(PendingCall* call) {
    calls_.remove_if([call](const std::unique_ptr<PendingCall>& held) { return held.get() == call; });
}

int DesktopWorkspace::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* call = static_cast<PendingCall*>(userdata);
    DesktopWorkspace* self = call->owner;
    try {
        std::string fallback = std::move(call->fallback);
        // sd-bus holds its own reference to the slot while this callback runs.
        self->finish(call);
        if (sd_bus_message_is_method_error(reply, nullptr)) self->startOpener(fallback);
    } catch (...) {
        return -ENOMEM;
    }
    return 0;
}

void DesktopWorkspace::startOpener(const std::string& argument) {
    const pid_t pid = spawnOpener(argument, loop_.initialSignalMask());
    if (pid < 0) return;
    auto opener = std::make_unique<Opener>();
    opener->owner = this;
    // The kernel makes every pidfd close-on-exec.
    opener->pidfd.reset(pidfdOpen(pid));
    sd_event_source* raw = nullptr;
    const bool watched =
        (opener->pidfd && sd_event_add_child_pidfd(loop_.event(), &raw, opener->pidfd.get(), WEXITED,
                                                   &DesktopWorkspace::onOpenerExit, opener.get()) >= 0) ||
        sd_event_add_child(loop_.event(), &raw, pid, WEXITED, &DesktopWorkspace::onOpenerExit, opener.get()) >= 0;
    // Only when the loop cannot take a child source at all: it is reaped at the latest when we end.
    if (!watched) return;
    opener->source.reset(raw);
    openers_.push_back(std::move(opener));
}

int DesktopWorkspace::onOpenerExit(sd_event_source*, const siginfo_t*, void* userdata) {
    auto* opener = static_cast<Opener*>(userdata);
    // sd-event keeps the source until the dispatch is over and reaps the child after we return.
    opener->owner->openers_.remove_if(
        [opener](const std::unique_ptr<Opener>& held) { return held.get() == opener; });
    return 0;
}

}  // namespace verrin::linux_platform
