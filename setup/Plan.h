#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Outcome.h"
#include "setup/Arguments.h"

namespace verrin::setup {

// What the checks read from the process: the user's home, the working folder, PATH.
struct Surroundings {
    std::string home;
    std::string cwd;
    std::string searchPath;
};

// "~", "~/x" and "~user/x" expanded, a relative path made absolute against the
// working folder, "." components and doubled slashes dropped (".." is kept:
// resolving it without the file system would be wrong across symbolic links).
// Nothing when "~user" names no user.
std::optional<std::string> expandPath(std::string_view value, const Surroundings& surroundings);

// The first executable regular file `name` in the folders of a PATH value, made absolute.
std::optional<std::string> findOnSearchPath(std::string_view name, const Surroundings& surroundings);

// Who a refusal of folderCanStand names: an option's folder (`value` names the
// option and its value), the worker's report folder below the worker's folder
// (`value` names that option), or a folder the set-up writes in.
enum class FolderRole { optionFolder, reportFolder, writtenFolder };

// Whether a folder exists at the path or can be created there; the failure says
// why not, naming the folder in its role: it is not a folder, a folder on the
// way is not writable, or the system refused to look at one on the way.
Outcome<void> folderCanStand(const std::string& path, FolderRole role, std::string_view value = {});

// True when the launcher reads the value back unchanged from runtime.json and a
// desktop entry can hold it: UTF-8 text without control characters.
bool configurable(const std::string& value);

// The checked configuration of a set-up run: the runtime.json members.
using Runtime = std::map<std::string, std::string>;

// Expands and checks every value of the request; nothing on the disk changes.
// The failure names the bad value.
// The worker writes its report to the report folder in DATA, or without a data
// folder to ROOT's private report folder, so "messages" is always that folder.
Outcome<Runtime> planSetUp(const Request& request, const Surroundings& surroundings);

}  // namespace verrin::setup
