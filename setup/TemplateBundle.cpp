#include "setup/TemplateBundle.h"

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

Outcome<std::string> templateBundle() {
    VERRIN_TRY(self, linkTarget("/proc/self/exe"));
    const std::string prefix = deletingLastPathComponent(deletingLastPathComponent(self));
    return appendingPathComponent(prefix, std::string("lib/messages-verrin/") + bundleName);
}

}  // namespace verrin::setup
