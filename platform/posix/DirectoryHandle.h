#pragma once

#include <dirent.h>

#include <memory>

namespace verrin {

// The owner of an open folder listing (opendir, fdopendir): closedir with it.
struct DirectoryDeleter {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryDeleter>;

}  // namespace verrin
