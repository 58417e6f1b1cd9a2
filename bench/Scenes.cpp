#include "bench/Scenes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "menu/MenuTexts.h"

namespace verrin::bench {

std::string runningReportOfSize(std::size_t size, std::int32_t pid, double updatedAt) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.3f", updatedAt);
    const std::string head =
        R"({"status": "running", "pid": )" + std::to_string(pid) + R"(, "updated_at": )" + stamp + R"(, "detail": ")";
    const std::string tail = "\"}";
    const std::size_t fill = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
    return head + std::string(fill, 'x') + tail;
}

std::string detailOf300Characters() {
    // 30 characters a piece, two of them two-byte letters.
    const std::string piece = "Messages database b\u00E9ing lock\u00E9d";
    std::string detail;
    for (int i = 0; i < 10; ++i) detail += piece;
    return detail;
}

long privateDirtyKilobytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Private_Dirty:", 0) != 0) continue;
        std::istringstream fields(line.substr(14));
        long kilobytes = -1;
        fields >> kilobytes;
        return kilobytes;
    }
    return -1;
}

HealthyLauncher::HealthyLauncher() : dataFolder_(temp_ / "data/mw") {
    fake_.host.bundle = temp_ / "Messages Verrin.app";
    fake_.host.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/root"}};
    temp_.write(
        "Messages Verrin.app/Contents/Resources/runtime.json",
        R"({"python": "/usr/bin/python3", "root": ")" + temp_ / "app" + R"(", "messages": ")" + dataFolder_ + R"("})");
    app_ = std::make_shared<VerrinApp>(fake_.platform());
    fake_.application.setDelegate(app_);
    app_->start();
    // The first tick started the worker; now it reports, a second old.
    const std::int32_t pid = app_->child() ? app_->child()->processIdentifier() : 0;
    temp_.write("data/mw/health.json", runningReportOfSize(200, pid, fake_.clock.now() - 1));
    app_->tick();
}

bool HealthyLauncher::showsRunning() const {
    const StatusPresentation& shown = fake_.statusBar.items().at(0)->shown();
    return shown.statusLine == menuText(MenuText::running) && shown.detailLine == menuText(MenuText::runningDetail);
}

}  // namespace verrin::bench
