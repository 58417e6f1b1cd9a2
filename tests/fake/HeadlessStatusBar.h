#pragma once

#include <memory>
#include <vector>

#include "platform/StatusBar.h"

namespace verrin::fake {

// An item that keeps what it was shown with and remembers each presentation
// that changed something, so a test can ask whether it ever asked for
// attention, not only whether it does now.
class RecordingStatusItem final : public StatusItemView {
public:
    struct Shown {
        bool needsAttention;
        bool paused;
    };
    RecordingStatusItem(StatusItemDescription description, const StatusPresentation& presentation,
                        StatusBar::ChooseEntry onChoose)
        : description_(std::move(description)), shown_(presentation), onChoose_(std::move(onChoose)) {}

    void present(const StatusPresentation& presentation) override;
    // As a panel does when the user chooses the entry at `entry`, here within the call.
    void choose(std::size_t entry) const { onChoose_(entry); }

    const StatusItemDescription& description() const { return description_; }
    const StatusPresentation& shown() const { return shown_; }
    const std::vector<Shown>& history() const { return history_; }

private:
    const StatusItemDescription description_;
    StatusPresentation shown_;
    const StatusBar::ChooseEntry onChoose_;
    std::vector<Shown> history_;
};

// Keeps the items in memory, where a test can look at them.
class HeadlessStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItemView> show(StatusItemDescription description, const StatusPresentation& presentation,
                                         ChooseEntry onChoose) override;
    const std::vector<std::shared_ptr<RecordingStatusItem>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<RecordingStatusItem>> items_;
};

}  // namespace verrin::fake
