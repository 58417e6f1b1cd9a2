#include "setup/Texts.h"

#include <cstdio>

namespace verrin::setup {

std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string runtimeJson(const std::map<std::string, std::string>& configuration) {
    std::string text = "{";
    const char* separator = "\n";
    for (const auto& [key, value] : configuration) {
        text += separator;
        text += "  " + jsonString(key) + ": " + jsonString(value);
        separator = ",\n";
    }
    return text + "\n}\n";
}

std::string desktopStringValue(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') escaped += "\\\\";
        else escaped += c;
    }
    return escaped;
}

std::string desktopExecArgument(std::string_view argument) {
    // Inside double quotes the characters " ` $ \ take a backslash; % starts a
    // field code, so a literal one is doubled.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The key's value is a string: its own escape rule applies on top, so a
    // backslash of the quoting above is written twice.
    return desktopStringValue(quoted);
}

std::string desktopEntry(const std::string& applicationId, const std::string& executable, EntryKind kind) {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Messages Verrin\n"
        "GenericName=Worker Launcher\n"
        "Comment=Keeps the messages worker running and shows how it is doing in the panel\n"
        "Exec=" +
        desktopExecArgument(executable) +
        "\n"
        "TryExec=" +
        desktopStringValue(executable) +
        "\n"
        "Icon=" +
        applicationId +
        "\n"
        "Terminal=false\n"
        "StartupNotify=false\n"
        "Categories=Utility;\n"
        "Keywords=tray;status;worker;\n";
    if (kind != EntryKind::application) {
        // The launcher registers with the panel whenever the panel appears, so a
        // late panel still gets the item; the delay only spares a busy login.
        entry +=
            "X-GNOME-Autostart-enabled=true\n"
            "X-GNOME-Autostart-Delay=3\n"
            "X-KDE-autostart-after=panel\n"
            "X-MATE-Autostart-Delay=3\n";
    }
    if (kind == EntryKind::autostartBesideUnit) {
        // systemd's unit for an entry would give the launcher 5 s to stop and signal the
        // worker itself; the user unit gives it the time its worker needs.
        entry +=
            "X-systemd-skip=true\n"
            "X-GNOME-HiddenUnderSystemd=true\n";
    }
    return entry;
}

bool systemdCanStart(std::string_view executable) {
    return executable.find_first_of("\"'\\") == std::string_view::npos;
}

std::string systemdExecArgument(std::string_view argument) {
    // systemd expands %-sequences in the executable's path, but no variables.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string systemdPathValue(std::string_view path) {
    std::string value;
    for (const char c : path) {
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

std::string userUnit(std::string_view unitTemplate, const std::string& executable) {
    std::string unit(unitTemplate);
    const auto fill = [&unit](std::string_view placeholder, const std::string& value) {
        for (auto at = unit.find(placeholder); at != std::string::npos; at = unit.find(placeholder, at + value.size()))
            unit.replace(at, placeholder.size(), value);
    };
    fill("@EXEC_START@", systemdExecArgument(executable));
    fill("@EXEC_PATH@", systemdPathValue(executable));
    return unit;
}

}  // namespace verrin::setup
