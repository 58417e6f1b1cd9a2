#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/StatusBar.h"

namespace verrin::linux_platform {

// One entry of a StatusNotifierItem icon: width·height pixels of ARGB32 in
// network byte order (A, R, G, B per pixel, rows top to bottom, straight
// alpha), so exactly 4·width·height bytes.
struct IconPixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;
};

// A 20-point status item at 1× and 2×: panels pick the size that suits them.
inline constexpr std::array<std::int32_t, 2> iconPixmapSides{20, 40};

// The image scaled by area averaging to each side. A template image is only a
// shape (black with alpha) that a macOS menu bar tints itself; panels do not,
// and black vanishes on a dark panel, so its shape is drawn in a light tone
// with a thin dark outline that reads on dark and light panels alike.
std::vector<IconPixmap> pixmapsForImage(const Image& image);

// The text (upper-case letters; anything else leaves a blank) in a small
// built-in 5×7 bitmap font, light with a dark outline, centred in each side.
// Panels draw neither the item's title nor its label, so a fallback title
// has to be in the pixels to be seen at all.
std::vector<IconPixmap> pixmapsForText(std::string_view text);

// Where the attention badge sits on a pixmap: a disc in the bottom-right corner,
// outline included, in pixel coordinates (a pixel's centre is at x + 0.5).
struct BadgeArea {
    double centreX = 0;
    double centreY = 0;
    double radius = 0;  // to the outside of the outline

    // Whether any part of pixel (x, y) can be touched by the badge.
    bool touches(int x, int y) const;
};
BadgeArea badgeAreaFor(std::int32_t width, std::int32_t height);

// The badge colours: a warm fill inside a dark outline, legible on light and dark panels.
inline constexpr std::array<std::uint8_t, 3> badgeFill{0xFF, 0x8C, 0x1A};
inline constexpr std::array<std::uint8_t, 3> badgeOutline{0x1E, 0x1E, 0x1E};

// Each pixmap with the badge drawn over it, at the same sizes.
std::vector<IconPixmap> withAttentionBadge(const std::vector<IconPixmap>& pixmaps);

// How much of its opacity a dimmed icon keeps: faint enough to tell apart at a
// glance on any panel, opaque enough that the item is still found.
inline constexpr float dimmedOpacity = 0.4f;

// Each well-formed pixmap with its opacity cut to `dimmedOpacity`, colours kept.
std::vector<IconPixmap> dimmed(const std::vector<IconPixmap>& pixmaps);

}  // namespace verrin::linux_platform
