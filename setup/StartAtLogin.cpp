#include "setup/StartAtLogin.h"

#include "portable/Paths.h"
#include "setup/Names.h"
#include "setup/Texts.h"
#include "setup/UnitTemplate.h"

namespace verrin::setup {

namespace {

std::optional<std::string> writeUnit(const UserFiles& files, FolderMaker& folders) {
    if (auto problem = folders.make(deletingLastPathComponent(files.unitWants))) return problem;
    if (auto problem = replaceFile(files.unit, userUnit(unitTemplate, files.executable), 0644)) return problem;
    // What `systemctl --user enable` makes for WantedBy=graphical-session.target.
    return replaceSymlink(files.unit, files.unitWants);
}

}  // namespace

bool startsWithUnit(Request::AtLogin atLogin, const UserFiles& files) {
    if (atLogin == Request::AtLogin::systemd) return true;
    return atLogin == Request::AtLogin::autostart && systemdCanStart(files.executable);
}

std::optional<std::string> writeStartAtLogin(Request::AtLogin atLogin, const UserFiles& files, FolderMaker& folders) {
    if (atLogin == Request::AtLogin::autostart) {
        const bool besideUnit = startsWithUnit(atLogin, files);
        if (auto problem = folders.make(deletingLastPathComponent(files.autostartEntry))) return problem;
        const EntryKind kind = besideUnit ? EntryKind::autostartBesideUnit : EntryKind::autostart;
        if (auto problem = replaceFile(files.autostartEntry, desktopEntry(applicationId, files.executable, kind), 0644))
            return problem;
        return besideUnit ? writeUnit(files, folders) : std::nullopt;
    }
    if (atLogin == Request::AtLogin::systemd) return writeUnit(files, folders);
    return std::nullopt;
}

bool removeOtherStartAtLogin(Request::AtLogin atLogin, const UserFiles& files) {
    bool unitRemoved = false;
    if (atLogin != Request::AtLogin::autostart) removeFile(files.autostartEntry);
    if (!startsWithUnit(atLogin, files)) {
        removeFile(files.unitWants);
        unitRemoved = removeFile(files.unit);
    }
    return unitRemoved;
}

}  // namespace verrin::setup
