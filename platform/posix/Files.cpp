#include "platform/posix/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/posix/Descriptors.h"
#include "platform/posix/DirectoryHandle.h"
#include "platform/posix/FileDescriptor.h"
#include "portable/Paths.h"

namespace verrin {

namespace {

// The system's error of the call that just failed, kept before anything else can change errno.
Failure systemFailure(std::string what) {
    const int error = errno;
    return Failure{std::move(what), error};
}

// Reads until end of file; a file that grew past the limit since fstat is refused.
// Gives 0 or the error.
int readAll(int fd, std::size_t expected, std::string& bytes) {
    bytes.resize(std::min(expected, maximumReadSize) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maximumReadSize) return EFBIG;
            bytes.resize(std::min(bytes.size() * 2, maximumReadSize + 1));
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        // Exactly fstat's size with room to spare is the end: skip the read that would only confirm it.
        if (filled == expected && filled < bytes.size()) break;
    }
    bytes.resize(filled);
    return 0;
}

// Fills `buffer` up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

// A path with its trailing slashes dropped, so that "link/" names the link
// itself and not the folder it points to.
std::string withoutTrailingSlashes(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A name in the same folder that no reader looks for.
std::string temporaryNameFor(const std::string& path) {
    const std::string folder = deletingLastPathComponent(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    return appendingPathComponent(folder, "." + name + ".XXXXXX");
}

int removeEntryAt(int parent, const char* name);

// Removes everything inside an open folder, without following any link. Gives
// 0 or the first error; what can be removed is removed all the same.
int removeContents(FileDescriptor folder) {
    DirectoryHandle directory(::fdopendir(folder.get()));
    if (!directory) return errno;
    folder.release();

    // Names are gathered first, since removing entries while reading the
    // folder may make readdir skip some.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return errno;

    int firstError = 0;
    for (const std::string& name : names) {
        const int error = removeEntryAt(::dirfd(directory.get()), name.c_str());
        if (firstError == 0) firstError = error;
    }
    return firstError;
}

int removeEntryAt(int parent, const char* name) {
    FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!folder) {
        // A link or anything else that is not a real folder is unlinked itself.
        if (errno != ENOTDIR && errno != ELOOP) return errno;
        return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    }
    if (const int error = removeContents(std::move(folder)); error != 0) return error;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

Outcome<void> readRegularFile(const std::string& path, std::string& bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return systemFailure({});
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemFailure({});
    if (!S_ISREG(info.st_mode)) return Failure{"not a regular file"};
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maximumReadSize) return Failure{{}, EFBIG};
    if (const int error = readAll(fd.get(), static_cast<std::size_t>(info.st_size), bytes); error != 0)
        return Failure{{}, error};
    return {};
}

Outcome<std::string> readRegularFile(const std::string& path) {
    std::string bytes;
    VERRIN_TRY_VOID(readRegularFile(path, bytes));
    return bytes;
}

Outcome<bool> sameContents(const std::string& first, const std::string& second) {
    const std::string* paths[] = {&first, &second};
    FileDescriptor files[2];
    struct stat info[2]{};
    for (int i = 0; i < 2; ++i) {
        files[i] = FileDescriptor(::open(paths[i]->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!files[i] || ::fstat(files[i].get(), &info[i]) != 0) return systemFailure("cannot read " + *paths[i]);
        if (!S_ISREG(info[i].st_mode)) return Failure{*paths[i] + " is not a regular file"};
    }
    if (info[0].st_size != info[1].st_size) return false;
    constexpr std::size_t pieceSize = 1 << 16;
    std::vector<char> pieces[2] = {std::vector<char>(pieceSize), std::vector<char>(pieceSize)};
    for (;;) {
        ssize_t got[2];
        for (int i = 0; i < 2; ++i) {
            got[i] = readFully(files[i].get(), pieces[i].data(), pieceSize);
            if (got[i] < 0) return systemFailure("cannot read " + *paths[i]);
        }
        if (got[0] != got[1] || !std::equal(pieces[0].begin(), pieces[0].begin() + got[0], pieces[1].begin()))
            return false;
        if (got[0] == 0) return true;
    }
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Outcome<void> removeItem(const std::string& path) {
    // The root folder, "." and ".." name folders that are never removed whole.
    const std::string target = withoutTrailingSlashes(path);
    const std::string_view last = std::string_view(target).substr(target.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..") return Failure{"cannot remove " + path, EINVAL};
    if (const int error = removeEntryAt(AT_FDCWD, target.c_str()); error != 0)
        return Failure{"cannot remove " + path, error};
    return {};
}

Outcome<void> removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return systemFailure("cannot remove " + path);
    return {};
}

Outcome<void> removeEmptyFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return systemFailure("cannot remove " + path);
    return {};
}

Outcome<void> createDirectory(const std::string& path) {
    if (path.empty()) return Failure{"cannot create a folder of no name", ENOENT};
    // Each prefix ending before a "/" is a parent; the whole path comes last.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0755) != 0) {
            if (errno != EEXIST) return systemFailure("cannot create " + prefix);
            if (!isDirectory(prefix)) return Failure{prefix + " is not a folder"};
        }
        if (end == std::string::npos) return {};
    }
}

Outcome<void> writeEmptyFile(const std::string& path) {
    constexpr int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), flags | O_TRUNC | O_NOFOLLOW, 0644));
    // A link at the path is followed only to create what it names: without
    // O_TRUNC a file that is already there keeps its content.
    if (!fd && errno == ELOOP) fd = FileDescriptor(::open(path.c_str(), flags, 0644));
    if (!fd) return systemFailure("cannot write " + path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemFailure("cannot write " + path);
    if (!S_ISREG(info.st_mode)) return Failure{path + " is not a regular file"};
    return {};
}

Outcome<void> replaceFile(const std::string& path, const std::string& contents, unsigned mode) {
    std::string temporary = temporaryNameFor(path);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return systemFailure("cannot write in " + deletingLastPathComponent(path));
    const bool written =
        writeAll(fd.get(), contents) && ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && ::fsync(fd.get()) == 0;
    const int error = errno;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = written ? errno : error;
        ::unlink(temporary.c_str());
        return Failure{"cannot write " + path, renameError};
    }
    return {};
}

Outcome<void> replaceSymlink(const std::string& target, const std::string& link) {
    std::string temporary = temporaryNameFor(link);
    // mkstemp reserves a free name; the link then takes it.
    FileDescriptor reserved(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!reserved) return systemFailure("cannot write in " + deletingLastPathComponent(link));
    reserved.reset();
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return systemFailure("cannot link " + link);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure{"cannot link " + link, error};
    }
    return {};
}

Outcome<std::string> linkTarget(const std::string& path) {
    // Targets are short as a rule; one that fills the buffer may have been cut, so it is read again in a larger one.
    constexpr std::size_t largestTarget = 1 << 16;
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return systemFailure("cannot read the link " + path);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        if (target.size() >= largestTarget) return Failure{"cannot read the link " + path, ENAMETOOLONG};
        target.resize(target.size() * 2);
    }
}

Outcome<std::string> currentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            // A folder outside this process's root comes back as "(unreachable)/...".
            if (buffer.front() != '/') return Failure{"cannot name the working folder", ENOENT};
            return buffer;
        }
        if (errno != ERANGE) return systemFailure("cannot name the working folder");
        if (buffer.size() > (1u << 20)) return Failure{"cannot name the working folder", ENAMETOOLONG};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace verrin
