#include "tests/fake/HeadlessStatusBar.h"

namespace verrin::fake {

void RecordingStatusItem::present(const StatusPresentation& presentation) {
    if (presentation == shown_) return;
    shown_ = presentation;
    history_.push_back({shown_.needsAttention, shown_.paused});
}

std::shared_ptr<StatusItemView> HeadlessStatusBar::show(StatusItemDescription description,
                                                        const StatusPresentation& presentation, ChooseEntry onChoose) {
    items_.push_back(std::make_shared<RecordingStatusItem>(std::move(description), presentation, std::move(onChoose)));
    return items_.back();
}

}  // namespace verrin::fake
