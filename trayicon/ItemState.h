#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the tray icon mirrors of the launcher's StatusNotifierItem, in plain C++
// so that the choices made from it are tested without a display or a bus.
namespace verrin::trayicon {

// One IconPixmap entry as the item sends it: width·height pixels of ARGB32 in
// network byte order (A, R, G, B), straight alpha, rows top to bottom.
struct Pixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;

    // Positive sides and exactly 4·width·height bytes: anything else is not drawn.
    bool wellFormed() const;
};

struct ItemState {
    std::string title;
    std::string status;  // "Active", "Passive" or "NeedsAttention"
    std::vector<Pixmap> icon;
    std::vector<Pixmap> attentionIcon;
    std::string toolTipTitle;
    std::string toolTipDescription;  // Pango markup, as the launcher sends it to a Pango host
    std::string menuPath;  // the dbusmenu object; empty when the item has none
};

// The pixmaps to draw: the attention icon while the item needs attention and has
// one, else the icon (which already carries the dimming while paused).
const std::vector<Pixmap>& shownPixmaps(const ItemState& item);

// Whether the icon is shown at all: a host hides a passive item.
bool shownInTray(const ItemState& item);

// The well-formed pixmap best drawn in a square slot of `side` pixels: the
// smallest that is at least that large (scaled down, it stays sharp), else the
// largest. nullptr when none is well-formed.
const Pixmap* pixmapForSide(const std::vector<Pixmap>& pixmaps, int side);

// The pixmap's pixels as R, G, B, A bytes, straight alpha: the layout of a
// GdkPixbuf with an alpha channel and a row stride of 4·width.
std::vector<std::uint8_t> rgbaOf(const Pixmap& pixmap);

// The tooltip as Pango markup: the title in bold, then the description on the
// lines below it. The title is plain text and is escaped; the description is
// already markup.
std::string toolTipMarkup(const ItemState& item);
// The same as plain text, for a description that is not valid markup after all.
std::string toolTipText(const ItemState& item);

}  // namespace verrin::trayicon
