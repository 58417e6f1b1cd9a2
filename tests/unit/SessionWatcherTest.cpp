#include "platform/linux/SessionWatcher.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/LauncherHarness.h"
#include "tests/support/TempFolder.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::linux_platform {
namespace {

using testing_support::TempFolder;

TEST(DisplaySockets, AreTheWaylandCompositorsThenTheLocalXServers) {
    struct Case {
        Environment environment;
        std::vector<std::string> paths;  // an X socket is also tried by its abstract name
    };
    const Case cases[] = {
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"DISPLAY", ":0"}},
         {"/run/user/1000/wayland-1", "/tmp/.X11-unix/X0"}},
        {{{"WAYLAND_DISPLAY", "/srv/w/socket"}}, {"/srv/w/socket"}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}},  // a relative name needs the runtime folder
        {{{"DISPLAY", ":90.0"}}, {"/tmp/.X11-unix/X90"}},
        {{{"DISPLAY", "unix:3"}}, {"/tmp/.X11-unix/X3"}},
        {{{"DISPLAY", "localhost:10.0"}}, {}},  // another host's, over TCP: nothing of this machine's
        {{{"DISPLAY", ":"}}, {}},
        {{{"DISPLAY", ":x"}}, {}},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const DisplaySocket& socket : displaySocketsFor(c.environment)) {
            paths.push_back(socket.path);
            EXPECT_EQ(socket.abstractTwin, socket.path.starts_with("/tmp/.X11-unix/")) << socket.path;
        }
        EXPECT_EQ(paths, c.paths) << ::testing::PrintToString(c.environment);
    }
}

TEST(SessionWatcher, HearsOnceThatTheDisplayServerItFoundHasEnded) {
    TempFolder temp;
    const std::string path = temp / "display";
    const pid_t server = integration::startSocketListener(path);
    ASSERT_GT(server, 0);
    const DisplaySocket socket{path, path, false};
    std::optional<pid_t> listener;
    for (int i = 0; i < 100 && !listener; ++i) {
        listener = socketListener(socket);
        if (!listener) ::usleep(50'000);
    }
    ASSERT_EQ(listener, server);

    fake::FakeJournal journal;
    auto loop = EventLoop::create(journal);
    ASSERT_TRUE(loop);
    const auto bus = SessionBus::create(**loop);
    SessionWatcher watcher(**loop, *bus, {{"WAYLAND_DISPLAY", path}});
    std::vector<std::pair<SessionSignal, std::string>> heard;
    watcher.watch([&](SessionSignal signal, const std::string& what) {
        heard.emplace_back(signal, what);
        (*loop)->exit(0);
    });
    auto giveUp = (*loop)->scheduleRepeatingTimer(10, [&] { (*loop)->exit(1); });
    ASSERT_TRUE(giveUp);
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    EXPECT_EQ((*loop)->run(), 0) << "the end was never heard";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, SessionSignal::displayGone);
    EXPECT_EQ(heard[0].second, "display " + path + " (server pid " + std::to_string(server) + ")");
}

}  // namespace
}  // namespace verrin::linux_platform
