#include "trayicon/ItemState.h"

#include <algorithm>

namespace verrin::trayicon {

bool Pixmap::wellFormed() const {
    // Both sides below 2^31: the product cannot overflow 64 bits.
    return width > 0 && height > 0 &&
           argb.size() == std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

const std::vector<Pixmap>& shownPixmaps(const ItemState& item) {
    if (item.status == "NeedsAttention" && pixmapForSide(item.attentionIcon, 0)) return item.attentionIcon;
    return item.icon;
}

bool shownInTray(const ItemState& item) { return item.status != "Passive"; }

const Pixmap* pixmapForSide(const std::vector<Pixmap>& pixmaps, int side) {
    const Pixmap* smallestCovering = nullptr;
    const Pixmap* largest = nullptr;
    for (const Pixmap& pixmap : pixmaps) {
        if (!pixmap.wellFormed()) continue;
        const std::int32_t longer = std::max(pixmap.width, pixmap.height);
        if (!largest || longer > std::max(largest->width, largest->height)) largest = &pixmap;
        if (longer >= side &&
            (!smallestCovering || longer < std::max(smallestCovering->width, smallestCovering->height)))
            smallestCovering = &pixmap;
    }
    return smallestCovering ? smallestCovering : largest;
}

std::vector<std::uint8_t> rgbaOf(const Pixmap& pixmap) {
    std::vector<std::uint8_t> rgba(pixmap.argb.size());
    for (std::size_t p = 0; p + 3 < pixmap.argb.size(); p += 4) {
        rgba[p] = pixmap.argb[p + 1];
        rgba[p + 1] = pixmap.argb[p + 2];
        rgba[p + 2] = pixmap.argb[p + 3];
        rgba[p + 3] = pixmap.argb[p];
    }
    return rgba;
}

namespace {

const std::string& titleOf(const ItemState& item) { return item.toolTipTitle.empty() ? item.title : item.toolTipTitle; }

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string titleAbove(std::string title, const std::string& description) {
    if (!description.empty()) title += "\n" + description;
    return title;
}

}  // namespace

std::string toolTipMarkup(const ItemState& item) {
    return titleAbove("<b>" + escaped(titleOf(item)) + "</b>", item.toolTipDescription);
}

std::string toolTipText(const ItemState& item) { return titleAbove(titleOf(item), item.toolTipDescription); }

}  // namespace verrin::trayicon
