#include "setup/Record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/posix/Descriptors.h"
#include "platform/posix/DirectoryHandle.h"
#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

namespace {

// Rounds of a record taken away or made elsewhere between opening and locking
// it, or of its folders' temporary taken away by the run that holds the record.
constexpr int openAttempts = 10;

// The failure of the system call that just failed: what could not be done to the path, and its error.
Failure failed(SetupText what, const std::string& path) {
    const int error = errno;
    return Failure{setupText(what, {{"path", path}}), error};
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Makes `folder` and its missing parents in one step: built below a temporary
// folder beside the first missing one, with the record listing each of them,
// then renamed into place. Losing the race to another run is no failure.
Outcome<void> makeFoldersWithRecord(const std::string& folder, const std::string& recordName) {
    std::vector<std::string> missing;
    for (std::string at = folder; !isDirectory(at); at = deletingLastPathComponent(at)) {
        if (existsNoFollow(at)) return Failure{setupText(SetupText::notAFolder, {{"path", at}})};
        if (at == "/" || at.empty()) return Failure{setupText(SetupText::noFolderToMakeIn, {{"path", folder}})};
        missing.push_back(at);
    }
    if (missing.empty()) return {};
    const std::string top = missing.back();
    std::string temporary =
        appendingPathComponent(deletingLastPathComponent(top), "." + lastComponent(top) + ".XXXXXX");
    if (::mkdtemp(temporary.data()) == nullptr) return failed(SetupText::cannotCreate, top);
    std::string inner = temporary;
    std::string listed;
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (made != missing.rbegin()) {
            inner = appendingPathComponent(inner, lastComponent(*made));
            if (::mkdir(inner.c_str(), 0755) != 0) {
                Failure failure = failed(SetupText::cannotCreate, *made);
                static_cast<void>(removeItem(temporary));
                return failure;
            }
        }
        listed += *made + "\n";
    }
    const std::string record = appendingPathComponent(inner, recordName);
    FileDescriptor file(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const bool written =
        file && writeAll(file.get(), listed) && ::fsync(file.get()) == 0 && ::chmod(temporary.c_str(), 0755) == 0;
    const int error = errno;
    file.reset();
    if (!written || ::rename(temporary.c_str(), top.c_str()) != 0) {
        const int renameError = written ? errno : error;
        static_cast<void>(removeItem(temporary));
        // Another run made it first: its record lists what it made.
        if (written && (renameError == EEXIST || renameError == ENOTEMPTY) && isDirectory(top)) return {};
        return Failure{setupText(SetupText::cannotCreate, {{"path", top}}), renameError};
    }
    return {};
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

Outcome<FolderRecord> FolderRecord::open(const std::string& path) {
    const std::string folder = deletingLastPathComponent(path);
    // The last failure to make the record's folders, told when every round has failed.
    std::optional<Failure> madeNot;
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        if (auto made = makeFoldersWithRecord(folder, lastComponent(path)); !made) {
            madeNot = made.failure();
            continue;
        }
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file) {
            // Its folder was taken away by a --remove meanwhile: make it again.
            if (errno == ENOENT) continue;
            return failed(SetupText::cannotOpen, path);
        }
        int locked;
        while ((locked = ::flock(file.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) return failed(SetupText::cannotLock, path);
        // A --remove that held it before us has taken it away: start again on the new one.
        if (!sameFile(file.get(), path)) continue;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            return Failure{setupText(SetupText::notYourRecord, {{"path", path}})};
        // Records of earlier versions were readable by anyone, and so could be locked by anyone.
        ::fchmod(file.get(), 0600);
        return FolderRecord(path, std::move(file));
    }
    if (madeNot) return *madeNot;
    return Failure{setupText(SetupText::recordKeepsGoing, {{"path", path}})};
}

Outcome<void> FolderRecord::add(const std::string& folder) {
    if (!writeAll(file_.get(), folder + "\n") || ::fsync(file_.get()) != 0)
        return failed(SetupText::cannotWrite, path_);
    return {};
}

std::set<std::string> FolderRecord::folders() const {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file_.get(), buffer, sizeof buffer, offset);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    std::set<std::string> folders;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() == '/') folders.insert(line);
    return folders;
}

void FolderRecord::remove() {
    if (sameFile(file_.get(), path_)) static_cast<void>(removeFile(path_));
}

bool isTemporaryFor(const std::string& name, const std::string& target) {
    constexpr std::size_t suffix = 6;
    if (name.size() != target.size() + 2 + suffix || name[0] != '.' || name.compare(1, target.size(), target) != 0 ||
        name[1 + target.size()] != '.')
        return false;
    for (std::size_t i = name.size() - suffix; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void removeTemporaries(const std::string& folder, const std::set<std::string>& targets) {
    DirectoryHandle listing(::opendir(folder.c_str()));
    if (!listing) return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        for (const auto& target : targets)
            if (isTemporaryFor(name, target)) found.push_back(name);
    }
    for (const auto& name : found) {
        const std::string path = appendingPathComponent(folder, name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        static_cast<void>(S_ISDIR(info.st_mode) ? removeItem(path) : removeFile(path));
    }
}

}  // namespace verrin::setup
