#include "setup/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "portable/Paths.h"
#include "platform/linux/Handles.h"
#include "setup/Record.h"

namespace verrin::setup {

namespace {

using linux_platform::FileDescriptor;

std::string failed(const std::string& what, const std::string& path, int error) {
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

bool writeAll(int fd, const std::string& contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t done = ::write(fd, contents.data() + written, contents.size() - written);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        written += static_cast<std::size_t>(done);
    }
    return true;
}

// A name in the same folder that no reader looks for.
std::string temporaryNameFor(const std::string& path) {
    const std::string folder = deletingLastPathComponent(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    return appendingPathComponent(folder, "." + name + ".XXXXXX");
}

}  // namespace

std::optional<std::string> FolderMaker::make(const std::string& path) {
    if (isDirectory(path)) return std::nullopt;
    if (path != "/") {
        if (auto problem = make(deletingLastPathComponent(path))) return problem;
    }
    if (auto problem = record_.add(path)) return problem;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return failed("create", path, errno);
    if (!isDirectory(path)) return path + " is not a folder";
    return std::nullopt;
}

std::optional<std::string> replaceFile(const std::string& path, const std::string& contents, unsigned mode) {
    std::string temporary = temporaryNameFor(path);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return failed("write in", deletingLastPathComponent(path), errno);
    const bool written =
        writeAll(fd.get(), contents) && ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && ::fsync(fd.get()) == 0;
    const int error = errno;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = written ? errno : error;
        ::unlink(temporary.c_str());
        return failed("write", path, renameError);
    }
    return std::nullopt;
}

std::optional<std::string> replaceSymlink(const std::string& target, const std::string& link) {
    std::string temporary = temporaryNameFor(link);
    // mkstemp reserves a free name; the link then takes it.
    FileDescriptor reserved(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!reserved) return failed("write in", deletingLastPathComponent(link), errno);
    reserved.reset();
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return failed("link", link, errno);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed("link", link, error);
    }
    return std::nullopt;
}

std::optional<std::string> linkTree(const std::string& from, const std::string& to, FolderMaker& folders) {
    namespace fs = std::filesystem;
    if (auto problem = folders.make(to)) return problem;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        const std::string source = entry->path().string();
        const std::string place = appendingPathComponent(to, fs::relative(entry->path(), from).string());
        if (entry->is_directory()) {
            if (auto problem = folders.make(place)) return problem;
        } else if (entry->is_regular_file() && linkTarget(place) != source) {
            if (auto problem = replaceSymlink(source, place)) return problem;
        }
    }
    if (error) return "cannot read " + from + ": " + error.message();
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool removeTree(const std::string& path) {
    std::error_code error;
    return std::filesystem::remove_all(path, error) > 0 && !error;
}

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace verrin::setup
