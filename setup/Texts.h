#pragma once

#include <map>
#include <string>
#include <string_view>

namespace verrin::setup {

// The texts the setup command writes. Values reaching these functions are
// checked first: UTF-8, no control characters.

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string jsonString(std::string_view text);

// runtime.json: one object of string members, one per line.
std::string runtimeJson(const std::map<std::string, std::string>& configuration);

// One argument of a desktop entry's Exec key, quoted as the freedesktop.org
// Desktop Entry rules require and then escaped as a string value.
std::string desktopExecArgument(std::string_view argument);

// A value of a desktop entry's string key (TryExec): only the string escapes.
std::string desktopStringValue(std::string_view text);

enum class EntryKind { application, autostart };

// The desktop entry that starts the bundle's executable; the autostart kind adds
// the keys session managers read.
std::string desktopEntry(const std::string& applicationId, const std::string& executable, EntryKind kind);

// The executable of a systemd ExecStart line: quoted, with % kept literal.
std::string systemdExecArgument(std::string_view argument);

// The user unit: the installed template with its ExecStart placeholder filled in.
std::string userUnit(std::string_view unitTemplate, const std::string& executable);

}  // namespace verrin::setup
