// The pixmaps a panel receives for the status item's icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/linux/tray/IconPixmap.h"

namespace verrin::linux_platform {
namespace {

using Argb = std::array<int, 4>;

// Appends the same four bytes once for each pixel, so a side of 40 gives 40 * 40 * 4 = 6400 bytes
// in RGBA order.
Image filled(std::uint32_t side, std::array<std::uint8_t, 4> rgba, bool isTemplate = false) {
    Image image;
    image.pixelWidth = image.pixelHeight = side;
    for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    image.setTemplate(isTemplate);
    return image;
}

// Rows follow each other without padding, four bytes to a pixel with alpha first: (3, 7) in a
// 20-pixel-wide pixmap starts at byte (7 * 20 + 3) * 4 = 572. The caller must keep x and y inside
// the pixmap, as nothing here checks them.
Argb at(const IconPixmap& pixmap, int x, int y) {
    const std::size_t p = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixmap.width) + x) * 4;
    return {pixmap.argb[p], pixmap.argb[p + 1], pixmap.argb[p + 2], pixmap.argb[p + 3]};
}

// Looks at the alpha byte of each pixel and counts full opacity alone, so softened edges with an
// alpha of 254 or less do not add to the result.
int opaquePixels(const IconPixmap& pixmap) {
    int count = 0;
    for (std::size_t p = 0; p < pixmap.argb.size(); p += 4) count += pixmap.argb[p] == 255;
    return count;
}

// The source holds RGBA and the result ARGB, so alpha moves from the last byte to the first. Four
// different channel values make any swap of two channels show up.
TEST(BusIconPixmap, AColourImageArrivesAsArgbInNetworkOrderAtTwentyAndForty) {
    const auto pixmaps = pixmapsForImage(filled(40, {0x11, 0x22, 0x33, 0xFF}));
    ASSERT_EQ(pixmaps.size(), 2u);
    for (const IconPixmap& pixmap : pixmaps) {
        EXPECT_EQ(pixmap.argb.size(), static_cast<std::size_t>(4 * pixmap.width * pixmap.height));
        EXPECT_EQ(at(pixmap, 3, 7), (Argb{0xFF, 0x11, 0x22, 0x33}));
    }
    // The order matters to the other tests too: index 0 is the 20-pixel size and index 1 the
    // 40-pixel one.
    EXPECT_EQ(pixmaps[0].width, 20);
    EXPECT_EQ(pixmaps[1].height, 40);
}

// One opaque and one clear pixel average to an alpha of 255 / 2 = 127.5, rounded to 128. The
// colour must be weighted by alpha, which leaves it at 255; a plain average would mix in the black
// of the clear pixel and give a grey edge.
TEST(BusIconPixmap, ScalingAveragesTheCoveredAreaWithoutDarkeningTranslucentEdges) {
    // Columns alternate opaque white and transparent black: each 20-px pixel covers one of each.
    Image stripes = filled(40, {0, 0, 0, 0});
    // Eight bytes are two pixels, so the even columns turn white. The width of 40 is even, which
    // keeps the stripes upright from row to row.
    for (std::size_t p = 0; p < stripes.rgba.size(); p += 8)
        std::fill_n(stripes.rgba.begin() + static_cast<std::ptrdiff_t>(p), 4, 0xFF);
    const auto pixmaps = pixmapsForImage(stripes);
    ASSERT_EQ(pixmaps.size(), 2u);
    EXPECT_EQ(at(pixmaps[0], 9, 9), (Argb{128, 255, 255, 255})) << "half covered, colour kept straight";
    // At 40 pixels nothing is scaled, so the stripes come through unchanged.
    EXPECT_EQ(at(pixmaps[1], 0, 0), (Argb{255, 255, 255, 255}));
    EXPECT_EQ(at(pixmaps[1], 1, 0), (Argb{0, 0, 0, 0}));
}

// The square covers 10 to 29 of 40 pixels, hence 5 to 14 at the small size. Column 4 is therefore
// the one-pixel outline and column 3 is already clear. The shape's own black is not carried over;
// only its alpha decides where the light colour goes.
TEST(BusIconPixmap, ATemplateShapeIsLightWithADarkOutlineAndClearElsewhere) {
    // A black square in the middle of an otherwise transparent 40-px template.
    Image shape = filled(40, {0, 0, 0, 0}, true);
    // Sets the alpha byte alone, at offset 3 of each pixel, and leaves the colour black.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) shape.rgba[static_cast<std::size_t>(y * 40 + x) * 4 + 3] = 0xFF;
    const auto pixmaps = pixmapsForImage(shape);
    ASSERT_EQ(pixmaps.size(), 2u);
    const IconPixmap& small = pixmaps[0];
    EXPECT_EQ(at(small, 10, 10), (Argb{255, 0xF2, 0xF2, 0xF2})) << "inside: light";
    EXPECT_EQ(at(small, 4, 10), (Argb{255, 0x1E, 0x1E, 0x1E})) << "just outside: the outline";
    EXPECT_EQ(at(small, 3, 10)[0], 0) << "beyond the outline: clear";
    EXPECT_EQ(at(small, 0, 0)[0], 0);
}

// The exact glyphs are not fixed here. More opaque pixels than one row holds shows that something
// was drawn, and fewer than half of the area shows that it is not a filled box.
TEST(BusIconPixmap, TheFallbackTitleIsDrawnAndAnEmptyOneIsNot) {
    const auto title = pixmapsForText("MV");
    ASSERT_EQ(title.size(), 2u);
    for (const IconPixmap& pixmap : title) {
        EXPECT_EQ(pixmap.argb.size(), static_cast<std::size_t>(4 * pixmap.width * pixmap.height));
        EXPECT_GT(opaquePixels(pixmap), pixmap.width);
        EXPECT_LT(opaquePixels(pixmap), pixmap.width * pixmap.height / 2) << "letters, not a block";
    }
    // The same two letters in the other order must give another picture, so the text really
    // decides what is drawn.
    EXPECT_NE(pixmapsForText("MV")[1].argb, pixmapsForText("VM")[1].argb);
    // Holds whether an empty title gives blank pixmaps or none at all.
    for (const IconPixmap& pixmap : pixmapsForText("")) EXPECT_EQ(opaquePixels(pixmap), 0);
}

// The attention icon: the product's own template and the drawn "MV", both sizes.
std::vector<std::pair<const char*, std::vector<IconPixmap>>> plainIcons() {
    // At 64 pixels the template has to be scaled down for both sizes, unlike the 40-pixel images
    // above.
    Image shape = filled(64, {0, 0, 0, 0}, true);
    // A template covering the whole canvas but a one-pixel margin: the badge has to draw over it.
    for (int y = 1; y < 63; ++y)
        for (int x = 1; x < 63; ++x) shape.rgba[static_cast<std::size_t>(y * 64 + x) * 4 + 3] = 0xFF;
    return {{"template", pixmapsForImage(shape)}, {"MV", pixmapsForText("MV")}};
}

// Compares each pixmap with its plain counterpart pixel by pixel, so the badge may neither change
// the size nor touch anything beyond its own circle.
TEST(BusIconPixmap, TheAttentionIconIsThePlainOneWithAWarmOutlinedBadgeInsideEverySize) {
    for (const auto& [name, plain] : plainIcons()) {
        SCOPED_TRACE(name);
        const std::vector<IconPixmap> attention = withAttentionBadge(plain);
        ASSERT_EQ(attention.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const IconPixmap &before = plain[i], &after = attention[i];
            SCOPED_TRACE(before.width);
            ASSERT_EQ(after.width, before.width);
            ASSERT_EQ(after.height, before.height);
            ASSERT_EQ(after.argb.size(), before.argb.size());
            const BadgeArea badge = badgeAreaFor(after.width, after.height);
            EXPECT_GE(badge.centreX - badge.radius, 0);
            EXPECT_GE(badge.centreY - badge.radius, 0);
            EXPECT_LE(badge.centreX + badge.radius, after.width);
            EXPECT_LE(badge.centreY + badge.radius, after.height);
            EXPECT_GE(badge.radius, 4.0) << "too small to see on a 22-pixel panel";

            int changed = 0;
            for (int y = 0; y < after.height; ++y)
                for (int x = 0; x < after.width; ++x) {
                    const bool differs = at(after, x, y) != at(before, x, y);
                    changed += differs;
                    // This works in one direction only: a pixel inside the badge may stay as it
                    // was, but a changed pixel must lie in the badge.
                    EXPECT_FALSE(differs && !badge.touches(x, y)) << x << "," << y << " is outside the badge";
                }
            // Without this a function that returned its input unchanged would pass the loop above.
            EXPECT_GT(changed, 0);
            const int cx = static_cast<int>(badge.centreX), cy = static_cast<int>(badge.centreY);
            EXPECT_EQ(at(after, cx, cy), (Argb{255, badgeFill[0], badgeFill[1], badgeFill[2]})) << "filled warm";
            // Straight right of the centre, just inside the rim: the dark outline.
            const int rim = static_cast<int>(badge.centreX + badge.radius) - 1;
            // With a centre of 14 and a radius of 5, for example, rim would be 18, the last pixel
            // before the circle's edge at 19.
            EXPECT_EQ(at(after, rim, cy), (Argb{255, badgeOutline[0], badgeOutline[1], badgeOutline[2]}));
        }
    }
}

// Only alpha is scaled, for example 255 to 102 and 128 to 51 (51.2 rounded). The colour bytes are
// not multiplied by alpha, so they must stay equal.
TEST(BusIconPixmap, ThePausedIconKeepsEveryColourAtFortyPercentOfItsOpacity) {
    for (const auto& [name, plain] : plainIcons()) {
        SCOPED_TRACE(name);
        const std::vector<IconPixmap> faint = dimmed(plain);
        ASSERT_EQ(faint.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(faint[i].argb.size(), plain[i].argb.size());
            for (int y = 0; y < plain[i].height; ++y)
                for (int x = 0; x < plain[i].width; ++x) {
                    const Argb before = at(plain[i], x, y), after = at(faint[i], x, y);
                    // ASSERT stops at the first wrong pixel, where EXPECT could report thousands.
                    ASSERT_EQ(after[0], static_cast<int>(std::lround(before[0] * 0.4))) << x << "," << y;
                    ASSERT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin() + 1)) << x << "," << y;
                }
        }
    }
}

// The buffer is one byte short of the 1600 that 20 by 20 pixels need. Both functions leave such a
// pixmap out of their result, so a list holding nothing else comes back empty.
TEST(BusIconPixmap, AMalformedPixmapGetsNoBadgeOrDimmingAndNoIconGivesNoAttentionIcon) {
    IconPixmap short_{20, 20, std::vector<std::uint8_t>(20 * 20 * 4 - 1, 0)};
    EXPECT_TRUE(withAttentionBadge({short_}).empty());
    EXPECT_TRUE(dimmed({short_}).empty());
    EXPECT_TRUE(withAttentionBadge({}).empty());
}

}  // namespace
}  // namespace verrin::linux_platform
