#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/ClaimRecords.h"
#include "platform/Outcome.h"
#include "platform/posix/FileDescriptor.h"

namespace verrin::linux_platform {

// A launcher serves a data folder while it holds two locks that both name the
// folder, and no one else holds either:
//
// - an flock on a descriptor of the data folder itself. A lock belongs to the
//   folder's inode, so it reaches every launcher of that folder whatever its
//   environment, its mount, user, pid or network namespace and however the
//   folder is spelled, and it needs no write anywhere. Anyone who may open the
//   folder may take it, though; so a holder is looked up (/proc/locks) and
//   counted only when it is this user's, root's or the folder owner's, and a
//   lock held by another user is disregarded (the claim file below still
//   keeps other users out).
// - an open-file-description write lock on the folder's claim file, in a room
//   of this user's alone (no other user can open, hold or fill it up). The
//   file holds the holder's line: its pid, whether it is serving or stopping,
//   and the worker it runs on the folder, so that a launcher that comes later
//   waits for that worker to end before it starts its own.
//
// The kernel drops both locks with the last descriptor, however the process
// ends. The room comes from the user's uid alone, never from the environment:
// the runtime folder /run/user/UID when it is this user's and closed to
// others, else the state folder in the passwd home. Launchers that still find
// two rooms (one made its runtime folder later, a sandbox has its own) meet
// at the folder's flock. With no room at all the folder's flock serves alone;
// with no flock (a file system without locks) the claim file does.

struct ClaimRoom {
    std::string path;
    FileDescriptor folder;  // open on `path`, for the *at calls
};
// The first room of `places` that can be had. `create` makes what is missing
// (mode 0700) and sets aside what stands in the way at the room's own name (a
// link, a file, a folder of another user's or open to others); without it a
// missing room is "no claims". Anything above the room that is not this
// user's own, or that others may write, is refused.
Outcome<ClaimRoom> openClaimRoom(const ClaimPlaces& places, bool create);
// Each room of `places` that exists, creating nothing.
std::vector<ClaimRoom> existingClaimRooms(const ClaimPlaces& places);

// What identifies a data folder: the folder the path leads to.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
// Follows every link of the path; `create` makes the folder first when missing.
Outcome<FolderIdentity> folderIdentity(const std::string& folder, bool create);

std::string claimFileName(const FolderIdentity& identity);
// The claim file of the folder in `room`, opened to read when there is one.
FileDescriptor openClaimFileIn(const ClaimRoom& room, const FolderIdentity& identity);
// Moves what stands at `name` in `parent` out of the way, under a name of its
// own, so that nothing of it is lost and the name is free.
bool setAside(int parent, const std::string& name);

// The claim file's line (ClaimHolder in ClaimRecords.h) written and read.
const char* claimStateText(ClaimHolder::State state);
std::string claimLine(const ClaimHolder& holder);
ClaimHolder parseClaimText(const std::string& text);

// Who holds an open claim file now, or nothing when no one does.
std::optional<ClaimHolder> holderOf(int claimFile);
// The line of a claim file, whoever holds it (or no one).
std::optional<ClaimHolder> lineOf(int claimFile);

// The process that holds the flock of the folder, as /proc/locks tells it:
// nothing when no process this one can see holds it.
struct FolderFlockHolder {
    pid_t pid = 0;
    uid_t uid = 0;
};
std::optional<FolderFlockHolder> folderFlockHolder(const FolderIdentity& identity);

// A held claim on `dataFolder` for this user, in whichever of the user's
// rooms it is: the claim file's path, the device and inode of the file found
// there (whatever comes to the path later) and its line. Creates nothing. For a
// launcher that serves on the folder's lock alone (it found no room), the
// path is empty, there is no file and the line names that launcher, serving.
struct ClaimRecord {
    std::string path;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    ClaimHolder holder;
};
std::optional<ClaimRecord> findClaim(const std::string& dataFolder,
                                     const ClaimPlaces& places = claimPlacesOfThisUser());

}  // namespace verrin::linux_platform
