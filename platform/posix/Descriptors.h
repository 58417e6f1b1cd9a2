#pragma once

#include <string_view>

namespace verrin {

// Writes all of `bytes` to the descriptor, again after a signal or a short
// write; false on an error, errno set by the write that failed.
bool writeAll(int fd, std::string_view bytes);

}  // namespace verrin
