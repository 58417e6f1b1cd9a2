#pragma once

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Outcome.h"
#include "platform/StatusBar.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/LaunchActivation.h"

namespace verrin::linux_platform {

// The status item's menu as com.canonical.dbusmenu at /MenuBar
// (platform/linux/tray/dbus/com.canonical.dbusmenu.xml): the status line and
// the detail line (ids 1 and 2, `enabled` false), a separator (3, type
// "separator"), then the entries (4 on) in menu order.
//
// The root has id 0; the layout never changes after export, so the revision is
// constant and LayoutUpdated is never sent. Labels double every "_", which the
// protocol otherwise takes as an access-key mark. Both call styles of the
// panels are served: Event / AboutToShow and, for clients that see Version 3,
// EventGroup / AboutToShowGroup.
//
// A "clicked" event on an entry is answered at once and the entry is chosen on
// the next turn of the loop, so a command never runs inside the bus's
// dispatch. Changes of the lines are gathered and announced in one
// ItemsPropertiesUpdated per loop turn, for the lines whose label differs from
// what was last announced; nothing is sent while nothing changes. The time a
// "clicked" event carries goes to the launch activation before the entry is
// chosen.
class DbusMenu : public std::enable_shared_from_this<DbusMenu> {
public:
    static constexpr const char* objectPath = "/MenuBar";

    // Why not, when the object cannot be exported; that is told to the journal
    // here, once. `onChoose` hears the position in `entries` of each entry
    // clicked.
    static Outcome<std::shared_ptr<DbusMenu>> create(sd_bus* bus, EventLoop& loop, std::vector<std::string> entries,
                                                     const StatusPresentation& lines, StatusBar::ChooseEntry onChoose);
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Hears the time of every click on an entry from now on; it must outlive the menu.
    void setLaunchActivation(LaunchActivation& activation) { activation_ = &activation; }
    // The presentation's two lines; equal ones change nothing and copy nothing.
    void showLines(const StatusPresentation& lines);

    // The label as the protocol wants it: "_" doubled, and valid for the bus.
    static std::string escapeLabel(const std::string& title);

    // One entry property: a string ("s") or a boolean ("b").
    struct Property {
        const char* name;
        std::variant<std::string, bool> value;
    };

private:
    DbusMenu(sd_bus* bus, EventLoop& loop, std::vector<std::string> entries, const StatusPresentation& lines,
             StatusBar::ChooseEntry onChoose);
    Outcome<void> start();
    void showLine(int id, const std::string& line);
    void announceChanges();

    bool exists(int id) const;
    std::vector<Property> propertiesOf(int id) const;
    int appendProperties(sd_bus_message* reply, int id, const std::vector<std::string>& names) const;
    int appendNode(sd_bus_message* reply, int id, int depth, const std::vector<std::string>& names) const;
    int click(int id, const char* eventId, std::uint32_t timestamp);

    int getLayout(sd_bus_message* call, sd_bus_error* error);
    int getGroupProperties(sd_bus_message* call);
    int getProperty(sd_bus_message* call, sd_bus_error* error);
    int event(sd_bus_message* call, sd_bus_error* error);
    int eventGroup(sd_bus_message* call);
    int aboutToShow(sd_bus_message* call, sd_bus_error* error);
    int aboutToShowGroup(sd_bus_message* call);

    template <int (DbusMenu::*Method)(sd_bus_message*, sd_bus_error*)>
    static int trampoline(sd_bus_message* call, void* userdata, sd_bus_error* error);
    template <int (DbusMenu::*Method)(sd_bus_message*)>
    static int plainTrampoline(sd_bus_message* call, void* userdata, sd_bus_error* error);
    // The properties' getters, one each, named after the property.
    std::uint32_t version() const;
    std::string textDirection() const;
    std::string status() const;
    std::vector<std::string> iconThemePath() const;
    // A row of the vtable: the property `name`, served by `getter`, with the signature of its type.
    template <auto getter>
    static constexpr sd_bus_vtable property(const char* name);
    template <auto getter>
    static int serve(sd_bus* bus, const char* path, const char* interface, const char* property, sd_bus_message* reply,
                     void* userdata, sd_bus_error* error);
    static const sd_bus_vtable vtable_[];

    sd_bus* bus_;
    EventLoop& loop_;
    // The title of each id but the root's, by id - 1: the two lines, the separator's (empty), the entries.
    std::vector<std::string> titles_;
    const StatusBar::ChooseEntry onChoose_;
    LaunchActivation* activation_ = nullptr;
    // The label each line last had on the bus, by id - 1, and whether it may have changed since.
    std::array<std::string, 2> announced_;
    std::array<bool, 2> changed_{};
    NextTurnCall announcement_;
    BusSlotHandle object_;
    BusSlotHandle getAllGuard_;
};

}  // namespace verrin::linux_platform
