#include "setup/StartAtLogin.h"

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/Names.h"
#include "setup/SetupTexts.h"
#include "setup/Texts.h"
#include "setup/UnitTemplate.h"

namespace verrin::setup {

namespace {

Outcome<void> writeUnit(const UserFiles& files, FolderMaker& folders) {
    if (auto made = folders.make(deletingLastPathComponent(files.unitWants)); !made) return made;
    if (auto written = replaceFile(files.unit, userUnit(unitTemplate, files.executable), 0644); !written)
        return reworded(written.failure(), SetupText::cannotWrite, {{"path", files.unit}});
    // What `systemctl --user enable` makes for WantedBy=graphical-session.target.
    if (auto linked = replaceSymlink(files.unit, files.unitWants); !linked)
        return reworded(linked.failure(), SetupText::cannotLink, {{"path", files.unitWants}});
    return {};
}

}  // namespace

bool startsWithUnit(Request::AtLogin atLogin, const UserFiles& files) {
    if (atLogin == Request::AtLogin::systemd) return true;
    return atLogin == Request::AtLogin::autostart && systemdCanStart(files.executable);
}

Outcome<void> writeStartAtLogin(Request::AtLogin atLogin, const UserFiles& files, FolderMaker& folders) {
    if (atLogin == Request::AtLogin::autostart) {
        const bool besideUnit = startsWithUnit(atLogin, files);
        if (auto made = folders.make(deletingLastPathComponent(files.autostartEntry)); !made) return made;
        const EntryKind kind = besideUnit ? EntryKind::autostartBesideUnit : EntryKind::autostart;
        if (auto written = replaceFile(files.autostartEntry, desktopEntry(applicationId, files.executable, kind), 0644);
            !written)
            return reworded(written.failure(), SetupText::cannotWrite, {{"path", files.autostartEntry}});
        return besideUnit ? writeUnit(files, folders) : Outcome<void>();
    }
    if (atLogin == Request::AtLogin::systemd) return writeUnit(files, folders);
    return {};
}

bool removeOtherStartAtLogin(Request::AtLogin atLogin, const UserFiles& files,
                             const std::set<std::string>& madeFolders) {
    // What is not there needs no removing.
    bool unitRemoved = false;
    std::vector<std::string> folders;
    if (atLogin != Request::AtLogin::autostart) {
        static_cast<void>(removeFile(files.autostartEntry));
        folders.push_back(deletingLastPathComponent(files.autostartEntry));
    }
    if (!startsWithUnit(atLogin, files)) {
        static_cast<void>(removeFile(files.unitWants));
        unitRemoved = removeFile(files.unit).ok();
        const std::string wants = deletingLastPathComponent(files.unitWants);
        const std::string units = deletingLastPathComponent(wants);
        folders.insert(folders.end(), {wants, units, deletingLastPathComponent(units)});
    }
    // Deepest first; a folder the user keeps something in stays.
    for (const std::string& folder : folders)
        if (madeFolders.count(folder)) static_cast<void>(removeEmptyFolder(folder));
    return unitRemoved;
}

}  // namespace verrin::setup
