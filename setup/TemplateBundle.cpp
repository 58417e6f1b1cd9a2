#include "setup/TemplateBundle.h"

#include "platform/Files.h"
#include "portable/Paths.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

std::optional<std::string> templateBundle() {
    auto self = linkTarget("/proc/self/exe");
    if (!self) return std::nullopt;
    const std::string prefix = deletingLastPathComponent(deletingLastPathComponent(*self));
    return appendingPathComponent(prefix, std::string("lib/messages-verrin/") + bundleName);
}

}  // namespace verrin::setup
