#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/tray/BusText.h"
#include "platform/linux/tray/PackageQuery.h"
#include "platform/linux/tray/PanelPrograms.h"

namespace verrin::linux_platform {

// The markup that the panel drawing the status item reads in a tooltip
// (markupForPanels). Panels disagree, and nothing on the bus says which one draws:
// so, for each owner of the watcher's name, it asks the bus daemon which
// processes own the watcher's name and each org.kde.StatusNotifierHost-* name
// (the panels that registered as StatusNotifierHost, which draw the items where the watcher only keeps
// the list, as KDE's kded does) and looks at their programs, asking the package
// database for the version of one whose markup depends on it. Until it knows, and
// while no watcher is there, it holds the markup that reads right on most panels.
// Its calls and queries are asynchronous and go when it goes.
class PanelMarkup {
public:
    // What /proc tells of a process, or nothing when it cannot be told.
    using ProcessOf = std::function<std::optional<PanelProcess>(pid_t)>;

    // `changed` hears each change of markup, on the turn that learnt it.
    PanelMarkup(sd_bus* bus, EventLoop& loop, std::function<void()> changed, ProcessOf processOf);
    PanelMarkup(const PanelMarkup&) = delete;
    PanelMarkup& operator=(const PanelMarkup&) = delete;

    // The watcher's name now belongs to `owner` (a unique name; "" for nobody): learn again.
    void watcherChanged(std::string_view owner);
    Markup markup() const { return markup_; }

private:
    void askNextOwner();
    void found(PanelProcess process);
    void learnt();

    static int onNames(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onProcess(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    sd_bus* bus_;
    EventLoop& loop_;
    const std::function<void()> changed_;
    const ProcessOf processOf_;
    Markup markup_;
    std::string watcher_;
    // The names still to ask about, the registered StatusNotifierHost names first, and the
    // programs found so far, in that order.
    std::vector<std::string> toAsk_;
    std::vector<PanelProgram> drawers_;
    BusSlotHandle query_;
    std::unique_ptr<PackageQuery> packageQuery_;
};

}  // namespace verrin::linux_platform
