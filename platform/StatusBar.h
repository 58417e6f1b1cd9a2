#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable/Image.h"

namespace verrin {

// The receiver of a menu item's action, named as a selector ("restart"...).
class ActionTarget {
public:
    virtual ~ActionTarget() = default;
    virtual bool respondsToAction(std::string_view action) const = 0;
    virtual void performAction(std::string_view action) = 0;
};

class MenuItem {
public:
    // An empty action means the item has none and cannot be chosen.
    MenuItem(std::string title, std::string action, std::string keyEquivalent);
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return title_; }
    // A title equal to the current one changes nothing and copies nothing.
    void setTitle(std::string_view title);
    const std::string& action() const { return action_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    bool isSeparator() const { return separator_; }

    void setTarget(std::weak_ptr<ActionTarget> target) { target_ = std::move(target); }
    std::shared_ptr<ActionTarget> target() const { return target_.lock(); }

    // Automatic enabling: an item is enabled when it has an action that its
    // live target answers.
    bool isEnabled() const;
    // Performs the action when the item is enabled; otherwise nothing.
    void choose();

    // Everyone who shows the item (the menu's presenter, the status item's
    // tooltip) hears of every title change that alters the text, in the order
    // they asked. An observer that outlives what it shows must hold that weakly.
    void addTitleObserver(std::function<void(const MenuItem&)> observer) {
        titleObservers_.push_back(std::move(observer));
    }

private:
    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    bool separator_ = false;
    std::weak_ptr<ActionTarget> target_;
    std::vector<std::function<void(const MenuItem&)>> titleObservers_;
};

class Menu {
public:
    void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<MenuItem>> items_;
};

enum class ImagePosition { noImage = 0, imageOnly = 1 };

struct StatusButton {
    std::optional<Image> image;
    ImagePosition imagePosition = ImagePosition::noImage;
    std::string title;
    std::string toolTip;

    void setImage(Image i) { image = std::move(i); }
    void setImagePosition(ImagePosition p) { imagePosition = p; }
    void setTitle(std::string t) { title = std::move(t); }
    void setToolTip(std::string t) { toolTip = std::move(t); }
};

class StatusItem {
public:
    explicit StatusItem(double length, bool hasButton = true);
    virtual ~StatusItem() = default;
    double length() const { return length_; }
    // Nothing when the item has no button.
    StatusButton* button() { return button_ ? &*button_ : nullptr; }
    const StatusButton* button() const { return button_ ? &*button_ : nullptr; }
    virtual void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
    const std::shared_ptr<Menu>& menu() const { return menu_; }

    // What the item tells beside its button, kept current by whoever owns the
    // menu: the text under the tooltip's title, whether the item asks for the
    // user's attention (a panel then marks its icon), and whether the work it
    // stands for is paused (its icon is then drawn dimmed). Setting a value it
    // already has changes nothing.
    void setToolTipDescription(std::string description);
    const std::string& toolTipDescription() const { return toolTipDescription_; }
    void setNeedsAttention(bool needsAttention);
    bool needsAttention() const { return needsAttention_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }

protected:
    // Heard after the description, the attention or the pause changed.
    virtual void presentationChanged() {}

private:
    double length_;
    std::optional<StatusButton> button_;
    std::shared_ptr<Menu> menu_;
    std::string toolTipDescription_;
    bool needsAttention_ = false;
    bool paused_ = false;
};

inline constexpr double variableStatusItemLength = -1.0;

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item is shown no earlier than the next turn of the main loop, never
    // inside this call: the caller dresses it first (button image or title,
    // tooltip, menu) in the same turn, and a host first sees it dressed.
    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
};

}  // namespace verrin
