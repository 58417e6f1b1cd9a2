#include "platform/Outcome.h"

#include <cstring>

namespace verrin {

std::string describe(const Failure& failure) {
    if (failure.error == 0) return failure.what;
    const std::string reason = std::strerror(failure.error);
    return failure.what.empty() ? reason : failure.what + ": " + reason;
}

}  // namespace verrin
