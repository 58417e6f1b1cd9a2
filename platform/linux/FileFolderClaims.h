#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FolderClaims.h"
#include "platform/linux/ClaimFiles.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// The claim on a data folder as the two locks of ClaimFiles.h. Both
// descriptors stay open, close-on-exec, for the life of the launcher: a worker
// never inherits them, so the claim ends with the launcher even when its
// worker lives on. That worker is named in the claim line, which is left in
// place when the launcher ends before it: the next holder reads it and starts
// no worker of its own until that one has ended. A launcher that ends after
// its worker removes the file while it still holds the lock; one that waits on
// the removed file finds it gone once it gets the lock, and starts again on a
// new one.
class FileFolderClaims final : public FolderClaims {
public:
    explicit FileFolderClaims(ClaimPlaces places = claimPlacesOfThisUser());
    ~FileFolderClaims() override;
    FileFolderClaims(const FileFolderClaims&) = delete;
    FileFolderClaims& operator=(const FileFolderClaims&) = delete;

    Claim claim(const std::string& folder) override;
    Claim follow(const std::string& folder) override;
    void recordWorker(std::int32_t pid) override;
    std::int32_t earlierWorker() override;
    void announceStopping() override;

private:
    // The claim on one identity of the data folder.
    struct Held {
        FolderIdentity identity;
        FileDescriptor folder;  // flocked; none where the file system has no flock
        FileDescriptor file;  // the locked claim file; none without a room
    };
    struct Worker {
        ProcessName name;
        ProcessHold hold;
    };

    Claim claimIdentity(const std::string& folder, const FolderIdentity& identity, bool waitForStopping);
    void dropRemovedFolders();
    void sweepRoom() const;
    void takeEarlierWorkers(const Held& held);
    bool workerRuns(const Worker& worker) const;
    void writeLines() const;

    const ClaimPlaces places_;
    std::optional<ClaimRoom> room_;
    std::string roomFailure_;
    int roomError_ = 0;
    std::vector<Held> held_;
    ClaimHolder::State state_ = ClaimHolder::State::serving;
    Worker worker_;
    // Workers left on the folder by holders before this one, still running when it came.
    std::vector<Worker> earlier_;
};

}  // namespace verrin::linux_platform
