#pragma once

#include <memory>
#include <vector>

#include "platform/Journal.h"
#include "platform/StatusBar.h"
#include "platform/linux/tray/DbusMenu.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/LaunchActivation.h"
#include "platform/linux/tray/PanelPresence.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/TrayIconFallback.h"
#include "platform/linux/tray/WatcherHosts.h"

namespace verrin::linux_platform {

// A status item that a panel shows through the session bus: a
// StatusNotifierItem whose menu is a dbusmenu. The description's icon or title
// becomes the icon (and, badged or dimmed, the attention and paused icons);
// each presentation becomes the menu's two lines, the tooltip's text, the
// attention and the pause. It is exported once, when the bus is there; until
// then, and for good without a bus or once the bus has gone, it keeps what it
// shows in memory. Its objects have fixed paths, so a connection carries one
// exported item; a second one stays in memory only.
class BusStatusItem final : public StatusItemView {
public:
    BusStatusItem(EventLoop& loop, ItemIdentity identity, StatusItemDescription description,
                  const StatusPresentation& presentation, StatusBar::ChooseEntry onChoose,
                  ReRegistration reRegistration = {});

    // What the panel says of the user's clicks goes there once the item is exported; it must outlive the item.
    void setLaunchActivation(LaunchActivation& activation) { activation_ = &activation; }
    // `itemNumber` is the <n> of the item's bus name.
    void exportToBus(sd_bus* bus, int itemNumber);
    void withdraw();

    void present(const StatusPresentation& presentation) override;

private:
    ItemAppearance appearance() const;
    ItemPresentation itemPresentation() const;

    EventLoop& loop_;
    sd_bus* bus_ = nullptr;
    const ItemIdentity identity_;
    const ReRegistration reRegistration_;
    const StatusItemDescription description_;
    StatusPresentation shown_;
    const StatusBar::ChooseEntry onChoose_;
    LaunchActivation* activation_ = nullptr;
    bool exportTried_ = false;
    std::shared_ptr<DbusMenu> menuObject_;
    std::shared_ptr<StatusNotifierItem> item_;
};

// The status bar of a Linux desktop. It asks the session bus for a connection
// on the loop turn after the first item is shown, so a launcher that shows none
// never connects, and connecting does not delay the start-up that follows;
// with no bus its items stay in memory only. Once an item is exported it
// tells the journal when no panel is there to show it (PanelPresence), and
// tells `trayIcon`, when there is one, what the watcher says of its hosts. Its
// items hand the panel's activation tokens and click times to `activation`.
class BusStatusBar final : public StatusBar, public std::enable_shared_from_this<BusStatusBar> {
public:
    static std::shared_ptr<BusStatusBar> create(EventLoop& loop, SessionBus& bus, Journal& journal,
                                                ItemIdentity identity, LaunchActivation& activation,
                                                TrayIconFallback* trayIcon = nullptr);

    std::shared_ptr<StatusItemView> show(StatusItemDescription description, const StatusPresentation& presentation,
                                         ChooseEntry onChoose) override;

private:
    BusStatusBar(EventLoop& loop, SessionBus& bus, Journal& journal, ItemIdentity identity,
                 LaunchActivation& activation, TrayIconFallback* trayIcon);
    void exportWhenConnected(const std::weak_ptr<BusStatusItem>& item);
    void withdrawAll();
    void followWatcherForTrayIcon(sd_bus* connection);

    EventLoop& loop_;
    SessionBus& bus_;
    Journal& journal_;
    const ItemIdentity identity_;
    LaunchActivation& activation_;
    TrayIconFallback* const trayIcon_;
    std::unique_ptr<WatcherHosts> watcherHosts_;
    bool listening_ = false;
    std::unique_ptr<PanelPresence> panelPresence_;
    // The <n> of the next exported item's bus name, counted per process.
    int nextItemNumber_ = 1;
    // Held by their owners; an item let go is withdrawn with its objects.
    std::vector<std::weak_ptr<BusStatusItem>> items_;
};

}  // namespace verrin::linux_platform
