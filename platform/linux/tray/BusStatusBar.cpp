#include "platform/linux/tray/BusStatusBar.h"

#include "platform/linux/tray/IconPixmap.h"

namespace verrin::linux_platform {

BusStatusItem::BusStatusItem(double length, EventLoop& loop, ItemIdentity identity, ReRegistration reRegistration)
    : StatusItem(length), loop_(loop), identity_(std::move(identity)), reRegistration_(reRegistration) {}

// Once only: the item, its button and its menu never change after start-up.
void BusStatusItem::exportToBus(sd_bus* bus, int itemNumber) {
    if (exportTried_ || !bus) return;
    exportTried_ = true;
    bus_ = bus;
    if (menu()) menuObject_ = DbusMenu::create(bus_, loop_, menu());
    // Without a menu object the host would have nothing to open; no item then either.
    if (menu() && !menuObject_) return;
    // "/" is the conventional "no menu" for an item that never got one.
    item_ = StatusNotifierItem::create(bus_, loop_, identity_, appearance(), presentation(),
                                       menuObject_ ? DbusMenu::objectPath : "/", itemNumber, reRegistration_);
    if (!item_) menuObject_.reset();
    if (item_ && activation_) {
        item_->setLaunchActivation(*activation_);
        if (menuObject_) menuObject_->setLaunchActivation(*activation_);
    }
}

void BusStatusItem::withdraw() {
    item_.reset();
    menuObject_.reset();
    bus_ = nullptr;
}

void BusStatusItem::presentationChanged() {
    if (item_) item_->show(presentation());
}

// Without a button the item has no tooltip to describe.
ItemPresentation BusStatusItem::presentation() const {
    return {button() ? toolTipDescription() : std::string(), needsAttention(), paused()};
}

ItemAppearance BusStatusItem::appearance() const {
    ItemAppearance look;
    const StatusButton* shown = button();
    if (!shown) return look;
    look.toolTip = shown->toolTip;
    if (shown->image) {
        look.icon = pixmapsForImage(*shown->image);
    } else if (!shown->title.empty()) {
        look.icon = pixmapsForText(shown->title);
        look.label = shown->title;
    }
    look.attentionIcon = withAttentionBadge(look.icon);
    look.pausedIcon = dimmed(look.icon);
    return look;
}

BusStatusBar::BusStatusBar(EventLoop& loop, SessionBus& bus, Journal& journal, ItemIdentity identity,
                           LaunchActivation& activation, TrayIconFallback* trayIcon)
    : loop_(loop),
      bus_(bus),
      journal_(journal),
      identity_(std::move(identity)),
      activation_(activation),
      trayIcon_(trayIcon) {}

std::shared_ptr<BusStatusBar> BusStatusBar::create(EventLoop& loop, SessionBus& bus, Journal& journal,
                                                   ItemIdentity identity, LaunchActivation& activation,
                                                   TrayIconFallback* trayIcon) {
    return std::shared_ptr<BusStatusBar>(
        new BusStatusBar(loop, bus, journal, std::move(identity), activation, trayIcon));
}

std::shared_ptr<StatusItem> BusStatusBar::statusItemWithLength(double length) {
    auto item = std::make_shared<BusStatusItem>(length, loop_, identity_);
    item->setLaunchActivation(activation_);
    items_.push_back(item);
    loop_.async([weak = weak_from_this(), pending = std::weak_ptr<BusStatusItem>(item)] {
        if (auto bar = weak.lock()) bar->exportWhenConnected(pending);
    });
    return item;
}

void BusStatusBar::exportWhenConnected(const std::weak_ptr<BusStatusItem>& item) {
    auto pending = item.lock();
    sd_bus* connection = pending ? bus_.connection() : nullptr;
    if (!connection) return;
    if (!listening_) {
        listening_ = true;
        bus_.addDisconnectListener([weak = weak_from_this()] {
            if (auto bar = weak.lock()) bar->withdrawAll();
        });
    }
    pending->exportToBus(connection, nextItemNumber_++);
    if (panelPresence_) return;
    panelPresence_ = PanelPresence::create(connection, loop_, journal_);
    followWatcherForTrayIcon(connection);
}

// The tray icon reads the item from our unique name, which goes when the launcher does.
void BusStatusBar::followWatcherForTrayIcon(sd_bus* connection) {
    const char* unique = nullptr;
    if (!trayIcon_ || !trayIcon_->possible() || !panelPresence_ || sd_bus_get_unique_name(connection, &unique) < 0)
        return;
    watcherHosts_ = std::make_unique<WatcherHosts>(connection, journal_,
                                                   [this](WatcherState state) { trayIcon_->watcherIs(state); });
    panelPresence_->setOwnerListener([this](std::string_view owner) { watcherHosts_->ownerChanged(owner); });
    trayIcon_->itemExported(unique, StatusNotifierItem::objectPath);
}

void BusStatusBar::withdrawAll() {
    for (const auto& item : items_) item->withdraw();
    panelPresence_.reset();
    watcherHosts_.reset();
    if (trayIcon_) trayIcon_->itemWithdrawn();
}

}  // namespace verrin::linux_platform
