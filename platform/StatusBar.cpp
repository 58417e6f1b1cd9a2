#include "platform/StatusBar.h"

namespace verrin {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>("", "", "");
    item->separator_ = true;
    return item;
}

void MenuItem::setTitle(std::string_view title) {
    if (title == title_) return;
    title_.assign(title);
    for (const auto& observer : titleObservers_) observer(*this);
}

bool MenuItem::isEnabled() const {
    if (separator_ || action_.empty()) return false;
    auto t = target_.lock();
    return t && t->respondsToAction(action_);
}

void MenuItem::choose() {
    if (separator_ || action_.empty()) return;
    auto t = target_.lock();
    if (t && t->respondsToAction(action_)) t->performAction(action_);
}

StatusItem::StatusItem(double length, bool hasButton) : length_(length) {
    if (hasButton) button_.emplace();
}

void StatusItem::setToolTipDescription(std::string description) {
    if (description == toolTipDescription_) return;
    toolTipDescription_ = std::move(description);
    presentationChanged();
}

void StatusItem::setNeedsAttention(bool needsAttention) {
    if (needsAttention == needsAttention_) return;
    needsAttention_ = needsAttention;
    presentationChanged();
}

void StatusItem::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    presentationChanged();
}

}  // namespace verrin
