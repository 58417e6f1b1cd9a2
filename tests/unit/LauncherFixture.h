#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/VerrinApp.h"
#include "menu/MenuTexts.h"
#include "tests/fake/FakePlatform.h"
#include "tests/support/TempFolder.h"

namespace verrin::testing_support {

// A launcher on the fake platform, with a bundle, worker folder and data folder
// in a temporary folder.
class LauncherTest : public ::testing::Test {
protected:
    // The bundle path is set before any test body runs, so a launcher made later finds the
    // runtime.json that writeRuntime puts inside it.
    LauncherTest() {
        fake.host.bundle = temp / "Messages Verrin.app";
        fake.host.env = {{"PATH", "/home/u/bin"}, {"HOME", "/home/u"}};
    }

    std::string dataFolder() const { return temp / "data/mw"; }
    std::string healthFile() const { return dataFolder() + "/health.json"; }
    std::string marker() const { return dataFolder() + "/paused"; }

    void writeRuntime(const std::string& json) const {
        temp.write("Messages Verrin.app/Contents/Resources/runtime.json", json);
    }
    // A worker folder with its script, so that an exit is the worker's own and not a missing script's.
    void configureWorker() const {
        temp.write("app/messages_wendle.py", "");
        writeRuntime(R"({"python": "/usr/bin/python3", "root": ")" + temp / "app" + R"(", "messages": ")" +
                     dataFolder() + R"("})");
    }
    void writeHealth(const std::string& json) const { temp.write("data/mw/health.json", json); }
    void writeRunningReport(std::int32_t pid, double age = 1.0) const {
        writeHealth(R"({"status": "running", "pid": )" + std::to_string(pid) + R"(, "updated_at": )" +
                    std::to_string(fake.clock.now() - age) + "}");
    }
    void writeMarker() const { temp.write("data/mw/paused", ""); }

    // The reference is good only while app still holds the launcher; a second call replaces the
    // launcher and a reset of app drops it.
    VerrinApp& create() {
        app = std::make_shared<VerrinApp>(fake.platform());
        fake.application.setDelegate(app);
        return *app;
    }
    VerrinApp& startApp() {
        create().start();
        return *app;
    }

    std::size_t launches() const { return fake.processes.processes.size(); }
    fake::FakeProcessState& worker(std::size_t index) { return *fake.processes.processes.at(index); }
    fake::FakeProcessState& lastWorker() { return *fake.processes.processes.back(); }
    // Drains the loop after the exit, so that work queued by it has run before the test looks at
    // the lines.
    void exitWorker(fake::FakeProcessState& w) {
        fake.processes.exit(w);
        fake.loop.drain();
    }

    std::string statusLine() const { return app->presentation().statusLine; }
    std::string detailLine() const { return app->presentation().detailLine; }
    // The status item as the platform has it: what it was shown with and shows now.
    const fake::RecordingStatusItem& item() const { return *fake.statusBar.items().at(0); }
    ::testing::AssertionResult linesAre(std::string_view status, std::string_view detail) const {
        if (statusLine() == status && detailLine() == detail) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "lines are \"" << statusLine() << "\" / \"" << detailLine() << '"';
    }

    // Members are destroyed in reverse order, so the launcher goes first, while the fake services
    // and the folder it uses are still there.
    TempFolder temp;
    fake::FakePlatform fake;
    std::shared_ptr<VerrinApp> app;
};

}  // namespace verrin::testing_support
