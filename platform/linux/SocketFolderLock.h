#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/FolderLock.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// The claim on a data folder is a listening socket in the abstract AF_UNIX
// namespace, named after the user and a hash of the folder's path. The kernel
// drops the name with the last descriptor, so a launcher that ends in any way,
// SIGKILL included, leaves nothing behind, and no file is involved.
//
// A second launcher finds the name taken, connects, and learns the holder's
// pid and uid with SO_PEERCRED (the credentials of whoever called listen).
// Anyone may bind any abstract name, so a holder with another uid is not one
// of ours but a squatter: the name is skipped for the next one in a short
// fixed sequence, which every launcher of this user walks in the same order,
// so two of them still meet on the same name. The same goes for a holder that
// does not take the connection within a short time (its backlog kept full).
// When every name of the sequence is taken that way the launcher runs
// unguarded rather than let another user keep it from starting.
//
// The holder accepts and closes each connection on the loop, so the backlog
// never fills with callers that have gone.
class SocketFolderLock final : public FolderLock {
public:
    explicit SocketFolderLock(EventLoop& loop);
    SocketFolderLock(const SocketFolderLock&) = delete;
    SocketFolderLock& operator=(const SocketFolderLock&) = delete;

    FolderClaim claim(const std::string& folder) override;

    // The abstract name (without its leading NUL) for a folder and a place in
    // the sequence. Spellings of one path that differ only in repeated or
    // trailing slashes or "." components give the same name.
    static std::string nameFor(const std::string& folder, unsigned uid, int place);

    // The pid of this user's launcher that serves `folder` now, found as a
    // second launcher would find it, without claiming anything; nothing when
    // none does.
    static std::optional<std::int32_t> holderOf(const std::string& folder);

private:
    static int onConnection(sd_event_source* source, int fd, std::uint32_t events, void* userdata);

    EventLoop& loop_;
    FileDescriptor listener_;
    EventSourceHandle source_;
};

}  // namespace verrin::linux_platform
