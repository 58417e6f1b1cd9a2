#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Outcome.h"

namespace verrin {

// The largest file that readRegularFile accepts.
inline constexpr std::size_t maximumReadSize = 1 << 20;

// The whole of a regular file of at most maximumReadSize bytes. Opens without
// blocking, so a FIFO or device at the path is a failed read, never a stall.
std::optional<std::string> readRegularFile(const std::string& path);

// The same read into `bytes`, whose capacity is kept and reused; on false
// `bytes` holds nothing of meaning.
bool readRegularFile(const std::string& path, std::string& bytes);

// True when anything exists at the path; a symbolic link counts when its target exists.
bool fileExists(const std::string& path);

// Removes whatever is at the path, a folder with its contents. A symbolic link
// is removed itself, never what it points to. False on any failure.
bool removeItem(const std::string& path);

// Creates the folder and any missing parents; an existing folder is no error.
bool createDirectory(const std::string& path);

// Creates an empty file or empties an existing one. A symbolic link at the
// path is followed to create the file it names, but the file it names is
// never emptied.
bool writeEmptyFile(const std::string& path);

// Where the symbolic link at the path points, as the link holds it (a relative
// target stays relative), never cut short; /proc's links (exe, fd/N) read the
// same way. The failure carries the system's error: EINVAL for a path that is
// no link, ENOENT for one where nothing is.
Outcome<std::string> linkTarget(const std::string& path);

// The process's current working folder, or nothing when it cannot be named.
std::optional<std::string> currentDirectory();

}  // namespace verrin
