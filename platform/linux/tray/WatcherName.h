#pragma once

namespace verrin::linux_platform {

// The panel's status-notifier watcher, and the bus's word whenever its owner changes.
inline constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* watcherOwnerChanges =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

}  // namespace verrin::linux_platform
