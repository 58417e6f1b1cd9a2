#pragma once

#include <memory>
#include <string>

#include "app/VerrinApp.h"
#include "tests/fake/FakePlatform.h"
#include "tests/support/TempFolder.h"
#include "menu/HealthLines.h"
#include "worker/HealthReport.h"

namespace verrin::bench {

// A report of exactly `size` bytes (at least 80) that shows the worker `pid` as running.
std::string runningReportOfSize(std::size_t size, std::int32_t pid, double updatedAt);

// A detail of 300 user-perceived characters, accented letters among plain ones.
std::string detailOf300Characters();

// Private_Dirty of this process in kB, from /proc/self/smaps_rollup; -1 when unreadable.
long privateDirtyKilobytes();

// A launcher on the fake platform with real files: runtime.json in its bundle,
// and a fresh 200-byte report from the worker it started, so every tick finds
// a healthy worker and shows the running lines. The clock stands still, so the
// report stays fresh for as many ticks as anyone runs.
class HealthyLauncher {
public:
    HealthyLauncher();
    VerrinApp& app() { return *app_; }
    const std::string& dataFolder() const { return dataFolder_; }
    // True when the last tick left the running lines on the menu.
    bool showsRunning() const;

private:
    testing_support::TempFolder temp_;
    std::string dataFolder_;
    fake::FakePlatform fake_;
    std::shared_ptr<VerrinApp> app_;
};

}  // namespace verrin::bench
