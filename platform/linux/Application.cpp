#include "platform/linux/Application.h"

namespace verrin::linux_platform {

void Application::run() {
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

}  // namespace verrin::linux_platform
