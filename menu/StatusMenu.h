#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Host.h"
#include "platform/StatusBar.h"

namespace verrin {

inline constexpr double iconPointSize = 20.0;

// A menu line: no action, an empty key equivalent, so it shows dimmed.
std::shared_ptr<MenuItem> makeMenuLine(std::string_view title);

// Whether the status line asks the user to act: "needs attention", "needs
// access" or "needs repair".
bool asksForAttention(std::string_view statusLine);

// The tooltip's text under its title: the status line, then the detail line
// when there is one.
std::string toolTipDescription(std::string_view statusLine, std::string_view detailLine);

// The status item: the template icon from the bundle (or the title "MV"), the
// tooltip, and the menu of the two lines, a separator and the commands of
// menu/Commands.h, whose target is `target`. From then on the item's tooltip
// follows the two lines; whether it asks for attention or looks paused is for
// the supervision pass to set.
std::shared_ptr<StatusItem> buildStatusItem(StatusBar& statusBar, const Host& host,
                                            const std::shared_ptr<MenuItem>& status,
                                            const std::shared_ptr<MenuItem>& detail,
                                            const std::weak_ptr<ActionTarget>& target);

}  // namespace verrin
