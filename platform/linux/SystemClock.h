#pragma once

#include "platform/Clock.h"

namespace verrin::linux_platform {

class SystemClock final : public Clock {
public:
    Instant now() const override;
    void sleepForTimeInterval(double seconds) override;
};

}  // namespace verrin::linux_platform
