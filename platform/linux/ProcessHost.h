#pragma once

#include "platform/Host.h"

namespace verrin::linux_platform {

// The running process: its environment, its bundle (found from the path it was
// started by, see StartPath.h) and its standard error.
class ProcessHost final : public Host {
public:
    ProcessHost();
    Environment environment() const override;
    std::string bundlePath() const override { return bundlePath_; }
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const override;
    void writeStandardError(const std::string& bytes) override;

private:
    std::string bundlePath_;
};

}  // namespace verrin::linux_platform
