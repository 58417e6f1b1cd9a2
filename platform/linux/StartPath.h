#pragma once

#include <string>
#include <string_view>

namespace verrin::linux_platform {

// How the running launcher was started, as far as its bundle depends on it.
struct StartPaths {
    std::string_view startPath;  // the path given to execve (the kernel's AT_EXECFN), or empty
    std::string_view workingFolder;  // the working folder at start-up, or empty when it has no name
    std::string_view executable;  // /proc/self/exe: the executable file, every link resolved
};

// The application bundle of a launcher. A user's bundle holds a link to the
// installed executable, so the file that runs says nothing about whose bundle
// it is: the path it was started by does. That path, and each link it leads
// through in turn, is looked at in order; the first that lies in a
// "NAME.app/Contents/MacOS/" folder names the bundle (with the links of its
// folders resolved, so that a link to the bundle finds the bundle itself).
// When none does, the executable's own place decides: the folder holding
// Contents when it sits in Contents/MacOS, else its own folder.
std::string bundleForStart(const StartPaths& paths);

// The same rule for the executable alone.
std::string bundleForExecutable(std::string_view executable);

}  // namespace verrin::linux_platform
