#pragma once

#include <set>
#include <string>

#include "platform/Outcome.h"
#include "platform/posix/FileDescriptor.h"

namespace verrin::setup {

// The record of the folders the setup command made, which --remove takes away
// again when they are empty. Every folder is listed before it is made, and one
// run at a time holds the record (an flock on it, mode 0600): a run that is
// interrupted at any point leaves no folder of its making unlisted, and two
// runs at once do not lose each other's lines.
class FolderRecord {
public:
    // Opens and locks the record at `path`, waiting for another run to finish.
    // When its folder is missing, that folder and its missing parents are made
    // with the record in them in one rename, from a temporary folder beside the
    // first missing one.
    static Outcome<FolderRecord> open(const std::string& path);

    // Lists the folder, on the disk, before it is made.
    Outcome<void> add(const std::string& folder);
    std::set<std::string> folders() const;
    // Takes the record away; the lock goes with the last descriptor.
    void remove();

private:
    FolderRecord(std::string path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    FileDescriptor file_;
};

// Whether `name` is a temporary of the setup command for `target`: "." +
// target + "." + six letters or digits, as mkstemp and mkdtemp make them.
bool isTemporaryFor(const std::string& name, const std::string& target);

// Removes, in `folder`, this user's temporaries for each of `targets`: what an
// interrupted run left behind. Call it only while holding the record.
void removeTemporaries(const std::string& folder, const std::set<std::string>& targets);

}  // namespace verrin::setup
