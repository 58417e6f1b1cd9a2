#pragma once

#include <memory>

#include "platform/Host.h"
#include "platform/StatusBar.h"

namespace verrin {

inline constexpr double iconPointSize = 20.0;

// A menu line: no action, an empty key equivalent, so it shows dimmed.
std::shared_ptr<MenuItem> makeMenuLine(std::string_view title);

// The status item: the template icon from the bundle (or the title "MV"), the
// tooltip, and the menu of the two lines, a separator and the four commands,
// whose target is `target`.
std::shared_ptr<StatusItem> buildStatusItem(StatusBar& statusBar, const Host& host,
                                            const std::shared_ptr<MenuItem>& status,
                                            const std::shared_ptr<MenuItem>& detail,
                                            const std::weak_ptr<ActionTarget>& target);

}  // namespace verrin
