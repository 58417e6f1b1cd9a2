#include "setup/StartAtLogin.h"

#include "portable/Paths.h"
#include "setup/Names.h"
#include "setup/Texts.h"
#include "setup/UnitTemplate.h"

namespace verrin::setup {

std::optional<std::string> writeStartAtLogin(Request::AtLogin atLogin, const UserFiles& files, FolderMaker& folders) {
    if (atLogin == Request::AtLogin::autostart) {
        if (auto problem = folders.make(deletingLastPathComponent(files.autostartEntry))) return problem;
        return replaceFile(files.autostartEntry, desktopEntry(applicationId, files.executable, EntryKind::autostart),
                           0644);
    }
    if (atLogin == Request::AtLogin::systemd) {
        if (auto problem = folders.make(deletingLastPathComponent(files.unitWants))) return problem;
        if (auto problem = replaceFile(files.unit, userUnit(unitTemplate, files.executable), 0644)) return problem;
        // What `systemctl --user enable` makes for WantedBy=graphical-session.target.
        return replaceSymlink(files.unit, files.unitWants);
    }
    return std::nullopt;
}

bool removeOtherStartAtLogin(Request::AtLogin atLogin, const UserFiles& files) {
    bool unitRemoved = false;
    if (atLogin != Request::AtLogin::autostart) removeFile(files.autostartEntry);
    if (atLogin != Request::AtLogin::systemd) {
        removeFile(files.unitWants);
        unitRemoved = removeFile(files.unit);
    }
    return unitRemoved;
}

}  // namespace verrin::setup
