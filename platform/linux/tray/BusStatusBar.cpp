#include "platform/linux/tray/BusStatusBar.h"

#include "platform/linux/Guarded.h"
#include "platform/linux/tray/IconPixmap.h"

namespace verrin::linux_platform {

BusStatusItem::BusStatusItem(EventLoop& loop, ItemIdentity identity, StatusItemDescription description,
                             const StatusPresentation& presentation, StatusBar::ChooseEntry onChoose,
                             ReRegistration reRegistration)
    : loop_(loop),
      identity_(std::move(identity)),
      reRegistration_(reRegistration),
      description_(std::move(description)),
      shown_(presentation),
      onChoose_(std::move(onChoose)) {}

// Once only: the description never changes, and the presentation goes out as it is then.
void BusStatusItem::exportToBus(sd_bus* bus, int itemNumber) {
    if (exportTried_ || !bus) return;
    exportTried_ = true;
    bus_ = bus;
    // Either object journals its own failed export. Without a menu object the panel
    // would have nothing to open; no item then either.
    menuObject_ = DbusMenu::create(bus_, loop_, description_.entries, shown_, onChoose_).valueOr(nullptr);
    if (!menuObject_) return;
    item_ = StatusNotifierItem::create(bus_, loop_, identity_, appearance(), itemPresentation(), DbusMenu::objectPath,
                                       itemNumber, reRegistration_)
                .valueOr(nullptr);
    if (!item_) menuObject_.reset();
    if (item_ && activation_) {
        item_->setLaunchActivation(*activation_);
        menuObject_->setLaunchActivation(*activation_);
    }
}

void BusStatusItem::withdraw() {
    item_.reset();
    menuObject_.reset();
    bus_ = nullptr;
}

// What is already shown is neither copied nor sent again.
void BusStatusItem::present(const StatusPresentation& presentation) {
    if (presentation == shown_) return;
    shown_ = presentation;
    if (menuObject_) menuObject_->showLines(shown_);
    if (item_) item_->show(itemPresentation());
}

ItemPresentation BusStatusItem::itemPresentation() const {
    return {toolTipText(shown_), shown_.needsAttention, shown_.paused};
}

ItemAppearance BusStatusItem::appearance() const {
    ItemAppearance look;
    look.toolTip = description_.toolTip;
    look.iconName = description_.runningIconName;
    look.attentionIconName = description_.attentionIconName;
    look.pausedIconName = description_.pausedIconName;
    if (description_.icon) {
        look.icon = pixmapsForImage(*description_.icon);
    } else if (!description_.title.empty()) {
        look.icon = pixmapsForText(description_.title);
        look.label = description_.title;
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

std::shared_ptr<StatusItemView> BusStatusBar::show(StatusItemDescription description,
                                                   const StatusPresentation& presentation, ChooseEntry onChoose) {
    auto item =
        std::make_shared<BusStatusItem>(loop_, identity_, std::move(description), presentation, std::move(onChoose));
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
    // Without it the item is exported all the same; only what follows the watcher's owner is left out.
    auto presence = PanelPresence::create(connection, loop_, journal_);
    if (!presence) journalFailure(journal_, presence.failure());
    panelPresence_ = std::move(presence).valueOr(nullptr);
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
    for (const auto& held : items_)
        if (auto item = held.lock()) item->withdraw();
    items_.clear();
    panelPresence_.reset();
    watcherHosts_.reset();
    if (trayIcon_) trayIcon_->itemWithdrawn();
}

}  // namespace verrin::linux_platform
