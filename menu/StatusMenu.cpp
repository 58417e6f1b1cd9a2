#include "menu/StatusMenu.h"

#include <array>
#include <string>

#include "menu/LineTexts.h"
#include "portable/ImageLoader.h"

namespace verrin {
namespace {

struct Command {
    std::string_view title;
    std::string_view action;
};

constexpr std::array<Command, 4> commands{{
    {MenuTexts::restart, "restart"},
    {MenuTexts::pause, "pause"},
    {MenuTexts::permissions, "permissions"},
    {MenuTexts::showFolder, "showFolder"},
}};

void dressButton(StatusItem& item, const Host& host) {
    std::optional<Image> image;
    if (auto path = host.pathForResource("MenuBarTemplate", "png")) image = loadImage(*path);
    StatusButton* button = item.button();
    if (image) {
        image->setSize(iconPointSize, iconPointSize);
        image->setTemplate(true);
        if (button) button->setImage(std::move(*image));
        if (button) button->setImagePosition(ImagePosition::imageOnly);
    } else if (button) {
        button->setTitle(std::string(MenuTexts::fallbackTitle));
    }
    if (button) button->setToolTip(std::string(MenuTexts::toolTip));
}

}  // namespace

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
    for (const auto& command : commands) {
        auto entry = std::make_shared<MenuItem>(std::string(command.title), std::string(command.action), "");
        entry->setTarget(target);
        menu->addItem(std::move(entry));
    }
    item->setMenu(std::move(menu));
    return item;
}

}  // namespace verrin
