#include "tests/fake/HeadlessStatusBar.h"

namespace verrin::fake {

std::shared_ptr<StatusItem> HeadlessStatusBar::statusItemWithLength(double length) {
    items_.push_back(std::make_shared<RecordingStatusItem>(length));
    return items_.back();
}

}  // namespace verrin::fake
