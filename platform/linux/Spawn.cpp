#include "platform/linux/Spawn.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace verrin::linux_platform {
namespace {

class SpawnAttributes {
public:
    SpawnAttributes() noexcept : valid_(posix_spawnattr_init(&attributes_) == 0) {}
    ~SpawnAttributes() {
        if (valid_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool valid() const noexcept { return valid_; }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool valid_;
};

class SpawnFileActions {
public:
    SpawnFileActions() noexcept : valid_(posix_spawn_file_actions_init(&actions_) == 0) {}
    ~SpawnFileActions() {
        if (valid_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool valid() const noexcept { return valid_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool valid_;
};

// A NULL-terminated array of C strings over strings it owns, as argv and envp.
class CStringArray {
public:
    void add(std::string text) { strings_.push_back(std::move(text)); }
    char* const* data() {
        pointers_.clear();
        for (auto& text : strings_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Every signal back to its default action in the child: exec would pass on an
// ignored disposition (a handler it resets itself), and listing all of them
// costs the child one sigaction each where glibc would query an unlisted one
// first, and the parent no query at all. Start from every bit set: glibc's
// posix_spawn leaves its two reserved signals ignored in the child unless they
// are listed, and sigaddset refuses to list them.
sigset_t signalsToReset() {
    sigset_t reset;
    std::memset(&reset, 0xff, sizeof reset);
    sigdelset(&reset, SIGKILL);
    sigdelset(&reset, SIGSTOP);
    return reset;
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A string with a NUL would reach the child cut short, a name with '=' as another variable.
bool isPassable(const SpawnRequest& request) {
    if (hasNul(request.program) || (request.workingDirectory && hasNul(*request.workingDirectory))) return false;
    for (const auto& argument : request.arguments)
        if (hasNul(argument)) return false;
    if (request.environment)
        for (const auto& [name, value] : *request.environment)
            if (name.empty() || name.find('=') != std::string::npos || hasNul(name) || hasNul(value)) return false;
    return true;
}

// Descriptors the launcher itself inherited without close-on-exec are closed
// too, so the child gets exactly 0, 1 and 2.
bool prepareFileActions(SpawnFileActions& actions, const SpawnRequest& request) {
    return actions.valid() &&
           posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           (request.standardOutput < 0 ||
            posix_spawn_file_actions_adddup2(actions.get(), request.standardOutput, STDOUT_FILENO) == 0) &&
           (request.standardError < 0 ||
            posix_spawn_file_actions_adddup2(actions.get(), request.standardError, STDERR_FILENO) == 0) &&
           posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) == 0 &&
           (!request.workingDirectory ||
            posix_spawn_file_actions_addchdir_np(actions.get(), request.workingDirectory->c_str()) == 0);
}

// No signal blocked, whatever the launcher was started with: a child that
// inherited a blocked SIGTERM could never be asked to stop.
bool prepareAttributes(SpawnAttributes& attributes, ChildSession session) {
    sigset_t mask;
    sigemptyset(&mask);
    const sigset_t defaults = signalsToReset();
    const int flags =
        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (session == ChildSession::own ? POSIX_SPAWN_SETSID : 0);
    return attributes.valid() && posix_spawnattr_setsigmask(attributes.get(), &mask) == 0 &&
           posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
           posix_spawnattr_setflags(attributes.get(), static_cast<short>(flags)) == 0;
}

}  // namespace

Outcome<pid_t> spawnClean(const SpawnRequest& request) {
    auto fail = [](int number) { return Failure{{}, number}; };
    if (!isPassable(request)) return fail(EINVAL);
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!prepareFileActions(actions, request) || !prepareAttributes(attributes, request.session)) return fail(ENOMEM);

    CStringArray argv;
    argv.add(request.program);
    for (const auto& argument : request.arguments) argv.add(argument);
    CStringArray envp;
    if (request.environment)
        for (const auto& [name, value] : *request.environment) envp.add(std::string(name).append("=").append(value));
    char* const* environment = request.environment ? envp.data() : environ;

    pid_t pid = -1;
    const auto spawn = request.lookup == ProgramLookup::searchPath ? posix_spawnp : posix_spawn;
    if (const int failed =
            spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environment))
        return fail(failed);
    return pid;
}

Outcome<EventSourceHandle> watchChildExit(sd_event* event, pid_t pid, FileDescriptor& pidfd,
                                          sd_event_child_handler_t handler, void* userdata) {
    sd_event_source* raw = nullptr;
    if (pidfd && sd_event_add_child_pidfd(event, &raw, pidfd.get(), WEXITED, handler, userdata) >= 0) {
        EventSourceHandle source(raw);
        if (sd_event_source_set_child_pidfd_own(raw, 1) >= 0) pidfd.release();
        return source;
    }
    if (const int r = sd_event_add_child(event, &raw, pid, WEXITED, handler, userdata); r < 0)
        return Failure{"the event loop cannot watch the child", -r};
    return EventSourceHandle(raw);
}

// glibc 2.36 declares its pidfd wrappers without C linkage for C++, so call the kernel directly.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }
int pidfdSendSignal(int pidfd, int signalNumber) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0U));
}

}  // namespace verrin::linux_platform
