#include "setup/FolderMaker.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/Record.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

Outcome<void> FolderMaker::make(const std::string& path) {
    if (isDirectory(path)) return {};
    if (path != "/") {
        if (auto parent = make(deletingLastPathComponent(path)); !parent) return parent;
    }
    if (auto listed = record_.add(path); !listed) return listed;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        const int error = errno;
        return Failure{setupText(SetupText::cannotCreate, {{"path", path}}), error};
    }
    if (!isDirectory(path)) return Failure{setupText(SetupText::notAFolder, {{"path", path}})};
    return {};
}

Outcome<void> linkTree(const std::string& from, const std::string& to, FolderMaker& folders) {
    namespace fs = std::filesystem;
    if (auto made = folders.make(to); !made) return made;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        const std::string source = entry->path().string();
        const std::string place = appendingPathComponent(to, fs::relative(entry->path(), from).string());
        if (entry->is_directory()) {
            if (auto made = folders.make(place); !made) return made;
        } else if (entry->is_regular_file() && linkTarget(place) != source) {
            if (auto linked = replaceSymlink(source, place); !linked)
                return reworded(linked.failure(), SetupText::cannotLink, {{"path", place}});
        }
    }
    if (error) return Failure{setupText(SetupText::cannotRead, {{"path", from}}), error.value()};
    return {};
}

}  // namespace verrin::setup
