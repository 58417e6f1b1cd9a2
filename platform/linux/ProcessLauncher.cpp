#include "platform/linux/ProcessLauncher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <optional>
#include <utility>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include "platform/linux/Guarded.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {
namespace {

// The worker starts in a session of its own: only the launcher signals it.
Outcome<pid_t> spawnWorker(const ProcessSpec& spec) {
    return spawnClean({.program = spec.executable,
                       .arguments = spec.arguments,
                       .workingDirectory = spec.workingDirectory,
                       .environment = spec.environment,
                       .session = ChildSession::own});
}

ProcessExit exitOf(const siginfo_t* info) {
    if (!info) return {};
    const bool signaled = info->si_code == CLD_KILLED || info->si_code == CLD_DUMPED;
    return {signaled, info->si_status};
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
    SpawnedProcess(EventLoop& loop, pid_t pid, std::function<void(const ProcessExit&)> onExit)
        : loop_(loop), pid_(pid), onExit_(std::move(onExit)) {}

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
        if (loopHasSeenNoExit()) return true;
        siginfo_t info;
        // ECHILD means the child is already gone, which is not running either.
        if (peekWait(pidfd(), pid_, info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return true;
        exited_ = true;
        return false;
    }

    std::int32_t processIdentifier() const override { return pid_; }

    void terminate() override {
        if (!isRunning()) return;
        sd_event_source_send_child_signal(source_.get(), SIGTERM, nullptr, 0);
    }

    // The pidfd turns readable when the child exits; without one, or should
    // poll fail, the time is slept out, and the caller's running test decides.
    void waitForExit(double seconds) override {
        if (!isRunning()) return;
        const int timeout = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000.0));
        const auto start = std::chrono::steady_clock::now();
        if (const int fd = pidfd(); fd >= 0) {
            pollfd exited{fd, POLLIN, 0};
            if (::poll(&exited, 1, timeout) >= 0) return;
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(timeout));
    }

private:
    static int onChildExit(sd_event_source* source, const siginfo_t* info, void* userdata);
    void stopUnwatched(const FileDescriptor& ownPidfd) const;
    int pidfd() const { return source_ ? sd_event_source_get_child_pidfd(source_.get()) : -1; }
    bool loopHasSeenNoExit() const;

    EventLoop& loop_;
    pid_t pid_;
    std::function<void(const ProcessExit&)> onExit_;
    mutable bool exited_ = false;
    // The loop's turn in which the child was started and watched.
    std::uint64_t startTurn_ = 0;
    // A pidfd the source would not take over; released after the source.
    FileDescriptor keptPidfd_;
    EventSourceHandle source_;
};

// A timer's block runs right after the loop's wait, which marks the child's
// source pending once its exit can be seen. So there, a source that is not
// pending means the child was running when the loop woke, and the pass
// needs no waitid of its own. Everywhere else (a command, the shutdown wait,
// which holds the loop still for seconds), in the turn that started the
// child, and once the loop woke more than a moment ago, the kernel is asked.
bool SpawnedProcess::loopHasSeenNoExit() const {
    constexpr std::uint64_t freshMicroseconds = 1'000;
    if (!source_ || !loop_.inTimerBlock()) return false;
    std::uint64_t turn = 0;
    if (sd_event_get_iteration(loop_.event(), &turn) < 0 || turn == startTurn_) return false;
    std::uint64_t woke = 0;
    timespec now{};
    if (sd_event_now(loop_.event(), CLOCK_MONOTONIC, &woke) < 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    const auto nowMicroseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
    if (nowMicroseconds > woke + freshMicroseconds) return false;
    return sd_event_source_get_pending(source_.get()) == 0;
}

bool SpawnedProcess::watch(sd_event* event, FileDescriptor ownPidfd) {
    sd_event_get_iteration(event, &startTurn_);
    auto source = watchChildExit(event, pid_, ownPidfd, &SpawnedProcess::onChildExit, this);
    if (!source) {
        stopUnwatched(ownPidfd);
        return false;
    }
    source_ = std::move(*source);
    // Empty unless the source would not take the pidfd over.
    keptPidfd_ = std::move(ownPidfd);
    // Releasing the source must never kill the worker.
    sd_event_source_set_child_process_own(source_.get(), 0);
    return true;
}

// A child the loop cannot follow would run on unreported; the launch fails instead.
void SpawnedProcess::stopUnwatched(const FileDescriptor& ownPidfd) const {
    if (!ownPidfd || pidfdSendSignal(ownPidfd.get(), SIGKILL) < 0) kill(pid_, SIGKILL);
    siginfo_t info;
    peekWait(ownPidfd.get(), pid_, info, WEXITED);
}

int SpawnedProcess::onChildExit(sd_event_source*, const siginfo_t* info, void* userdata) {
    auto* self = static_cast<SpawnedProcess*>(userdata);
    self->exited_ = true;
    // Dropped now, so a new child with this pid can be watched; sd-event keeps the source
    // alive until the dispatch is over and still reaps the child after we return.
    self->source_.reset();
    // The handler may release this Process; nothing of it is touched after the call.
    auto onExit = std::move(self->onExit_);
    self->onExit_ = nullptr;
    Journal& journal = self->loop_.journal();
    if (onExit) callGuarded(journal, "a worker's exit handler", [&] { onExit(exitOf(info)); });
    return 0;
}

FileDescriptor openPidfd(pid_t pid) {
    // The kernel makes every pidfd close-on-exec.
    return FileDescriptor(pidfdOpen(pid));
}

}  // namespace

ProcessLauncher::ProcessLauncher(EventLoop& loop) : loop_(loop) {}

Outcome<std::unique_ptr<Process>> ProcessLauncher::launch(const ProcessSpec& spec,
                                                          std::function<void(const ProcessExit&)> onExit) {
    VERRIN_TRY(pid, spawnWorker(spec));
    auto process = std::make_unique<SpawnedProcess>(loop_, pid, std::move(onExit));
    // The loop cannot follow the child, which was stopped again.
    if (!process->watch(loop_.event(), openPidfd(pid))) return Failure{"the event loop cannot watch it", ECHILD};
    return std::unique_ptr<Process>(std::move(process));
}

}  // namespace verrin::linux_platform
