#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "portable/Image.h"

namespace verrin {

// What a status item is for its whole life, complete when it is shown.
struct StatusItemDescription {
    // Drawn in the panel; without it the item shows `title` in its place.
    std::optional<Image> icon;
    std::string title;
    // The tooltip's title.
    std::string toolTip;
    // The menu's entries in menu order, below the two lines and a separator. A
    // chosen entry is told by its position here and by nothing else.
    std::vector<std::string> entries;
    // What a screen reader says of the icon as it is drawn while running, asking for attention, paused.
    std::string runningIconName = {};
    std::string attentionIconName = {};
    std::string pausedIconName = {};
};

// What the item tells about the moment: the two lines atop its menu (also the
// tooltip's text), whether it asks for the user's attention (a panel then
// marks its icon), and whether the work it stands for is paused (its icon is
// then drawn dimmed).
struct StatusPresentation {
    std::string statusLine;
    std::string detailLine;
    bool needsAttention = false;
    bool paused = false;

    bool operator==(const StatusPresentation&) const = default;
};

// The tooltip's text under its title: the status line, then the detail line when there is one.
std::string toolTipText(const StatusPresentation& presentation);

// A status item as shown; it goes from the panel when its last owner lets it go.
class StatusItemView {
public:
    virtual ~StatusItemView() = default;
    // A presentation equal to the one shown changes nothing and sends nothing.
    virtual void present(const StatusPresentation& presentation) = 0;
};

class StatusBar {
public:
    // Hears the position in the description's entries of each entry the user
    // chooses, on a turn of the main loop of its own, never inside a call of the
    // owner's. It must hold what it calls weakly.
    using ChooseEntry = std::function<void(std::size_t entry)>;

    virtual ~StatusBar() = default;
    // The item, showing `presentation` until it is given another.
    virtual std::shared_ptr<StatusItemView> show(StatusItemDescription description,
                                                 const StatusPresentation& presentation, ChooseEntry onChoose) = 0;
};

}  // namespace verrin
