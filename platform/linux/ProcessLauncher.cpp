#include "platform/linux/ProcessLauncher.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// glibc 2.36 declares its pidfd wrappers without C linkage for C++, so call the kernel directly.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }
int pidfdSendSignal(int pidfd, int signalNumber) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0U));
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A string with a NUL would reach the worker cut short, a name with '=' as another variable.
bool isPassable(const ProcessSpec& spec) {
    if (hasNul(spec.executable) || hasNul(spec.workingDirectory)) return false;
    for (const auto& argument : spec.arguments)
        if (hasNul(argument)) return false;
    for (const auto& [name, value] : spec.environment)
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name) || hasNul(value))
            return false;
    return true;
}

bool isIgnored(int signalNumber) {
    struct sigaction action {};
    return sigaction(signalNumber, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_IGN;
}

// Every signal the launcher blocks or ignores right now; exec would pass both on.
sigset_t signalsToReset() {
    sigset_t blocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    // Start from every bit set: glibc's posix_spawn leaves its two reserved signals ignored in
    // the child unless they are listed here, and sigaddset refuses to list them.
    sigset_t reset;
    std::memset(&reset, 0xff, sizeof reset);
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
        const bool keep = sigismember(&blocked, signalNumber) == 1 || isIgnored(signalNumber);
        if (!keep || signalNumber == SIGKILL || signalNumber == SIGSTOP) sigdelset(&reset, signalNumber);
    }
    return reset;
}

// Descriptors the launcher itself inherited without close-on-exec are closed
// too, so the worker gets exactly 0, 1 and 2.
bool prepareFileActions(SpawnFileActions& actions, const ProcessSpec& spec) {
    return actions.valid() &&
           posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) == 0 &&
           posix_spawn_file_actions_addchdir_np(actions.get(), spec.workingDirectory.c_str()) == 0;
}

bool prepareAttributes(SpawnAttributes& attributes, const sigset_t& workerMask) {
    const sigset_t defaults = signalsToReset();
    return attributes.valid() && posix_spawnattr_setsigmask(attributes.get(), &workerMask) == 0 &&
           posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
           posix_spawnattr_setflags(attributes.get(),
                                    static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) == 0;
}

std::optional<pid_t> spawnWorker(const ProcessSpec& spec, const sigset_t& workerMask) {
    if (!isPassable(spec)) return std::nullopt;
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!prepareFileActions(actions, spec) || !prepareAttributes(attributes, workerMask))
        return std::nullopt;

    CStringArray argv;
    argv.add(spec.executable);
    for (const auto& argument : spec.arguments) argv.add(argument);
    CStringArray envp;
    for (const auto& [name, value] : spec.environment) envp.add(name + "=" + value);

    pid_t pid = -1;
    if (posix_spawn(&pid, spec.executable.c_str(), actions.get(), attributes.get(), argv.data(),
                    envp.data()) != 0)
        return std::nullopt;
    return pid;
}

// waitid on the child without a reap, by pidfd when there is one.
int peekWait(int pidfd, pid_t pid, siginfo_t& info, int options) {
    info = siginfo_t{};
    for (;;) {
        int result = -1;
        if (pidfd >= 0) result = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options);
        // P_PIDFD came a kernel release after pidfd_open; an unreaped pid is just as safe.
        if (pidfd < 0 || (result < 0 && errno == EINVAL))
            result = waitid(P_PID, static_cast<id_t>(pid), &info, options);
        if (result == 0 || errno != EINTR) return result;
    }
}

class SpawnedProcess final : public Process {
public:
    SpawnedProcess(pid_t pid, std::function<void()> onExit) : pid_(pid), onExit_(std::move(onExit)) {}

    ~SpawnedProcess() override {
        // An exit seen only by polling was never dispatched, and the loop will not reap it now.
        if (source_) {
            siginfo_t info;
            peekWait(pidfd(), pid_, info, WEXITED | WNOHANG);
        }
    }

    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool watch(sd_event* event, FileDescriptor ownPidfd);

    bool isRunning() const override {
        if (exited_) return false;
        siginfo_t info;
        // ECHILD means the child is already gone, which is not running either.
        if (peekWait(pidfd(), pid_, info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
            return true;
        exited_ = true;
        return false;
    }

    std::int32_t processIdentifier() const override { return pid_; }

    void terminate() override {
        if (!isRunning()) return;
        sd_event_source_send_child_signal(source_.get(), SIGTERM, nullptr, 0);
    }

private:
    static int onChildExit(sd_event_source* source, const siginfo_t* info, void* userdata);
    bool watchPidfd(sd_event* event, FileDescriptor& ownPidfd);
    bool watchPid(sd_event* event);
    void stopUnwatched(const FileDescriptor& ownPidfd) const;
    int pidfd() const { return source_ ? sd_event_source_get_child_pidfd(source_.get()) : -1; }

    pid_t pid_;
    std::function<void()> onExit_;
    mutable bool exited_ = false;
    // A pidfd the source would not take over; released after the source.
    FileDescriptor keptPidfd_;
    EventSourceHandle source_;
};

bool SpawnedProcess::watch(sd_event* event, FileDescriptor ownPidfd) {
    if ((ownPidfd && watchPidfd(event, ownPidfd)) || watchPid(event)) {
        // Releasing the source must never kill the worker.
        sd_event_source_set_child_process_own(source_.get(), 0);
        return true;
    }
    stopUnwatched(ownPidfd);
    return false;
}

bool SpawnedProcess::watchPidfd(sd_event* event, FileDescriptor& ownPidfd) {
    sd_event_source* raw = nullptr;
    if (sd_event_add_child_pidfd(event, &raw, ownPidfd.get(), WEXITED, &SpawnedProcess::onChildExit,
                                 this) < 0)
        return false;
    source_.reset(raw);
    if (sd_event_source_set_child_pidfd_own(raw, 1) >= 0)
        ownPidfd.release();
    else
        keptPidfd_ = std::move(ownPidfd);
    return true;
}

// The pid cannot be reused before the loop reaps it, and the loop is its only reaper.
bool SpawnedProcess::watchPid(sd_event* event) {
    sd_event_source* raw = nullptr;
    if (sd_event_add_child(event, &raw, pid_, WEXITED, &SpawnedProcess::onChildExit, this) < 0)
        return false;
    source_.reset(raw);
    return true;
}

// A child the loop cannot follow would run on unreported; the launch fails instead.
void SpawnedProcess::stopUnwatched(const FileDescriptor& ownPidfd) const {
    if (!ownPidfd || pidfdSendSignal(ownPidfd.get(), SIGKILL) < 0) kill(pid_, SIGKILL);
    siginfo_t info;
    peekWait(ownPidfd.get(), pid_, info, WEXITED);
}

int SpawnedProcess::onChildExit(sd_event_source*, const siginfo_t*, void* userdata) {
    auto* self = static_cast<SpawnedProcess*>(userdata);
    self->exited_ = true;
    // Dropped now, so a new child with this pid can be watched; sd-event keeps the source
    // alive until the dispatch is over and still reaps the child after we return.
    self->source_.reset();
    // The handler may release this Process; nothing of it is touched after the call.
    auto onExit = std::move(self->onExit_);
    self->onExit_ = nullptr;
    try {
        if (onExit) onExit();
    } catch (...) {
    }
    return 0;
}

FileDescriptor openPidfd(pid_t pid) {
    // The kernel makes every pidfd close-on-exec.
    return FileDescriptor(pidfdOpen(pid));
}

}  // namespace

ProcessLauncher::ProcessLauncher(EventLoop& loop) : loop_(loop) {}

std::unique_ptr<Process> ProcessLauncher::launch(const ProcessSpec& spec, std::function<void()> onExit) {
    const auto pid = spawnWorker(spec, loop_.initialSignalMask());
    if (!pid) return nullptr;
    auto process = std::make_unique<SpawnedProcess>(*pid, std::move(onExit));
    if (!process->watch(loop_.event(), openPidfd(*pid))) return nullptr;
    return process;
}

}  // namespace verrin::linux_platform
