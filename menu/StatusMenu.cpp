#include "menu/StatusMenu.h"

#include <string>

#include "menu/Commands.h"
#include "menu/MenuTexts.h"
#include "platform/posix/Files.h"
#include "portable/ImageLoader.h"

namespace verrin {
namespace {

void dressButton(StatusItem& item, const Host& host) {
    std::optional<Image> image;
    if (auto path = host.pathForResource("MenuBarTemplate", "png"))
        if (auto bytes = readRegularFile(*path)) image = decodePng(*bytes);
    StatusButton* button = item.button();
    if (image) {
        image->setSize(iconPointSize, iconPointSize);
        image->setTemplate(true);
        if (button) button->setImage(std::move(*image));
        if (button) button->setImagePosition(ImagePosition::imageOnly);
    } else if (button) {
        button->setTitle(std::string(menuText(MenuText::fallbackTitle)));
    }
    if (button) button->setToolTip(std::string(menuText(MenuText::toolTip)));
}

// The item's tooltip shows the lines as they are now.
void presentLines(StatusItem& item, const MenuItem& status, const MenuItem& detail) {
    item.setToolTipDescription(toolTipDescription(status.title(), detail.title()));
}

void followLines(const std::shared_ptr<StatusItem>& item, const std::shared_ptr<MenuItem>& status,
                 const std::shared_ptr<MenuItem>& detail) {
    auto follow = [item = std::weak_ptr<StatusItem>(item), status = std::weak_ptr<MenuItem>(status),
                   detail = std::weak_ptr<MenuItem>(detail)](const MenuItem&) {
        auto shown = item.lock();
        auto statusLine = status.lock();
        auto detailLine = detail.lock();
        if (shown && statusLine && detailLine) presentLines(*shown, *statusLine, *detailLine);
    };
    status->addTitleObserver(follow);
    detail->addTitleObserver(follow);
    presentLines(*item, *status, *detail);
}

}  // namespace

bool asksForAttention(std::string_view statusLine) {
    return statusLine == menuText(MenuText::needsAttention) || statusLine == menuText(MenuText::needsAccess) ||
           statusLine == menuText(MenuText::needsRepair);
}

std::string toolTipDescription(std::string_view statusLine, std::string_view detailLine) {
    std::string description(statusLine);
    if (!detailLine.empty()) description.append("\n").append(detailLine);
    return description;
}

std::shared_ptr<MenuItem> makeMenuLine(std::string_view title) {
    return std::make_shared<MenuItem>(std::string(title), "", "");
}

std::shared_ptr<StatusItem> buildStatusItem(StatusBar& statusBar, const Host& host,
                                            const std::shared_ptr<MenuItem>& status,
                                            const std::shared_ptr<MenuItem>& detail,
                                            const std::weak_ptr<ActionTarget>& target) {
    auto item = statusBar.statusItemWithLength(variableStatusItemLength);
    dressButton(*item, host);
    auto menu = std::make_shared<Menu>();
    menu->addItem(status);
    menu->addItem(detail);
    menu->addItem(MenuItem::separatorItem());
    for (const auto& command : commandTable) {
        auto entry = std::make_shared<MenuItem>(std::string(command.title), std::string(command.action), "");
        entry->setTarget(target);
        menu->addItem(std::move(entry));
    }
    item->setMenu(std::move(menu));
    followLines(item, status, detail);
    return item;
}

}  // namespace verrin
