#include "setup/Checks.h"

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/Plan.h"
#include "setup/Texts.h"

namespace verrin::setup {

Outcome<void> setUpPossible(const Request& request, const Outcome<std::string>& source, const UserFiles& files) {
    if (!source || !isDirectory(*source) || !fileExists(appendingPathComponent(*source, executableInBundle)))
        return Failure{"no template bundle at " + (source ? *source : "bin/../lib/messages-verrin") +
                       ": is Messages Verrin installed?"};
    if (!configurable(files.executable))
        return Failure{"the bundle's place " + files.bundle +
                       " is not UTF-8 text without control characters: set XDG_DATA_HOME to another folder"};
    // GLib checks that an entry's program exists before it expands "%%", so desktops built
    // on it (GNOME, Xfce, MATE, Cinnamon) could never start a program whose path holds a %.
    if (files.executable.find('%') != std::string::npos)
        return Failure{"the bundle's place " + files.bundle +
                       " holds a %, which desktops cannot start: set XDG_DATA_HOME to another folder"};
    if (request.atLogin == Request::AtLogin::systemd && !systemdCanStart(files.executable))
        return Failure{"--systemd: systemd cannot start a program whose path holds a quote or a backslash: " +
                       files.executable + " (use --autostart, or set XDG_DATA_HOME to another folder)"};
    for (const std::string& file : {files.runtimeJson, files.desktopEntry, files.autostartEntry, files.unitWants}) {
        const std::string folder = deletingLastPathComponent(file);
        if (auto stands = folderCanStand(folder); !stands)
            return Failure{folder + " " + stands.failure().what, stands.failure().error};
    }
    return {};
}

}  // namespace verrin::setup
