#pragma once

#include "platform/Host.h"
#include "platform/StatusBar.h"

namespace verrin {

inline constexpr double iconPointSize = 20.0;

// The status item: the template icon from the bundle (or the title "MV" when
// it is missing or cannot be read), the tooltip's title, and the commands of
// menu/Commands.h in menu order, so that an entry's position is its row there.
StatusItemDescription statusItemDescription(const Host& host);

}  // namespace verrin
