#pragma once

#include <cstddef>
#include <string>

#include "platform/Outcome.h"

namespace verrin {

// The file operations of the launcher and the setup command. Where a failure
// names the path, its `what` is a sentence such as "cannot write PATH" and
// `describe()` adds the system's reason.

// The largest file that readRegularFile accepts.
inline constexpr std::size_t maximumReadSize = 1 << 20;

// The whole of a regular file of at most maximumReadSize bytes. Opens without
// blocking, so a FIFO or device at the path is a failed read, never a stall.
// Files of /proc, which tell no size, are read to their end all the same. A
// failure tells the system's error (EFBIG for a file past the limit), or that
// the path is no regular file; it names no path, so that a read which finds
// nothing costs no allocation: the caller knows the path.
Outcome<std::string> readRegularFile(const std::string& path);

// The same read into `bytes`, whose capacity is kept and reused; after a
// failure `bytes` holds nothing of meaning.
Outcome<void> readRegularFile(const std::string& path, std::string& bytes);

// Whether two files hold the same bytes, read in pieces whatever their size.
Outcome<bool> sameContents(const std::string& first, const std::string& second);

// True when anything exists at the path; a symbolic link counts when its target exists.
bool fileExists(const std::string& path);

// True when the path leads to a folder, through symbolic links.
bool isDirectory(const std::string& path);

// True when anything is at the path itself, a symbolic link whatever it points to included.
bool existsNoFollow(const std::string& path);

// Removes whatever is at the path, a folder with its contents. A symbolic link
// is removed itself, never what it points to, and no link inside is followed.
// The root folder, "." and ".." are never removed. Fails when nothing was there
// or anything is left.
Outcome<void> removeItem(const std::string& path);

// Removes the file or symbolic link at the path, never a folder.
Outcome<void> removeFile(const std::string& path);

// Removes the folder when it is empty.
Outcome<void> removeEmptyFolder(const std::string& path);

// Creates the folder and any missing parents; an existing folder is no error.
Outcome<void> createDirectory(const std::string& path);

// Creates an empty file or empties an existing one. A symbolic link at the
// path is followed to create the file it names, but the file it names is
// never emptied.
Outcome<void> writeEmptyFile(const std::string& path);

// Replaces the file in one step: the bytes go to a temporary file in the same
// folder (".NAME.XXXXXX"), are flushed to the disk and renamed over the old
// file, so a reader sees the old file or the new one, never part of one.
Outcome<void> replaceFile(const std::string& path, const std::string& contents, unsigned mode);

// Makes `link` a symbolic link to `target`, replacing what stood there in one
// step, through a temporary name as replaceFile's.
Outcome<void> replaceSymlink(const std::string& target, const std::string& link);

// Where the symbolic link at the path points, as the link holds it (a relative
// target stays relative), never cut short; /proc's links (exe, fd/N) read the
// same way. The failure carries the system's error: EINVAL for a path that is
// no link, ENOENT for one where nothing is.
Outcome<std::string> linkTarget(const std::string& path);

// The process's current working folder, by its absolute name.
Outcome<std::string> currentDirectory();

}  // namespace verrin
