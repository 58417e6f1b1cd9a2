#pragma once

#include <memory>
#include <string_view>

#include "platform/Outcome.h"

namespace verrin {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationWillTerminate() = 0;
};

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// The application object: runs the main loop and ends the process in order.
class Application {
public:
    virtual ~Application() = default;
    // The application does not own its delegate.
    virtual void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Calls applicationDidFinishLaunching once the loop runs, then serves the
    // loop until the application terminates.
    virtual void run() = 0;
    // Calls applicationWillTerminate, then ends the process with status 0.
    virtual void terminate() = 0;
    // For a start-up step that failed, `what` (a few words) and the failure of
    // the call that made it fail: writes one line on standard error with what
    // failed and the system's reason, and ends the process with a non-zero
    // status without serving the loop or calling the delegate again.
    virtual void abortLaunch(std::string_view what, const Failure& cause) = 0;
};

}  // namespace verrin
