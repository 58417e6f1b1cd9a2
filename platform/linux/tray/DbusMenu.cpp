#include "platform/linux/tray/DbusMenu.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "platform/linux/tray/BusText.h"
#include "platform/linux/tray/BusValue.h"
#include "platform/linux/Guarded.h"
#include "platform/linux/SessionBus.h"

namespace verrin::linux_platform {
namespace {

constexpr const char* menuInterface = "com.canonical.dbusmenu";
constexpr int statusLineId = 1;
constexpr int detailLineId = 2;
constexpr int separatorId = 3;
constexpr int firstEntryId = 4;
// The layout is built once and never changes.
constexpr std::uint32_t layoutRevision = 1;

using Property = DbusMenu::Property;

bool wanted(const char* name, const std::vector<std::string>& names) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

int appendValue(sd_bus_message* message, const Property& property) {
    if (const bool* flag = std::get_if<bool>(&property.value)) return sd_bus_message_append(message, "v", "b", *flag);
    return sd_bus_message_append(message, "v", "s", std::get<std::string>(property.value).c_str());
}

int appendProperty(sd_bus_message* message, const Property& property) {
    int r = sd_bus_message_open_container(message, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(message, "s", property.name);
    if (r >= 0) r = appendValue(message, property);
    return r >= 0 ? sd_bus_message_close_container(message) : r;
}

int readStrings(sd_bus_message* message, std::vector<std::string>& strings) {
    int r = sd_bus_message_enter_container(message, 'a', "s");
    const char* text = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(message, "s", &text)) > 0) strings.emplace_back(text);
    return r >= 0 ? sd_bus_message_exit_container(message) : r;
}

int readIds(sd_bus_message* message, std::vector<std::int32_t>& ids) {
    int r = sd_bus_message_enter_container(message, 'a', "i");
    std::int32_t id = 0;
    while (r >= 0 && (r = sd_bus_message_read(message, "i", &id)) > 0) ids.push_back(id);
    return r >= 0 ? sd_bus_message_exit_container(message) : r;
}

int appendIds(sd_bus_message* message, const std::vector<std::int32_t>& ids) {
    return sd_bus_message_append_array(message, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
}

int unknownEntry(sd_bus_error* error, std::int32_t id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu entry with id %d", static_cast<int>(id));
}

BusMessageHandle newReply(sd_bus_message* call, int& r) {
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    return BusMessageHandle(reply);
}

int send(int r, const BusMessageHandle& reply) { return r >= 0 ? sd_bus_send(nullptr, reply.get(), nullptr) : r; }

}  // namespace

template <int (DbusMenu::*Method)(sd_bus_message*, sd_bus_error*)>
int DbusMenu::trampoline(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* menu = static_cast<DbusMenu*>(userdata);
    return callGuarded(menu->loop_.journal(), "a call on the menu", [&] { return (menu->*Method)(call, error); });
}

template <int (DbusMenu::*Method)(sd_bus_message*)>
int DbusMenu::plainTrampoline(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* menu = static_cast<DbusMenu*>(userdata);
    return callGuarded(menu->loop_.journal(), "a call on the menu", [&] { return (menu->*Method)(call); });
}

template <auto getter>
int DbusMenu::serve(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                    sd_bus_error*) {
    const auto& menu = *static_cast<const DbusMenu*>(userdata);
    return appendProperty<DbusMenu, getter>(menu.loop_.journal(), "a menu property", menu, reply);
}

// Every property of the menu object is constant.
template <auto getter>
constexpr sd_bus_vtable DbusMenu::property(const char* name) {
    return SD_BUS_PROPERTY(name, (BusValue<BusValueOf<DbusMenu, getter>>::signature), &DbusMenu::serve<getter>, 0,
                           SD_BUS_VTABLE_PROPERTY_CONST);
}

// The menu object's properties, one row each; platform/linux/tray/dbus/com.canonical.dbusmenu.xml
// documents them.
const sd_bus_vtable DbusMenu::vtable_[] = {
    SD_BUS_VTABLE_START(0),
    property<&DbusMenu::version>("Version"),
    property<&DbusMenu::textDirection>("TextDirection"),
    property<&DbusMenu::status>("Status"),
    property<&DbusMenu::iconThemePath>("IconThemePath"),
    SD_BUS_METHOD_WITH_NAMES("GetLayout", "iias",
                             SD_BUS_PARAM(parentId) SD_BUS_PARAM(recursionDepth) SD_BUS_PARAM(propertyNames),
                             "u(ia{sv}av)", SD_BUS_PARAM(revision) SD_BUS_PARAM(layout),
                             &DbusMenu::trampoline<&DbusMenu::getLayout>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("GetGroupProperties", "aias", SD_BUS_PARAM(ids) SD_BUS_PARAM(propertyNames), "a(ia{sv})",
                             SD_BUS_PARAM(properties), &DbusMenu::plainTrampoline<&DbusMenu::getGroupProperties>,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("GetProperty", "is", SD_BUS_PARAM(id) SD_BUS_PARAM(name), "v", SD_BUS_PARAM(value),
                             &DbusMenu::trampoline<&DbusMenu::getProperty>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Event", "isvu",
                             SD_BUS_PARAM(id) SD_BUS_PARAM(eventId) SD_BUS_PARAM(data) SD_BUS_PARAM(timestamp), "", "",
                             &DbusMenu::trampoline<&DbusMenu::event>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("EventGroup", "a(isvu)", SD_BUS_PARAM(events), "ai", SD_BUS_PARAM(idErrors),
                             &DbusMenu::plainTrampoline<&DbusMenu::eventGroup>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("AboutToShow", "i", SD_BUS_PARAM(id), "b", SD_BUS_PARAM(needUpdate),
                             &DbusMenu::trampoline<&DbusMenu::aboutToShow>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("AboutToShowGroup", "ai", SD_BUS_PARAM(ids), "aiai",
                             SD_BUS_PARAM(updatesNeeded) SD_BUS_PARAM(idErrors),
                             &DbusMenu::plainTrampoline<&DbusMenu::aboutToShowGroup>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_NAMES("ItemsPropertiesUpdated", "a(ia{sv})a(ias)",
                             SD_BUS_PARAM(updatedProps) SD_BUS_PARAM(removedProps), 0),
    SD_BUS_SIGNAL_WITH_NAMES("LayoutUpdated", "ui", SD_BUS_PARAM(revision) SD_BUS_PARAM(parent), 0),
    SD_BUS_SIGNAL_WITH_NAMES("ItemActivationRequested", "iu", SD_BUS_PARAM(id) SD_BUS_PARAM(timestamp), 0),
    SD_BUS_VTABLE_END,
};

DbusMenu::DbusMenu(sd_bus* bus, EventLoop& loop, std::vector<std::string> entries, const StatusPresentation& lines,
                   StatusBar::ChooseEntry onChoose)
    : bus_(bus),
      loop_(loop),
      titles_{lines.statusLine, lines.detailLine, std::string()},
      onChoose_(std::move(onChoose)),
      announced_{escapeLabel(lines.statusLine), escapeLabel(lines.detailLine)},
      announcement_(loop, [this] { announceChanges(); }) {
    for (std::string& entry : entries) titles_.push_back(std::move(entry));
}

Outcome<std::shared_ptr<DbusMenu>> DbusMenu::create(sd_bus* bus, EventLoop& loop, std::vector<std::string> entries,
                                                    const StatusPresentation& lines, StatusBar::ChooseEntry onChoose) {
    std::shared_ptr<DbusMenu> exported(new DbusMenu(bus, loop, std::move(entries), lines, std::move(onChoose)));
    if (auto started = exported->start(); !started) {
        journalFailure(loop.journal(), started.failure());
        return started.failure();
    }
    return exported;
}

Outcome<void> DbusMenu::start() {
    sd_bus_slot* slot = nullptr;
    if (const int r = sd_bus_add_object_vtable(bus_, &slot, objectPath, menuInterface, vtable_, this); r < 0)
        return Failure{std::string("cannot export the menu at ") + objectPath, -r};
    object_.reset(slot);
    return guardGetAll(bus_, getAllGuard_, objectPath, menuInterface);
}

void DbusMenu::showLines(const StatusPresentation& lines) {
    showLine(statusLineId, lines.statusLine);
    showLine(detailLineId, lines.detailLine);
}

void DbusMenu::showLine(int id, const std::string& line) {
    std::string& title = titles_[static_cast<std::size_t>(id - 1)];
    if (line == title) return;
    title = line;
    changed_[static_cast<std::size_t>(id - 1)] = true;
    announcement_.request();
}

std::string DbusMenu::escapeLabel(const std::string& title) {
    const std::string valid = validBusText(title);
    std::string label;
    label.reserve(valid.size());
    for (char c : valid) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

void DbusMenu::announceChanges() {
    std::vector<int> ids;
    for (int id : {statusLineId, detailLineId}) {
        const auto line = static_cast<std::size_t>(id - 1);
        if (!std::exchange(changed_[line], false)) continue;
        std::string label = escapeLabel(titles_[line]);
        if (label == announced_[line]) continue;
        announced_[line] = std::move(label);
        ids.push_back(id);
    }
    if (ids.empty()) return;

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus_, &raw, objectPath, menuInterface, "ItemsPropertiesUpdated") < 0) return;
    BusMessageHandle signal(raw);
    int r = sd_bus_message_open_container(raw, 'a', "(ia{sv})");
    for (int id : ids) {
        if (r >= 0) r = sd_bus_message_open_container(raw, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(raw, "i", id);
        if (r >= 0) r = appendProperties(raw, id, {"label"});
        if (r >= 0) r = sd_bus_message_close_container(raw);
    }
    if (r >= 0) r = sd_bus_message_close_container(raw);
    if (r >= 0) r = sd_bus_message_append(raw, "a(ias)", 0);
    if (r >= 0) sd_bus_send(bus_, raw, nullptr);
}

bool DbusMenu::exists(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= titles_.size(); }

// Only what differs from the protocol's defaults is sent.
std::vector<Property> DbusMenu::propertiesOf(int id) const {
    if (id == 0) return {{"children-display", std::string("submenu")}};
    if (id == separatorId) return {{"type", std::string("separator")}};
    std::vector<Property> properties{{"label", escapeLabel(titles_[static_cast<std::size_t>(id - 1)])}};
    // The lines tell; they do nothing when chosen.
    if (id < firstEntryId) properties.push_back({"enabled", false});
    return properties;
}

int DbusMenu::appendProperties(sd_bus_message* reply, int id, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    for (const Property& property : propertiesOf(id))
        if (r >= 0 && wanted(property.name, names)) r = appendProperty(reply, property);
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

// Each child is a variant holding another (ia{sv}av); a depth of -1 means all levels.
int DbusMenu::appendNode(sd_bus_message* reply, int id, int depth, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = appendProperties(reply, id, names);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    const int children = id == 0 && depth != 0 ? static_cast<int>(titles_.size()) : 0;
    for (int child = 1; child <= children && r >= 0; ++child) {
        r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (r >= 0) r = appendNode(reply, child, depth - 1, names);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r >= 0 ? sd_bus_message_close_container(reply) : r;
}

int DbusMenu::click(int id, const char* eventId, std::uint32_t timestamp) {
    if (std::string_view(eventId) != "clicked" || id == 0) return 0;
    if (activation_) activation_->menuClicked(timestamp);
    if (id < firstEntryId) return 0;
    // The reply goes out first; the command runs on the next turn of the loop.
    loop_.async([weak = weak_from_this(), entry = static_cast<std::size_t>(id - firstEntryId)] {
        if (auto self = weak.lock()) self->onChoose_(entry);
    });
    return 0;
}

int DbusMenu::getLayout(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t parent = 0, depth = 0;
    std::vector<std::string> names;
    int r = sd_bus_message_read(call, "ii", &parent, &depth);
    if (r >= 0) r = readStrings(call, names);
    if (r < 0) return r;
    if (!exists(parent)) return unknownEntry(error, parent);
    BusMessageHandle reply = newReply(call, r);
    if (r >= 0) r = sd_bus_message_append(reply.get(), "u", layoutRevision);
    if (r >= 0) r = appendNode(reply.get(), parent, depth, names);
    return send(r, reply);
}

int DbusMenu::getGroupProperties(sd_bus_message* call) {
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
    int r = readIds(call, ids);
    if (r >= 0) r = readStrings(call, names);
    if (r < 0) return r;
    if (ids.empty())
        for (int id = 0; exists(id); ++id) ids.push_back(id);
    BusMessageHandle reply = newReply(call, r);
    if (r >= 0) r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
    // Each entry at most once: a request that repeats an id must not make a
    // reply too large for the bus, which would cost us the connection.
    std::set<std::int32_t> answered;
    for (std::int32_t id : ids) {
        if (r < 0 || !exists(id) || !answered.insert(id).second) continue;
        r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(reply.get(), "i", id);
        if (r >= 0) r = appendProperties(reply.get(), id, names);
        if (r >= 0) r = sd_bus_message_close_container(reply.get());
    }
    if (r >= 0) r = sd_bus_message_close_container(reply.get());
    return send(r, reply);
}

int DbusMenu::getProperty(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &name);
    if (r < 0) return r;
    if (!exists(id)) return unknownEntry(error, id);
    const std::vector<Property> properties = propertiesOf(id);
    auto found = std::find_if(properties.begin(), properties.end(),
                              [name](const Property& property) { return std::string_view(property.name) == name; });
    if (found == properties.end())
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Menu entry %d has no %s", static_cast<int>(id),
                                 name);
    BusMessageHandle reply = newReply(call, r);
    if (r >= 0) r = appendValue(reply.get(), *found);
    return send(r, reply);
}

int DbusMenu::event(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t id = 0;
    const char* eventId = nullptr;
    std::uint32_t timestamp = 0;
    int r = sd_bus_message_read(call, "is", &id, &eventId);
    if (r >= 0) r = sd_bus_message_skip(call, "v");
    if (r >= 0) r = sd_bus_message_read(call, "u", &timestamp);
    if (r < 0) return r;
    if (!exists(id)) return unknownEntry(error, id);
    click(id, eventId, timestamp);
    return sd_bus_reply_method_return(call, "");
}

int DbusMenu::eventGroup(sd_bus_message* call) {
    std::vector<std::int32_t> unknown;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char* eventId = nullptr;
        std::uint32_t timestamp = 0;
        r = sd_bus_message_read(call, "is", &id, &eventId);
        if (r >= 0) r = sd_bus_message_skip(call, "v");
        if (r >= 0) r = sd_bus_message_read(call, "u", &timestamp);
        if (r >= 0) r = sd_bus_message_exit_container(call);
        if (r < 0) break;
        if (exists(id)) click(id, eventId, timestamp);
        else unknown.push_back(id);
    }
    if (r >= 0) r = sd_bus_message_exit_container(call);
    if (r < 0) return r;
    BusMessageHandle reply = newReply(call, r);
    if (r >= 0) r = appendIds(reply.get(), unknown);
    return send(r, reply);
}

int DbusMenu::aboutToShow(sd_bus_message* call, sd_bus_error* error) {
    std::int32_t id = 0;
    int r = sd_bus_message_read(call, "i", &id);
    if (r < 0) return r;
    if (!exists(id)) return unknownEntry(error, id);
    return sd_bus_reply_method_return(call, "b", 0);
}

int DbusMenu::aboutToShowGroup(sd_bus_message* call) {
    std::vector<std::int32_t> ids, unknown;
    int r = readIds(call, ids);
    if (r < 0) return r;
    for (std::int32_t id : ids)
        if (!exists(id)) unknown.push_back(id);
    BusMessageHandle reply = newReply(call, r);
    if (r >= 0) r = appendIds(reply.get(), {});
    if (r >= 0) r = appendIds(reply.get(), unknown);
    return send(r, reply);
}

std::uint32_t DbusMenu::version() const { return 3; }
std::string DbusMenu::textDirection() const { return "ltr"; }
std::string DbusMenu::status() const { return "normal"; }
// No icons, so no folder of them.
std::vector<std::string> DbusMenu::iconThemePath() const { return {}; }

}  // namespace verrin::linux_platform
