#pragma once

#include "platform/Host.h"

namespace verrin::linux_platform {

// The running process: its environment, its bundle (found from /proc/self/exe)
// and its standard error.
class ProcessHost final : public Host {
public:
    ProcessHost();
    Environment environment() const override;
    std::string bundlePath() const override { return bundlePath_; }
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const override;
    void writeStandardError(const std::string& bytes) override;

    // The bundle for an executable path: the folder holding Contents when the
    // executable sits in Contents/MacOS, else the executable's own folder.
    static std::string bundlePathForExecutable(const std::string& executable);

private:
    std::string bundlePath_;
};

}  // namespace verrin::linux_platform
