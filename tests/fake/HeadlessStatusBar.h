#pragma once

#include <memory>
#include <vector>

#include "platform/StatusBar.h"

namespace verrin::fake {

// Keeps the items in memory, where a test can look at them.
class HeadlessStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;
    const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace verrin::fake
