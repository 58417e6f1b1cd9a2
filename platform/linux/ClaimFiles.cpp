#include "platform/linux/ClaimFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/posix/DirectoryHandle.h"
#include "platform/posix/Files.h"
#include "portable/Paths.h"

namespace verrin {
namespace linux_platform {
namespace {

constexpr const char* roomName = "messages-verrin";
// The claim line's width: room for four numbers of 20 digits and the state word.
constexpr std::size_t lineWidth = 96;

// This user's own, and no one else may change what it holds.
bool closedToOthers(const struct stat& info) { return info.st_uid == ::geteuid() && (info.st_mode & 022) == 0; }
bool ownAlone(const struct stat& info) { return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0; }

FileDescriptor openFolder(int at, const char* name, int flags = 0) {
    return FileDescriptor(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
}

// What stands at a name and is in the way: a link, something other than a
// folder, a folder of another user's or open to others. Not a failure of
// the system's (no descriptors, no memory), which setting aside cannot mend.
struct PrivateFolder {
    FileDescriptor folder;
    bool inTheWay = false;
};

Outcome<PrivateFolder> openPrivateFolder(int parent, const std::string& path, const char* name) {
    FileDescriptor folder = openFolder(parent, name, O_NOFOLLOW);
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0) {
        if (errno == ELOOP || errno == ENOTDIR) return PrivateFolder{{}, true};
        return Failure{"cannot open " + path, errno};
    }
    if (!ownAlone(info)) return PrivateFolder{{}, true};
    return PrivateFolder{std::move(folder), false};
}

// A folder of ours below `parent`, made when missing: a plain folder (no
// link), this user's, open to no one else. With `create`, what else stands
// at the name is set aside first: `parent` is this user's alone, so it was
// put there by this user or by root acting for them.
Outcome<FileDescriptor> privateFolderIn(int parent, const std::string& parentPath, const char* name, bool create) {
    const std::string path = parentPath + "/" + name;
    if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Failure{"cannot make " + path, errno};
    VERRIN_TRY(found, openPrivateFolder(parent, path, name));
    if (!found.inTheWay) return std::move(found.folder);
    if (!create) return Failure{path + " is not a folder of this user's alone"};
    if (!setAside(parent, name)) return Failure{"cannot set aside " + path, errno};
    if (::mkdirat(parent, name, 0700) != 0) return Failure{"cannot make " + path, errno};
    VERRIN_TRY(made, openPrivateFolder(parent, path, name));
    if (made.inTheWay) return Failure{path + " is not a folder of this user's alone"};
    return std::move(made.folder);
}

Outcome<ClaimRoom> runtimeRoom(const std::string& runtime, bool create) {
    if (runtime.empty()) return Failure{"no runtime folder"};
    FileDescriptor folder = openFolder(AT_FDCWD, runtime.c_str());
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0) return Failure{"no runtime folder " + runtime, errno};
    if (!ownAlone(info)) return Failure{runtime + " is not this user's alone"};
    VERRIN_TRY(room, privateFolderIn(folder.get(), runtime, roomName, create));
    return ClaimRoom{runtime + "/" + roomName, std::move(room)};
}

// Makes each missing folder of `path` with mode 0700.
void makeFolders(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/') ::mkdir(prefix.c_str(), 0700);
        if (end == std::string::npos) return;
    }
}

Outcome<ClaimRoom> stateRoom(const std::string& home, bool create) {
    if (home.empty() || home.front() != '/') return Failure{"no home folder"};
    const std::string state = (home == "/" ? std::string() : home) + "/.local/state";
    if (create) makeFolders(state);
    // The home and each folder below it on the way: none that another user could swap.
    for (const std::string& folder : {home, home + "/.local"}) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) return Failure{"cannot open " + folder, errno};
        if (!closedToOthers(info)) return Failure{folder + " is not this user's own, or others may write in it"};
    }
    FileDescriptor base = openFolder(AT_FDCWD, state.c_str());
    struct stat info {};
    if (!base || ::fstat(base.get(), &info) != 0) return Failure{"cannot open " + state, errno};
    if (!closedToOthers(info)) return Failure{state + " is not this user's own, or others may write in it"};
    VERRIN_TRY(own, privateFolderIn(base.get(), state, roomName, create));
    const std::string ownPath = state + "/" + roomName;
    VERRIN_TRY(room, privateFolderIn(own.get(), ownPath, "claims", create));
    return ClaimRoom{ownPath + "/claims", std::move(room)};
}

// This process's effective uid as the parent user namespace maps it (the same
// uid outside any user namespace).
uid_t outerUid() {
    const uid_t uid = ::geteuid();
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count)
        if (uid >= inside && uid - inside < count) return static_cast<uid_t>(outside + (uid - inside));
    return uid;
}

std::string passwdHome(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

std::optional<std::string> readSmall(int fd) {
    char bytes[lineWidth * 2];
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    if (got < 0) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(got));
}

template <typename Number>
bool takeNumber(std::string_view& text, Number& number) {
    const auto [after, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || after == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(after - text.data()));
    return true;
}

bool takeSpace(std::string_view& text) {
    if (text.empty() || text.front() != ' ') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool setAside(int parent, const std::string& name) {
    const std::string aside = name + ".set-aside-" + std::to_string(::getpid());
    return ::renameat(parent, name.c_str(), parent, aside.c_str()) == 0;
}

FileDescriptor openClaimFileIn(const ClaimRoom& room, const FolderIdentity& identity) {
    return FileDescriptor(
        ::openat(room.folder.get(), claimFileName(identity).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

Outcome<ClaimRoom> openClaimRoom(const ClaimPlaces& places, bool create) {
    auto runtime = runtimeRoom(places.runtime, create);
    if (runtime) return runtime;
    auto state = stateRoom(places.home, create);
    if (state) return state;
    return Failure{describe(runtime.failure()) + "; " + describe(state.failure())};
}

std::vector<ClaimRoom> existingClaimRooms(const ClaimPlaces& places) {
    std::vector<ClaimRoom> rooms;
    if (auto runtime = runtimeRoom(places.runtime, false)) rooms.push_back(std::move(*runtime));
    if (auto state = stateRoom(places.home, false)) rooms.push_back(std::move(*state));
    return rooms;
}

Outcome<FolderIdentity> folderIdentity(const std::string& folder, bool create) {
    if (folder.empty()) return Failure{"no data folder"};
    // A folder that cannot be made is told by the stat below.
    if (create) static_cast<void>(createDirectory(folder));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return Failure{"the data folder " + folder, errno};
    if (!S_ISDIR(info.st_mode)) return Failure{"the data folder " + folder + " is not a folder"};
    return FolderIdentity{info.st_dev, info.st_ino};
}

std::string claimFileName(const FolderIdentity& identity) {
    char name[64];
    std::snprintf(name, sizeof name, "folder-%llx-%llx", static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode));
    return name;
}

const char* claimStateText(ClaimHolder::State state) {
    switch (state) {
    case ClaimHolder::State::serving: return "serving";
    case ClaimHolder::State::stopping: return "stopping";
    case ClaimHolder::State::unknown: break;
    }
    return "unknown";
}

std::string claimLine(const ClaimHolder& holder) {
    std::string line = std::to_string(holder.pid) + " " + claimStateText(holder.state) + " " +
                       std::to_string(holder.worker.pid) + " " + std::to_string(holder.worker.start) + " " +
                       std::to_string(holder.worker.pidNamespace);
    line.resize(lineWidth - 1, ' ');
    return line + "\n";
}

ClaimHolder parseClaimText(const std::string& text) {
    ClaimHolder holder;
    std::string_view rest(text);
    std::int32_t pid = 0;
    if (!takeNumber(rest, pid) || pid <= 0 || !takeSpace(rest)) return holder;
    const std::size_t wordEnd = rest.find_first_of(" \n");
    const std::string_view word = rest.substr(0, wordEnd);
    ClaimHolder::State state = ClaimHolder::State::unknown;
    if (word == "serving") state = ClaimHolder::State::serving;
    else if (word == "stopping") state = ClaimHolder::State::stopping;
    if (state == ClaimHolder::State::unknown || wordEnd == std::string_view::npos) return holder;
    rest.remove_prefix(wordEnd);
    ProcessName worker;
    // A line of an earlier release names no worker.
    if (takeSpace(rest) && !(takeNumber(rest, worker.pid) && takeSpace(rest) && takeNumber(rest, worker.start)))
        return holder;
    // Nor does one written before the worker's namespace was named.
    if (rest.size() > 1 && rest.front() == ' ' && rest[1] != ' ' && rest[1] != '\n' &&
        !(takeSpace(rest) && takeNumber(rest, worker.pidNamespace)))
        return holder;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest != "\n" || worker.pid < 0) return holder;
    holder.pid = pid;
    holder.state = state;
    holder.worker = worker;
    return holder;
}

std::optional<ClaimHolder> lineOf(int claimFile) {
    auto text = readSmall(claimFile);
    if (!text) return std::nullopt;
    return parseClaimText(*text);
}

std::optional<ClaimHolder> holderOf(int claimFile) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(claimFile, F_OFD_GETLK, &query) != 0 || query.l_type == F_UNLCK) return std::nullopt;
    // The holder writes its line right after it takes the lock, and changes it
    // with one write of the same length; a line caught half-written is read again.
    ClaimHolder holder;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto line = lineOf(claimFile)) holder = *line;
        if (holder.state != ClaimHolder::State::unknown) break;
        ::usleep(1000);
    }
    return holder;
}

std::optional<FolderFlockHolder> folderFlockHolder(const FolderIdentity& identity) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> where)) continue;
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != identity.inode || ::makedev(major, minor) != identity.device || pid <= 0) continue;
        const auto owner = processOwner(static_cast<std::int32_t>(pid));
        if (!owner) continue;
        return FolderFlockHolder{static_cast<pid_t>(pid), *owner};
    }
    return std::nullopt;
}

std::optional<ClaimRecord> findClaim(const std::string& dataFolder, const ClaimPlaces& places) {
    auto identity = folderIdentity(dataFolder, false);
    if (!identity) return std::nullopt;
    for (const ClaimRoom& room : existingClaimRooms(places)) {
        const FileDescriptor file = openClaimFileIn(room, *identity);
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0) continue;
        if (auto holder = holderOf(file.get()))
            return ClaimRecord{room.path + "/" + claimFileName(*identity), info.st_dev, info.st_ino, *holder};
    }
    // A launcher that found no room serves on the folder's lock alone.
    if (auto locker = folderFlockHolder(*identity); locker && locker->uid == ::geteuid())
        return ClaimRecord{{}, 0, 0, {locker->pid, ClaimHolder::State::serving, {}}};
    return std::nullopt;
}

}  // namespace linux_platform

using linux_platform::ClaimRecord;

ClaimPlaces claimPlacesOfThisUser() {
    const uid_t uid = linux_platform::outerUid();
    return {"/run/user/" + std::to_string(uid), linux_platform::passwdHome(uid)};
}

std::optional<ClaimHolder> currentHolder(const std::string& dataFolder, const ClaimPlaces& places) {
    auto record = linux_platform::findClaim(dataFolder, places);
    if (!record) return std::nullopt;
    return record->holder;
}

bool holdsClaimFile(std::int32_t pid, const std::string& dataFolder, const ClaimPlaces& places) {
    const auto record = linux_platform::findClaim(dataFolder, places);
    if (!record) return false;
    if (record->path.empty()) return record->holder.pid == pid;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    DirectoryHandle listing(::opendir(descriptors.c_str()));
    if (!listing) return false;
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat open {};
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(listing.get()), entry->d_name, &open, 0) == 0 &&
            open.st_dev == record->fileDevice && open.st_ino == record->fileInode)
            return true;
    }
    return false;
}

void removeEmptyClaimRoom(const ClaimPlaces& places) {
    for (const auto& room : linux_platform::existingClaimRooms(places)) {
        // The runtime folder's room goes with the runtime folder; one not empty stays.
        if (room.path.rfind(places.runtime + "/", 0) != 0 && ::rmdir(room.path.c_str()) == 0)
            ::rmdir(deletingLastPathComponent(room.path).c_str());
    }
}

}  // namespace verrin
