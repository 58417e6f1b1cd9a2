#pragma once

#include <string>
#include <string_view>

namespace verrin::linux_platform {

// Text as the bus takes it: sd-bus refuses a string that is not UTF-8, or that
// holds a noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF), and a C string ends
// at its first NUL. Each such code point, each NUL and each byte that begins no
// valid sequence becomes U+FFFD; the rest of the text is kept as it is.
std::string validBusText(std::string_view text);

}  // namespace verrin::linux_platform
