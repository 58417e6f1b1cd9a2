#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace verrin::setup {

// File operations of the setup command. Each failure comes back as a message
// that names the path.

class FolderRecord;

// Creates the folder and its missing parents, listing each in the record
// before it makes it.
class FolderMaker {
public:
    explicit FolderMaker(FolderRecord& record) : record_(record) {}
    std::optional<std::string> make(const std::string& path);

private:
    FolderRecord& record_;
};

// Replaces the file in one step: the bytes go to a temporary file in the same
// folder, are flushed to the disk and renamed over the old file, so a reader
// sees the old file or the new one, never part of one.
std::optional<std::string> replaceFile(const std::string& path, const std::string& contents, unsigned mode);

// Makes `link` a symbolic link to `target`, replacing what stood there in one step.
std::optional<std::string> replaceSymlink(const std::string& target, const std::string& link);

// Puts a symbolic link to every regular file below `from` (an absolute folder) at
// the same place below `to`, making the folders on the way. Whatever stood at a
// link's place (a file copied there before) is replaced in one step; a link that
// is already right stays.
std::optional<std::string> linkTree(const std::string& from, const std::string& to, FolderMaker& folders);

// The whole of a small file, or nothing.
std::optional<std::string> readFile(const std::string& path);

// Removes the file or symbolic link at the path; true when something was removed.
bool removeFile(const std::string& path);

// Removes the folder with everything in it, never following a symbolic link.
bool removeTree(const std::string& path);

// Removes the folder when it is empty; true when it was removed.
bool removeEmptyFolder(const std::string& path);

bool isDirectory(const std::string& path);
bool existsNoFollow(const std::string& path);

}  // namespace verrin::setup
