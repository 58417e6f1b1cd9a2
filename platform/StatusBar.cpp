#include "platform/StatusBar.h"

namespace verrin {

std::string toolTipText(const StatusPresentation& presentation) {
    std::string text = presentation.statusLine;
    if (!presentation.detailLine.empty()) text.append("\n").append(presentation.detailLine);
    return text;
}

}  // namespace verrin
