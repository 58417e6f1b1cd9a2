#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

#include "platform/Outcome.h"
#include "platform/Process.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// A launcher serves a data folder while it holds an open-file-description
// write lock on that folder's claim file. The kernel drops the lock with the
// last descriptor, however the process ends, and a lock on a file knows no
// network namespace. Claim files sit in a folder of this user's alone, so no
// other user can open them, hold them or fill anything up.
//
// A claim file is named after the data folder's device and inode, so every
// spelling of the folder (a symbolic link, "..", a bind mount) leads to the
// same file. It holds the holder's pid and state, one line: "PID serving" or
// "PID stopping".

// The folder of this user's claims, from the environment, or why there is
// none: $XDG_RUNTIME_DIR/messages-verrin when the runtime
// folder is this user's and closed to others; otherwise
// $XDG_STATE_HOME/messages-verrin/claims, $XDG_STATE_HOME defaulting to
// $HOME/.local/state. `create` makes what is missing (mode 0700); without it
// a missing folder is "no claims". Anything on the way that is not this user's
// own, or that others may write, is refused.
struct ClaimRoom {
    std::string path;
    FileDescriptor folder;  // open on `path`, for the *at calls
};
Outcome<ClaimRoom> openClaimRoom(const Environment& environment, bool create);

// What identifies a data folder: the folder the path leads to.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
// Follows every link of the path; `create` makes the folder first when missing.
Outcome<FolderIdentity> folderIdentity(const std::string& folder, bool create);

std::string claimFileName(const FolderIdentity& identity);

struct ClaimHolder {
    enum class State { serving, stopping, unknown };
    std::int32_t pid = 0;  // 0 when the file names none (its holder has not written it yet)
    State state = State::unknown;
};

// The state word of the claim file, and back.
const char* claimStateText(ClaimHolder::State state);
ClaimHolder parseClaimText(const std::string& text);

// Who holds an open claim file now, or nothing when no one does.
std::optional<ClaimHolder> holderOf(int claimFile);

// Who holds the claim on `dataFolder` for this user, or nothing when no
// launcher of this user serves it. Creates nothing.
std::optional<ClaimHolder> currentHolder(const Environment& environment, const std::string& dataFolder);

// Whether process `pid` has the claim file of `dataFolder` open: what tells
// a process that holds the claim from one that took over a recorded pid.
bool holdsClaimFile(pid_t pid, const Environment& environment, const std::string& dataFolder);

}  // namespace verrin::linux_platform
