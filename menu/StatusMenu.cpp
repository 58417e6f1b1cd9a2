#include "menu/StatusMenu.h"

#include "menu/Commands.h"
#include "menu/MenuTexts.h"
#include "platform/posix/Files.h"
#include "portable/ImageLoader.h"

namespace verrin {

StatusItemDescription statusItemDescription(const Host& host) {
    StatusItemDescription description;
    if (auto path = host.pathForResource("MenuBarTemplate", "png"))
        if (auto bytes = readRegularFile(*path)) description.icon = decodePng(*bytes);
    if (description.icon) {
        description.icon->setSize(iconPointSize, iconPointSize);
        description.icon->setTemplate(true);
    } else {
        description.title = menuText(MenuText::fallbackTitle);
    }
    description.toolTip = menuText(MenuText::toolTip);
    description.runningIconName = menuText(MenuText::running);
    description.attentionIconName = menuText(MenuText::needsAttention);
    description.pausedIconName = menuText(MenuText::paused);
    for (const auto& command : commandTable) description.entries.emplace_back(command.title);
    return description;
}

}  // namespace verrin
