#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace verrin::setup {

// File operations of the setup command. Each failure comes back as a message
// that names the path.

// Creates the folder and its missing parents, remembering each folder it made.
class FolderMaker {
public:
    std::optional<std::string> make(const std::string& path);
    const std::vector<std::string>& created() const { return created_; }

private:
    std::vector<std::string> created_;
};

// Replaces the file in one step: the bytes go to a temporary file in the same
// folder, are flushed to the disk and renamed over the old file, so a reader
// sees the old file or the new one, never part of one.
std::optional<std::string> replaceFile(const std::string& path, const std::string& contents, unsigned mode);

// Copies every regular file below `from` to the same place below `to`, each by
// replaceFile with its own permission bits.
std::optional<std::string> copyTree(const std::string& from, const std::string& to, FolderMaker& folders);

// Makes `link` a symbolic link to `target`, replacing what stood there in one step.
std::optional<std::string> replaceSymlink(const std::string& target, const std::string& link);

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

// The folders a set-up created, kept in one file, one absolute path per line.
std::set<std::string> readFolderRecord(const std::string& path);
std::string folderRecordText(const std::set<std::string>& folders);

}  // namespace verrin::setup
