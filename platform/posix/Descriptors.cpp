/*
 * Loops over write until a whole buffer is out.
 */
#include "platform/posix/Descriptors.h"

#include <unistd.h>

#include <cerrno>

namespace verrin {

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) continue;
        // A write that takes 0 bytes also ends the loop, which could otherwise spin.
        if (done <= 0) return false;
        written += static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace verrin
