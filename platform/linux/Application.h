#pragma once

#include <memory>
#include <string_view>

#include "platform/Application.h"
#include "platform/linux/EventLoop.h"

namespace verrin::linux_platform {

class Application final : public verrin::Application {
public:
    explicit Application(EventLoop& loop) : loop_(loop) {}

    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override { delegate_ = std::move(delegate); }
    // A Linux panel shows no Dock icon to hide: every policy looks the same.
    void setActivationPolicy(ActivationPolicy) override {}

    void run() override;
    // The loop stops after the current event, so run() returns and the entry
    // point ends the process with status 0.
    void terminate() override;
    // run() then returns at once and the entry point ends the process with
    // exitStatus(). reportStartFailure tells it, to the loop's journal.
    void abortLaunch(std::string_view what, const Failure& cause) override;
    int exitStatus() const { return exitStatus_; }

private:
    EventLoop& loop_;
    std::weak_ptr<ApplicationDelegate> delegate_;
    bool terminating_ = false;
    int exitStatus_ = 0;
};

// A launcher that cannot start: its one line on standard error, what failed and why
// (describe(): strerror), and one error entry in `journal` with the cause's own words too.
void reportStartFailure(Journal& journal, std::string_view what, const Failure& cause);

}  // namespace verrin::linux_platform
