#pragma once

#include <optional>
#include <string>

#include "platform/FolderLock.h"
#include "platform/Process.h"
#include "platform/linux/FolderClaims.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// The claim on a data folder as a lock on its claim file (FolderClaims.h).
// The file stays open, close-on-exec, for the life of the launcher: a worker
// never inherits it, so the claim ends with the launcher even when its worker
// lives on. A launcher that ends in order removes the file while it still
// holds the lock; one that waits on the removed file finds it gone once it
// gets the lock, and starts again on a new one.
class FileFolderLock final : public FolderLock {
public:
    // `environment` says where this user's claims are.
    explicit FileFolderLock(Environment environment);
    ~FileFolderLock() override;
    FileFolderLock(const FileFolderLock&) = delete;
    FileFolderLock& operator=(const FileFolderLock&) = delete;

    FolderClaim claim(const std::string& folder, double stoppingWait) override;
    void announceStopping() override;

private:
    void writeState(ClaimHolder::State state) const;

    const Environment environment_;
    std::optional<ClaimRoom> room_;
    std::string name_;
    FileDescriptor file_;
};

}  // namespace verrin::linux_platform
