// Long random runs on the fake platform: whatever the order of worker exits,
// commands and passing time, the launcher never holds two workers, never
// shortens a back-off and shows only texts from the table.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "portable/Text.h"
#include "tests/unit/LauncherFixture.h"
#include "worker/HealthReport.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;

// `make test` runs 20 000 cycles, which fits its minute on a small machine under
// the sanitizers; `make soak` sets VERRIN_LONG_RUN_CYCLES=100000.
int cyclesToRun() {
    const char* text = std::getenv("VERRIN_LONG_RUN_CYCLES");
    return text ? std::atoi(text) : 20'000;
}

const int launchExitCycles = cyclesToRun();
constexpr int commandCount = 10'000;

// Stands between the launcher and the fake processes and checks every start
// against what the launcher is allowed to do at that moment.
class GuardedLauncher final : public ProcessLauncher {
public:
    GuardedLauncher(fake::FakePlatform& fake, std::function<bool()> paused) : fake_(fake), paused_(std::move(paused)) {}

    Outcome<std::unique_ptr<Process>> launch(const ProcessSpec& spec,
                                             std::function<void(const ProcessExit&)> onExit) override {
        const Instant now = fake_.clock.now();
        if (liveProcesses() > 0) violation("a launch while a worker is alive");
        if (holdsChild && holdsChild()) violation("a launch while a worker is held");
        if (now < earliestStart) violation("a launch inside the back-off");
        if (paused_()) violation("a launch while paused");
        // Queued right behind the launcher's exit step, so it runs at that step's time.
        auto watched = [this, onExit = std::move(onExit)](const ProcessExit& exit) {
            onExit(exit);
            fake_.loop.async([this] { earliestStart = fake_.clock.now() + VerrinApp::launchBackoff; });
        };
        auto started = fake_.processes.launch(spec, std::move(watched));
        if (!started) earliestStart = now + VerrinApp::launchBackoff;
        else ++launches;
        return started;
    }

    // Processes that have not ended, counted from the oldest one that might still run.
    int liveProcesses() {
        const auto& all = fake_.processes.processes;
        while (firstLive_ < all.size() && all[firstLive_]->ended) ++firstLive_;
        int live = 0;
        for (std::size_t i = firstLive_; i < all.size(); ++i) live += all[i]->ended ? 0 : 1;
        return live;
    }

    // Drops processes that have ended and been reported: the fake platform looks
    // at every process it ever started on each event, which a long run cannot afford.
    void forgetFinished() {
        auto& all = fake_.processes.processes;
        std::erase_if(all, [](const auto& process) { return process->ended && process->exitReported; });
        firstLive_ = 0;
    }

    void violation(const std::string& what) {
        if (violations++ == 0) firstViolation = what + " at t=" + std::to_string(fake_.clock.now());
    }

    std::function<bool()> holdsChild;
    Instant earliestStart = distantPast;
    int launches = 0;
    int violations = 0;
    std::string firstViolation;

private:
    fake::FakePlatform& fake_;
    std::function<bool()> paused_;
    std::size_t firstLive_ = 0;
};

class LongRunTest : public LauncherTest {
protected:
    LongRunTest() : guard(fake, [this] { return std::filesystem::exists(marker()); }) {
        configureWorker();
        for (const std::string& detail : reportDetails) allowedDetails.insert(firstGraphemeClusters(detail, 130));
        for (std::string_view text : {menuText(MenuText::startingDetail), menuText(MenuText::pausedDetail),
                                      menuText(MenuText::runningDetail), menuText(MenuText::waitingDetail),
                                      menuText(MenuText::checkLogsDetail), menuText(MenuText::enableAccessDetail)})
            allowedDetails.emplace(text);
    }

    // The launcher goes first: it refers to the platform and guard this fixture owns.
    ~LongRunTest() override { app.reset(); }

    void startGuarded() {
        Platform& base = fake.platform();
        platform = std::make_unique<Platform>(Platform{base.application, base.clock, base.mainLoop, guard,
                                                       base.statusBar, base.workspace, base.host, base.folderClaims,
                                                       base.journal, base.session});
        app = std::make_shared<VerrinApp>(*platform);
        fake.application.setDelegate(app);
        guard.holdsChild = [this] { return app->child() != nullptr; };
        app->start();
    }

    fake::FakeProcessState* liveWorker() {
        if (!app->child() || fake.processes.processes.empty()) return nullptr;
        auto& last = lastWorker();
        return last.ended ? nullptr : &last;
    }

    // What the live worker, or one long gone, may have left in its data folder.
    void writeSomeReport() {
        const std::int32_t pid = app->child() ? app->child()->processIdentifier() : 1;
        switch (pick(6)) {
        case 0: writeRunningReport(pid); break;
        case 1: writeRunningReport(pid, 25.0); break;
        case 2: writeRunningReport(pid + 1); break;
        case 3:
            writeHealth(R"({"status": "needs_attention", "detail": ")" + reportDetails[pick(reportDetails.size())] +
                        "\"}");
            break;
        case 4: writeHealth("{\"status\": \"running\""); break;
        default: std::filesystem::remove(healthFile()); break;
        }
    }

    // The held worker reports, then crashes; the launcher gets a new one once its back-off is over.
    void launchExitCycle() {
        if (pick(4) == 0) writeSomeReport();
        if (auto* worker = liveWorker()) fake.processes.exit(*worker);
        fake.processes.failLaunches = pick(50) == 0;
        fake.advance(VerrinApp::launchBackoff + 0.25 * static_cast<double>(pick(11)));
    }

    // A restart may start a worker at once: it sets the next start to now.
    void restart() {
        guard.earliestStart = fake.clock.now();
        app->restart();
    }

    void command() {
        switch (pick(8)) {
        case 0: restart(); break;
        case 1: app->pause(); break;
        case 2: app->permissions(); break;
        case 3: app->showFolder(); break;
        case 4: app->tick(); break;
        case 5: fake.advance(0.5 * static_cast<double>(pick(80))); break;
        case 6:
            if (auto* worker = liveWorker()) fake.processes.exit(*worker);
            fake.loop.drain();
            break;
        default: writeSomeReport(); break;
        }
    }

    void checkLines() {
        static const std::set<std::string_view> statusTexts = {
            menuText(MenuText::starting),       menuText(MenuText::paused),      menuText(MenuText::running),
            menuText(MenuText::needsAttention), menuText(MenuText::needsAccess), menuText(MenuText::needsRepair)};
        if (!statusTexts.count(statusLine())) guard.violation("status line \"" + statusLine() + "\"");
        if (!allowedDetails.count(detailLine()) && !isTroubleDetail(detailLine()))
            guard.violation("detail line \"" + detailLine() + "\"");
        if (statusLine() == menuText(MenuText::running) && !(app->child() && app->child()->isRunning()))
            guard.violation("running shown without a running worker");
        if (guard.liveProcesses() > 1) guard.violation("two workers alive");
    }

    // Why the worker exits or cannot start, then when it is tried again or that it was.
    static bool isTroubleDetail(const std::string& detail) {
        return std::ranges::any_of(std::array{MenuText::exitedDetail, MenuText::exitedStartedAgainDetail,
                                              MenuText::cannotStartDetail, MenuText::cannotStartUnexplainedDetail},
                                   [&detail](MenuText sentence) { return fillsSentence(detail, menuText(sentence)); });
    }

    // The text is the sentence with something in place of each "{name}".
    static bool fillsSentence(std::string_view text, std::string_view sentence) {
        std::size_t at = 0;
        for (bool first = true;; first = false) {
            const std::size_t open = sentence.find('{');
            const std::string_view piece = sentence.substr(0, open);
            if (open == std::string_view::npos) return text.size() >= at + piece.size() && text.ends_with(piece);
            const std::size_t found = first ? (text.starts_with(piece) ? 0 : text.npos) : text.find(piece, at);
            if (found == text.npos) return false;
            at = found + piece.size();
            sentence.remove_prefix(sentence.find('}', open) + 1);
        }
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

    const std::vector<std::string> reportDetails = {
        "Messages database locked",
        std::string(140, 'x'),
        [] {
            std::string text;
            for (int i = 0; i < 150; ++i) text += "e\u0301";
            return text;
        }(),
        [] {
            std::string text;
            for (int i = 0; i < 140; ++i) text += "\U0001F469\u200D\U0001F469\u200D\U0001F467";
            return text;
        }(),
        "",
    };
    std::set<std::string> allowedDetails;
    std::mt19937 random{20240611};
    GuardedLauncher guard;
    std::unique_ptr<Platform> platform;
};

TEST_F(LongRunTest, ExitsCommandsAndTimeInRandomOrderKeepEveryInvariant) {
    startGuarded();
    int cycles = 0, commands = 0;
    for (long step = 0; cycles < launchExitCycles || commands < commandCount; ++step) {
        ASSERT_LT(step, 10L * (launchExitCycles + commandCount)) << "the launcher stopped starting workers";
        const bool takeCommand = commands < commandCount && (cycles >= launchExitCycles || pick(11) == 0);
        if (takeCommand) {
            command();
            ++commands;
        } else {
            const int before = guard.launches;
            launchExitCycle();
            if (guard.launches > before) ++cycles;
            // Commands that are used up must not leave the run paused for good.
            if (commands == commandCount && std::filesystem::exists(marker())) restart();
        }
        checkLines();
        guard.forgetFinished();
        ASSERT_EQ(guard.violations, 0) << guard.firstViolation << " (step " << step << ")";
    }
}

}  // namespace
}  // namespace verrin
