#pragma once

#include <memory>
#include <vector>

#include "platform/StatusBar.h"

namespace verrin::fake {

// An item that remembers what it showed after each change, so a test can ask
// whether it ever asked for attention, not only whether it does now.
class RecordingStatusItem final : public StatusItem {
public:
    struct Shown {
        bool needsAttention;
        bool paused;
    };
    using StatusItem::StatusItem;
    const std::vector<Shown>& history() const { return history_; }

protected:
    void presentationChanged() override { history_.push_back({needsAttention(), paused()}); }

private:
    std::vector<Shown> history_;
};

// Keeps the items in memory, where a test can look at them.
class HeadlessStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;
    const std::vector<std::shared_ptr<RecordingStatusItem>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<RecordingStatusItem>> items_;
};

}  // namespace verrin::fake
