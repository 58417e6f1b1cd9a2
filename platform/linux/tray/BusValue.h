#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/Journal.h"
#include "platform/linux/Guarded.h"
#include "platform/linux/tray/BusText.h"

namespace verrin::linux_platform {

// How each type of value goes on the bus as a property: its signature follows
// from the type, so no vtable row can serve a value of another type than it
// declares. An object's own kinds of value have their specialisations beside it.
template <typename Value>
struct BusValue;

template <>
struct BusValue<std::string> {
    static constexpr const char* signature = "s";
    static int append(sd_bus_message* reply, const std::string& text) {
        return sd_bus_message_append(reply, "s", validBusText(text).c_str());
    }
};

template <>
struct BusValue<std::int32_t> {
    static constexpr const char* signature = "i";
    static int append(sd_bus_message* reply, std::int32_t number) { return sd_bus_message_append(reply, "i", number); }
};

template <>
struct BusValue<std::uint32_t> {
    static constexpr const char* signature = "u";
    static int append(sd_bus_message* reply, std::uint32_t number) { return sd_bus_message_append(reply, "u", number); }
};

template <>
struct BusValue<bool> {
    static constexpr const char* signature = "b";
    static int append(sd_bus_message* reply, bool flag) { return sd_bus_message_append(reply, "b", flag ? 1 : 0); }
};

template <>
struct BusValue<std::vector<std::string>> {
    static constexpr const char* signature = "as";
    static int append(sd_bus_message* reply, const std::vector<std::string>& texts) {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& text : texts)
            if (r >= 0) r = sd_bus_message_append(reply, "s", validBusText(text).c_str());
        return r >= 0 ? sd_bus_message_close_container(reply) : r;
    }
};

// The type of what `getter`, a const member function of `Object`, gives.
template <typename Object, auto getter>
using BusValueOf = std::remove_cvref_t<std::invoke_result_t<decltype(getter), const Object*>>;

// What `getter` gives of `object`, appended to `reply` as its BusValue; an
// exception it throws is told to `journal` as escaping `where`.
template <typename Object, auto getter>
int appendProperty(Journal& journal, const char* where, const Object& object, sd_bus_message* reply) {
    return callGuarded(journal, where, [&object, reply] {
        return BusValue<BusValueOf<Object, getter>>::append(reply, (object.*getter)());
    });
}

}  // namespace verrin::linux_platform
