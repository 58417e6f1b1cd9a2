#include "platform/linux/Application.h"

#include <cstdio>
#include <string>

namespace verrin::linux_platform {

void Application::run() {
    if (exitStatus_ != 0) return;
    // The first turn of the loop reports that launching has finished.
    loop_.async([this] {
        if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
    });
    loop_.run();
}

void Application::terminate() {
    if (terminating_) return;
    terminating_ = true;
    if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
    loop_.exit(0);
}

void Application::abortLaunch(std::string_view what, const Failure& cause) {
    if (exitStatus_ != 0) return;
    terminating_ = true;
    exitStatus_ = 1;
    reportStartFailure(loop_.journal(), what, cause);
    loop_.exit(exitStatus_);
}

// The line says what failed and why; the journal also gets the failed call's own words.
void reportStartFailure(Journal& journal, std::string_view what, const Failure& cause) {
    const std::string line = "Messages Verrin cannot start: " + describe({std::string(what), cause.error}) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::string step(what);
    if (!cause.what.empty()) step.append(": ").append(cause.what);
    journal.record(Journal::Priority::error, "Messages Verrin cannot start: " + describe({step, cause.error}),
                   {{"ERRNO", std::to_string(cause.error)}});
}

}  // namespace verrin::linux_platform
