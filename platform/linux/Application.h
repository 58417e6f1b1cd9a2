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
    // exitStatus(). The loop's journal gets one error entry with the line's
    // words and the cause's own (the claim's reason, say), which the line leaves out.
    void abortLaunch(std::string_view what, const Failure& cause) override;
    int exitStatus() const { return exitStatus_; }

private:
    EventLoop& loop_;
    std::weak_ptr<ApplicationDelegate> delegate_;
    bool terminating_ = false;
    int exitStatus_ = 0;
};

// The one line of a launcher that cannot start: what failed, and why (describe(): strerror).
void writeStartFailure(std::string_view what, int error);

}  // namespace verrin::linux_platform
