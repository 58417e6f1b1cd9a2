#pragma once

#include <optional>
#include <string>

#include "setup/Arguments.h"
#include "setup/Files.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// Writes the autostart entry or the enabled user unit, as chosen; the problem when one fails.
std::optional<std::string> writeStartAtLogin(Request::AtLogin atLogin, const UserFiles& files, FolderMaker& folders);

// Each run sets up what its options say: the way of starting at login not chosen goes.
// True when a user unit was removed.
bool removeOtherStartAtLogin(Request::AtLogin atLogin, const UserFiles& files);

}  // namespace verrin::setup
