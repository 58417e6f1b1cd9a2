#include "platform/Outcome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace verrin {

std::string describe(const Failure& failure) {
    if (failure.error == 0) return failure.what;
    const std::string reason = std::strerror(failure.error);
    return failure.what.empty() ? reason : failure.what + ": " + reason;
}

void stopAtMissingValue(const Failure& failure) {
    std::fprintf(stderr, "the value of a failed call was asked for: %s\n", describe(failure).c_str());
    std::abort();
}

void stopAtMissingFailure() {
    std::fputs("the failure of a call that worked was asked for\n", stderr);
    std::abort();
}

}  // namespace verrin
