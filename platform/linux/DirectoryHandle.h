#pragma once

#include <dirent.h>

#include <memory>

namespace verrin::linux_platform {

// The owner of an open folder listing (opendir, fdopendir): closedir with it.
// Apart from Handles.h, which brings in the bus and event loop headers.
struct DirectoryDeleter {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryDeleter>;

}  // namespace verrin::linux_platform
