#pragma once

#include <string>

#include "platform/Outcome.h"

namespace verrin::setup {

// The folders of the user that the setup command works in.
struct UserHome {
    std::string home;  // $HOME
    std::string dataHome;  // $XDG_DATA_HOME, or ~/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME, or ~/.config
};

// $HOME (or the password entry's folder) and the two XDG base folders; a
// relative XDG value is ignored, as the base-directory rules say. Fails when
// neither names a home folder.
Outcome<UserHome> currentUserHome();

// Every file the setup command writes for a user, all named after the one
// application id.
struct UserFiles {
    std::string bundleParent;  // dataHome/messages-verrin
    std::string bundle;  // bundleParent/Messages Verrin.app
    std::string executable;  // the launcher inside the bundle
    std::string runtimeJson;  // the bundle's configuration
    std::string createdFolders;  // bundleParent/created-folders: what --remove may take away
    std::string desktopEntry;  // dataHome/applications/<id>.desktop
    std::string autostartEntry;  // configHome/autostart/<id>.desktop
    std::string unit;  // configHome/systemd/user/<id>.service
    std::string unitWants;  // configHome/systemd/user/graphical-session.target.wants/<id>.service
};

UserFiles userFiles(const UserHome& home, const std::string& applicationId);

inline constexpr const char* bundleName = "Messages Verrin.app";
inline constexpr const char* executableInBundle = "Contents/MacOS/Messages Verrin";
inline constexpr const char* runtimeInBundle = "Contents/Resources/runtime.json";

}  // namespace verrin::setup
