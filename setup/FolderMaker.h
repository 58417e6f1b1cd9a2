#pragma once

#include <string>

#include "platform/Outcome.h"

namespace verrin::setup {

// The folders the setup command makes, each listed in its record first. The
// general file operations are in platform/posix/Files.h.

class FolderRecord;

// Creates the folder and its missing parents, listing each in the record
// before it makes it.
class FolderMaker {
public:
    explicit FolderMaker(FolderRecord& record) : record_(record) {}
    Outcome<void> make(const std::string& path);

private:
    FolderRecord& record_;
};

// Puts a symbolic link to every regular file below `from` (an absolute folder) at
// the same place below `to`, making the folders on the way. Whatever stood at a
// link's place (a file copied there before) is replaced in one step; a link that
// is already right stays.
Outcome<void> linkTree(const std::string& from, const std::string& to, FolderMaker& folders);

}  // namespace verrin::setup
