#include "setup/Processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/FileDescriptor.h"

extern char** environ;

namespace verrin::setup {

namespace {

// Starts `command` found on PATH with standard input from /dev/null, standard
// output on `output` (or /dev/null when it is -1) and standard error thrown away.
Outcome<pid_t> spawnWithOutput(const std::vector<std::string>& command, int output) {
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0)
        return Failure{"cannot start " + command.front(), error};
    // The pipe's ends are close-on-exec, but the copy dup2 puts on descriptor 1 is not, so the
    // program keeps its standard output and no other end.
    const bool arranged = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                          (output < 0 ? posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)
                                      : posix_spawn_file_actions_adddup2(&actions, output, 1)) == 0 &&
                          posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    // The argument list must end in a null pointer. The entries point into `command`, which
    // outlives the call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The file actions fail only for want of memory.
    const int started = arranged ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) : ENOMEM;
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (started != 0) return Failure{"cannot start " + command.front(), started};
    return pid;
}

Outcome<void> exitedWithZero(const std::string& name, pid_t pid) {
    int status = 0;
    // A signal arriving here interrupts the wait, not the child, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            const int error = errno;
            return Failure{"cannot wait for " + name, error};
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status)) return Failure{name + " ended by signal " + std::to_string(WTERMSIG(status))};
    return Failure{name + " exited with status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace

Outcome<void> runQuietly(const std::vector<std::string>& command) {
    VERRIN_TRY(pid, spawnWithOutput(command, -1));
    return exitedWithZero(command.front(), pid);
}

Outcome<std::string> outputOf(const std::vector<std::string>& command) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        return Failure{"cannot start " + command.front(), error};
    }
    FileDescriptor reading(pipe[0]), writing(pipe[1]);
    // The child holds its own copy of the writing end: ours goes, so that the
    // reading ends when the child's output does.
    VERRIN_TRY(pid, spawnWithOutput(command, writing.get()));
    writing.reset();
    std::string output;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reading.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    VERRIN_TRY_VOID(exitedWithZero(command.front(), pid));
    return output;
}

bool userManagerReachable() { return runQuietly({"systemctl", "--user", "show-environment"}).ok(); }

}  // namespace verrin::setup
