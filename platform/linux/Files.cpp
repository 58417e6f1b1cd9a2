#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/linux/DirectoryHandle.h"
#include "platform/linux/Handles.h"

namespace verrin {

namespace {

using linux_platform::DirectoryHandle;
using linux_platform::FileDescriptor;

// Reads until end of file; a file that grew past the limit since fstat is refused.
bool readAll(int fd, std::size_t expected, std::string& bytes) {
    bytes.resize(std::min(expected, maximumReadSize) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maximumReadSize) return false;
            bytes.resize(std::min(bytes.size() * 2, maximumReadSize + 1));
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        // Exactly fstat's size with room to spare is the end: skip the read that would only confirm it.
        if (filled == expected && filled < bytes.size()) break;
    }
    bytes.resize(filled);
    return true;
}

// A path with its trailing slashes dropped, so that "link/" names the link
// itself and not the folder it points to.
std::string withoutTrailingSlashes(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

bool removeEntryAt(int parent, const char* name);

// Removes everything inside an open folder, without following any link.
bool removeContents(FileDescriptor folder) {
    DirectoryHandle directory(::fdopendir(folder.get()));
    if (!directory) return false;
    folder.release();

    // Names are gathered first, since removing entries while reading the
    // folder may make readdir skip some.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return false;

    bool removedAll = true;
    for (const std::string& name : names) {
        removedAll = removeEntryAt(::dirfd(directory.get()), name.c_str()) && removedAll;
    }
    return removedAll;
}

bool removeEntryAt(int parent, const char* name) {
    FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!folder) {
        // A link or anything else that is not a real folder is unlinked itself.
        if (errno != ENOTDIR && errno != ELOOP) return false;
        return ::unlinkat(parent, name, 0) == 0;
    }
    if (!removeContents(std::move(folder))) return false;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool readRegularFile(const std::string& path, std::string& bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumReadSize) return false;
    return readAll(fd.get(), static_cast<std::size_t>(info.st_size), bytes);
}

std::optional<std::string> readRegularFile(const std::string& path) {
    std::string bytes;
    if (!readRegularFile(path, bytes)) return std::nullopt;
    return bytes;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool removeItem(const std::string& path) {
    // The root folder, "." and ".." name folders that are never removed whole.
    const std::string target = withoutTrailingSlashes(path);
    const std::string_view last = std::string_view(target).substr(target.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") return false;
    return removeEntryAt(AT_FDCWD, target.c_str());
}

bool createDirectory(const std::string& path) {
    if (path.empty()) return false;
    // Each prefix ending before a "/" is a parent; the whole path comes last.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0755) != 0) {
            struct stat info {};
            if (errno != EEXIST || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

bool writeEmptyFile(const std::string& path) {
    constexpr int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), flags | O_TRUNC | O_NOFOLLOW, 0644));
    // A link at the path is followed only to create what it names: without
    // O_TRUNC a file that is already there keeps its content.
    if (!fd && errno == ELOOP) fd = FileDescriptor(::open(path.c_str(), flags, 0644));
    if (!fd) return false;
    struct stat info {};
    return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

Outcome<std::string> linkTarget(const std::string& path) {
    // Targets are short as a rule; one that fills the buffer may have been cut, so it is read again in a larger one.
    constexpr std::size_t largestTarget = 1 << 16;
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            const int error = errno;
            return Failure{"cannot read the link " + path, error};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        if (target.size() >= largestTarget) return Failure{"cannot read the link " + path, ENAMETOOLONG};
        target.resize(target.size() * 2);
    }
}

std::optional<std::string> currentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace verrin
