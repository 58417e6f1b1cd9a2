#include "setup/TemplateBundle.h"

#include <unistd.h>

#include "portable/Paths.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

std::optional<std::string> templateBundle() {
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) == self.size()) return std::nullopt;
    self.resize(static_cast<std::size_t>(length));
    const std::string prefix = deletingLastPathComponent(deletingLastPathComponent(self));
    return appendingPathComponent(prefix, std::string("lib/messages-verrin/") + bundleName);
}

}  // namespace verrin::setup
