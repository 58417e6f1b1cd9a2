/*
 * Answers, with blocking calls on a bus connection of its own, whether a status-notifier watcher
 * runs and whether a given launcher's item is on its list. askSessionPanel looks for the watcher's
 * owner first and asks about the item only if there is one and a launcher was given. Only failing
 * to open the bus is reported as a failure; a later call that fails counts as no owner or an empty
 * list.
 */
#include "platform/PanelQuery.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/Handles.h"
#include "platform/linux/tray/WatcherName.h"

namespace verrin {
namespace {

std::optional<std::string> ownerOf(sd_bus* bus, const std::string& name) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                           nullptr, &reply, "s", name.c_str()) < 0)
        return std::nullopt;
    const char* owner = nullptr;
    std::optional<std::string> found;
    // The text belongs to the reply, so it is copied before the reply is released.
    if (sd_bus_message_read(reply, "s", &owner) > 0) found = owner;
    sd_bus_message_unref(reply);
    return found;
}

std::vector<std::string> registeredItems(sd_bus* bus) {
    std::vector<std::string> items;
    char** names = nullptr;
    if (sd_bus_get_property_strv(bus, linux_platform::watcherName, "/StatusNotifierWatcher",
                                 linux_platform::watcherName, "RegisteredStatusNotifierItems", nullptr, &names) < 0)
        return items;
    for (char** name = names; name && *name; ++name) {
        items.emplace_back(*name);
        // sd-bus hands over the array and each string in it, so both are freed here.
        std::free(*name);
    }
    std::free(static_cast<void*>(names));
    return items;
}

}  // namespace

Outcome<PanelAnswer> askSessionPanel(std::optional<std::int32_t> launcher) {
    sd_bus* raw = nullptr;
    if (const int error = sd_bus_open_user(&raw); error < 0) return Failure{"no session bus answers", -error};
    const linux_platform::BusHandle bus(raw);
    // Two seconds, in microseconds, for each call, so that a watcher that hangs does not hold the
    // caller for the longer default.
    sd_bus_set_method_call_timeout(raw, 2'000'000);
    PanelAnswer answer;
    answer.watcherRuns = ownerOf(raw, linux_platform::watcherName).has_value();
    if (!answer.watcherRuns || !launcher) return answer;
    // An item registers by its bus name or by its unique name with the object path after it.
    const std::string itemName = "org.kde.StatusNotifierItem-" + std::to_string(*launcher) + "-1";
    const auto unique = ownerOf(raw, itemName);
    for (const std::string& item : registeredItems(raw)) {
        // The character after the prefix must end the name: with :1.4 as the unique name, an item
        // starting with :1.42 belongs to another connection.
        const bool byUnique =
            unique && item.rfind(*unique, 0) == 0 &&
            (item.size() == unique->size() || item[unique->size()] == '/' || item[unique->size()] == '@');
        if (byUnique || item.rfind(itemName, 0) == 0) answer.itemRegistered = true;
    }
    return answer;
}

}  // namespace verrin
