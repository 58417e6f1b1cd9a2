#include "platform/linux/tray/PanelPrograms.h"

#include <algorithm>
#include <climits>

#include <unistd.h>

#include "platform/posix/Files.h"

namespace verrin::linux_platform {
namespace {

// What each panel makes of the tooltip's text, with the releases it was measured
// on (Debian 12 and 13). A program's rows run from its newest release down: the
// first whose `since` the installed version reaches holds, and an unknown version
// counts as the newest. `package` names the Debian package whose version decides.
struct KnownPanel {
    std::string_view program;
    std::string_view package;
    std::string_view since;  // the first version the row holds for; "" for every one
    Markup markup;
    std::string_view measuredOn;
};

constexpr KnownPanel knownPanels[] = {
    // Plasma's tray draws the items; KDE's watcher lives in kded, which owns the name before the
    // shell registers as a StatusNotifierHost (and kded6 even before it can answer).
    {"plasmashell", "", "", Markup::qtRichText, "Plasma 5.27; 6.3 on X11 and on Wayland"},
    {"kded5", "", "", Markup::qtRichText, "Plasma 5.27"},
    {"kded6", "", "", Markup::qtRichText, "Plasma 6.3 on X11 and on Wayland"},
    // xfce's tray plugin runs in the panel's plugin wrapper, which also owns the watcher's name:
    // the executable's name, since its command name is "panel-N-systray" in 4.18 and the
    // wrapper's own in 4.20.
    {"wrapper-2.0", "", "", Markup::pango, "xfce4-panel 4.18, 4.20"},
    // Under /usr/libexec/xapps/sn-watcher/ in Debian 12, /usr/lib/<triplet>/xapps/ in 13.
    {"xapp-sn-watcher", "", "", Markup::pango, "Cinnamon 5.6, 6.4"},
    {"notification-area-applet", "", "", Markup::pango, "MATE panel 1.27"},
    // The launcher's own X11 tray icon, for trays that host no item: GTK draws its tooltip.
    {"messages-verrin-tray", "", "", Markup::pango, "GTK 3.24 on the seven X11 trays"},
    // Markup up to 0.9, plain text from 0.12; 0.10 and 0.11 were not measured.
    {"waybar", "waybar", "0.12", Markup::plain, "waybar 0.12.0"},
    {"waybar", "waybar", "", Markup::pango, "waybar 0.9.17"},
};

// xfce, Cinnamon, MATE and waybar up to 0.9 read Pango markup; Plasma and waybar 0.12 do not.
constexpr Markup mostPanelsRead = Markup::pango;

// Debian version order on the upstream part's leading numbers, which is all the table asks:
// "1:0.12.0-1" reaches "0.12".
bool versionReaches(std::string_view version, std::string_view since) {
    if (const auto colon = version.find(':'); colon != std::string_view::npos) version.remove_prefix(colon + 1);
    auto next = [](std::string_view& text) {
        long number = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            number = std::min(number * 10 + (text.front() - '0'), long{INT_MAX});
            text.remove_prefix(1);
        }
        if (!text.empty() && text.front() == '.') text.remove_prefix(1);
        else text = {};
        return number;
    };
    while (!since.empty()) {
        const long wanted = next(since);
        const long have = next(version);
        if (have != wanted) return have > wanted;
    }
    return true;
}

const KnownPanel* rowFor(const PanelProgram& program) {
    for (const KnownPanel& row : knownPanels)
        if (row.program == program.name &&
            (row.since.empty() || program.version.empty() || versionReaches(program.version, row.since)))
            return &row;
    return nullptr;
}

std::string_view packageDecidingFor(std::string_view program) {
    for (const KnownPanel& row : knownPanels)
        if (row.program == program && !row.package.empty()) return row.package;
    return {};
}

}  // namespace

SpawnRequest packageQuery(const std::string& root, const std::string& package) {
    // Its status and version on the first line, then its files, one a line, each after a space.
    return {.program = "dpkg-query",
            .lookup = ProgramLookup::searchPath,
            .arguments = {"--root=" + root, "--showformat=${db:Status-Status} ${Version}\n${db-fsys:Files}", "--show",
                          "--", package}};
}

std::string packagedVersion(std::string_view queryOutput, std::string_view executable) {
    const std::string_view first = queryOutput.substr(0, queryOutput.find('\n'));
    if (!first.starts_with("installed ")) return {};
    const std::string listed = "\n " + std::string(executable) + "\n";
    if ((std::string(queryOutput) + "\n").find(listed) == std::string::npos) return {};
    return std::string(first.substr(10));
}

std::optional<PanelProcess> processOf(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    PanelProcess found;
    std::string& name = found.program.name;
    const Outcome<std::string> target = linkTarget(process + "/exe");
    std::string_view executable;
    if (target && !target->empty()) {
        executable = *target;
        // A program whose file an upgrade replaced is still the same program.
        if (executable.ends_with(" (deleted)")) executable.remove_suffix(10);
        name = executable.substr(executable.rfind('/') + 1);
    } else {
        auto command = readRegularFile(process + "/comm");
        if (!command) return std::nullopt;
        name = *std::move(command);
        if (!name.empty() && name.back() == '\n') name.pop_back();
    }
    if (const std::string_view package = packageDecidingFor(name); !package.empty() && !executable.empty()) {
        found.package = package;
        found.executable = executable;
        found.root = process + "/root";
    }
    return found;
}

Markup markupForPanels(const std::vector<PanelProgram>& drawers) {
    for (const PanelProgram& program : drawers)
        if (const KnownPanel* row = rowFor(program)) return row->markup;
    return mostPanelsRead;
}

}  // namespace verrin::linux_platform
