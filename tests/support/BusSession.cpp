#include "tests/support/BusSession.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/LauncherHarness.h"

extern char** environ;

namespace verrin::integration {
namespace {

const std::string fixtures = VERRIN_SOURCE_DIR "/tests/integration/fixtures/bus/";
constexpr double startupSeconds = 20;

// Reads until EOF or `seconds`; a daemon that never answers must not hang the test.
std::string readAll(int fd, double seconds, bool untilNewline) {
    std::string text;
    const double deadline = wallClock() + seconds;
    char buffer[4096];
    while (wallClock() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (untilNewline && text.find('\n') != std::string::npos) break;
    }
    return text;
}

}  // namespace

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

BusSession::BusSession() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // The daemon writes its address on descriptor 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // It complains that it may not raise its descriptor limit; nothing a test needs.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "/usr/bin/dbus-daemon", config = "--config-file=" + fixtures + "session.conf",
                print = "--print-address=3", nofork = "--nofork";
    char* argv[] = {program.data(), config.data(), print.data(), nofork.data(), nullptr};
    if (posix_spawn(&daemon_, program.c_str(), &actions, nullptr, argv, environ) != 0) daemon_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (daemon_ > 0) address_ = readAll(pipe[0], startupSeconds, true);
    ::close(pipe[0]);
    address_.erase(std::remove(address_.begin(), address_.end(), '\n'), address_.end());
}

BusSession::~BusSession() {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) stop(*it);
    stopBus();
}

std::map<std::string, std::optional<std::string>> BusSession::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

pid_t BusSession::spawn(const std::vector<std::string>& argv, int output) const {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) entries.emplace_back(*e);
    entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    std::vector<char*> envp, args;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = argv;
    for (auto& arg : copies) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t BusSession::startService(const std::string& role, const std::string& records) {
    std::filesystem::remove(records + ".ready");
    pid_t pid = spawn({"/usr/bin/python3", fixtures + "services.py", role, records}, -1);
    if (pid > 0) started_.push_back(pid);
    waitUntil(startupSeconds, [&] { return std::filesystem::exists(records + ".ready"); });
    return pid;
}

pid_t BusSession::startClient(const std::vector<std::string>& argv, const std::string& output) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = spawn(argv, fd);
    ::close(fd);
    if (pid > 0) started_.push_back(pid);
    return pid;
}

void BusSession::stop(pid_t pid) {
    auto found = std::find(started_.begin(), started_.end(), pid);
    if (pid <= 0 || found == started_.end()) return;
    started_.erase(found);
    ::kill(pid, SIGTERM);
    // A client that ignores the request must still not outlive the test.
    if (!waitUntil(5, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

void BusSession::stopBus() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
    daemon_ = -1;
}

std::optional<std::string> BusSession::probe(const std::vector<std::string>& arguments) const {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> argv{"/usr/bin/python3", fixtures + "probe.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = spawn(argv, pipe[1]);
    ::close(pipe[1]);
    std::string output = pid > 0 ? readAll(pipe[0], 30, false) : "";
    ::close(pipe[0]);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

std::string BusSession::waitForOwner(const std::string& name, double seconds) const {
    std::string owner;
    waitUntil(seconds, [&] {
        owner = probe({"owner", name}).value_or("");
        owner.erase(std::remove(owner.begin(), owner.end(), '\n'), owner.end());
        return !owner.empty();
    });
    return owner;
}

}  // namespace verrin::integration
