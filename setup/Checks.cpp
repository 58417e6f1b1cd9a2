#include "setup/Checks.h"

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/Plan.h"
#include "setup/SetupTexts.h"
#include "setup/Texts.h"

namespace verrin::setup {

Outcome<void> setUpPossible(const Request& request, const Outcome<std::string>& source, const UserFiles& files) {
    if (!source || !isDirectory(*source) || !fileExists(appendingPathComponent(*source, executableInBundle)))
        return Failure{
            setupText(SetupText::noTemplateBundle, {{"path", source ? *source : "bin/../lib/messages-verrin"}})};
    if (!configurable(files.executable))
        return Failure{setupText(SetupText::bundlePlaceNotText, {{"path", files.bundle}})};
    // GLib checks that an entry's program exists before it expands "%%", so desktops built
    // on it (GNOME, Xfce, MATE, Cinnamon) could never start a program whose path holds a %.
    if (files.executable.find('%') != std::string::npos)
        return Failure{setupText(SetupText::bundlePlaceHoldsPercent, {{"path", files.bundle}})};
    if (request.atLogin == Request::AtLogin::systemd && !systemdCanStart(files.executable))
        return Failure{setupText(SetupText::systemdCannotStartBundle, {{"path", files.executable}})};
    for (const std::string& file : {files.runtimeJson, files.desktopEntry, files.autostartEntry, files.unitWants})
        VERRIN_TRY_VOID(folderCanStand(deletingLastPathComponent(file), FolderRole::writtenFolder));
    return {};
}

}  // namespace verrin::setup
