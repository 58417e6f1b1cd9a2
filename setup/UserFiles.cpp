#include "setup/UserFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "portable/Paths.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

namespace {

std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset, so the paths built on it do not depend on the
    // working folder.
    if (!value || value[0] != '/') return std::nullopt;
    return std::string(value);
}

}  // namespace

Outcome<UserHome> currentUserHome() {
    UserHome user;
    if (auto home = absoluteVariable("HOME")) {
        user.home = *home;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        user.home = entry->pw_dir;
    } else {
        return Failure{setupText(SetupText::noHome, {})};
    }
    user.dataHome = absoluteVariable("XDG_DATA_HOME").value_or(appendingPathComponent(user.home, ".local/share"));
    user.configHome = absoluteVariable("XDG_CONFIG_HOME").value_or(appendingPathComponent(user.home, ".config"));
    return user;
}

UserFiles userFiles(const UserHome& home, const std::string& applicationId) {
    UserFiles files;
    files.bundleParent = appendingPathComponent(home.dataHome, "messages-verrin");
    files.bundle = appendingPathComponent(files.bundleParent, bundleName);
    files.executable = appendingPathComponent(files.bundle, executableInBundle);
    files.runtimeJson = appendingPathComponent(files.bundle, runtimeInBundle);
    files.createdFolders = appendingPathComponent(files.bundleParent, "created-folders");
    files.desktopEntry = appendingPathComponent(home.dataHome, "applications/" + applicationId + ".desktop");
    files.autostartEntry = appendingPathComponent(home.configHome, "autostart/" + applicationId + ".desktop");
    const std::string units = appendingPathComponent(home.configHome, "systemd/user");
    files.unit = appendingPathComponent(units, applicationId + ".service");
    // The link bears the unit's own file name, as systemd expects in a wants folder.
    files.unitWants = appendingPathComponent(units, "graphical-session.target.wants/" + applicationId + ".service");
    return files;
}

}  // namespace verrin::setup
