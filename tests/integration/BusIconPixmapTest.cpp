// The pixmaps a panel receives for the status item's icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/linux/IconPixmap.h"

namespace verrin::linux_platform {
namespace {

using Argb = std::array<int, 4>;

Image filled(std::uint32_t side, std::array<std::uint8_t, 4> rgba, bool isTemplate = false) {
    Image image;
    image.pixelWidth = image.pixelHeight = side;
    for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    image.setTemplate(isTemplate);
    return image;
}

Argb at(const IconPixmap& pixmap, int x, int y) {
    // Rows lie one after another, four bytes to a pixel with alpha first: in a pixmap 20 wide, (3,
    // 7) starts at byte (7 * 20 + 3) * 4 = 572.
    const std::size_t p = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixmap.width) + x) * 4;
    return {pixmap.argb[p], pixmap.argb[p + 1], pixmap.argb[p + 2], pixmap.argb[p + 3]};
}

int opaquePixels(const IconPixmap& pixmap) {
    int count = 0;
    // Steps from alpha byte to alpha byte and counts full opacity only, so softened edges are left
    // out.
    for (std::size_t p = 0; p < pixmap.argb.size(); p += 4) count += pixmap.argb[p] == 255;
    return count;
}

TEST(BusIconPixmap, AColourImageArrivesAsArgbInNetworkOrderAtTwentyAndForty) {
    const auto pixmaps = pixmapsForImage(filled(40, {0x11, 0x22, 0x33, 0xFF}));
    ASSERT_EQ(pixmaps.size(), 2u);
    for (const IconPixmap& pixmap : pixmaps) {
        EXPECT_EQ(pixmap.argb.size(), static_cast<std::size_t>(4 * pixmap.width * pixmap.height));
        EXPECT_EQ(at(pixmap, 3, 7), (Argb{0xFF, 0x11, 0x22, 0x33}));
    }
    EXPECT_EQ(pixmaps[0].width, 20);
    EXPECT_EQ(pixmaps[1].height, 40);
}

TEST(BusIconPixmap, ScalingAveragesTheCoveredAreaWithoutDarkeningTranslucentEdges) {
    // Columns alternate opaque white and transparent black: each 20-px pixel covers one of each.
    Image stripes = filled(40, {0, 0, 0, 0});
    // Eight bytes are two pixels, and a row holds an even 40, so white falls on the even columns
    // in every row.
    for (std::size_t p = 0; p < stripes.rgba.size(); p += 8) std::fill_n(stripes.rgba.begin() + p, 4, 0xFF);
    const auto pixmaps = pixmapsForImage(stripes);
    ASSERT_EQ(pixmaps.size(), 2u);
    // Each small pixel covers four source pixels, two of them opaque: alpha is 510 / 4 = 127.5,
    // rounded to 128. Colour is weighted by alpha, so the transparent black does not pull the
    // white down.
    EXPECT_EQ(at(pixmaps[0], 9, 9), (Argb{128, 255, 255, 255})) << "half covered, colour kept straight";
    EXPECT_EQ(at(pixmaps[1], 0, 0), (Argb{255, 255, 255, 255}));
    EXPECT_EQ(at(pixmaps[1], 1, 0), (Argb{0, 0, 0, 0}));
}

TEST(BusIconPixmap, ATemplateShapeIsLightWithADarkOutlineAndClearElsewhere) {
    // A black square in the middle of an otherwise transparent 40-px template.
    Image shape = filled(40, {0, 0, 0, 0}, true);
    // Only alpha is set and the colour stays black, so the light inside expected below cannot come
    // from the source pixels.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) shape.rgba[static_cast<std::size_t>(y * 40 + x) * 4 + 3] = 0xFF;
    const auto pixmaps = pixmapsForImage(shape);
    ASSERT_EQ(pixmaps.size(), 2u);
    const IconPixmap& small = pixmaps[0];
    // At half size the square from 10 to 29 covers 5 to 14, so column 10 is inside, 4 is the first
    // one outside and 3 the second.
    EXPECT_EQ(at(small, 10, 10), (Argb{255, 0xF2, 0xF2, 0xF2})) << "inside: light";
    EXPECT_EQ(at(small, 4, 10), (Argb{255, 0x1E, 0x1E, 0x1E})) << "just outside: the outline";
    EXPECT_EQ(at(small, 3, 10)[0], 0) << "beyond the outline: clear";
    EXPECT_EQ(at(small, 0, 0)[0], 0);
}

TEST(BusIconPixmap, TheFallbackTitleIsDrawnAndAnEmptyOneIsNot) {
    const auto title = pixmapsForText("MV");
    ASSERT_EQ(title.size(), 2u);
    for (const IconPixmap& pixmap : title) {
        EXPECT_EQ(pixmap.argb.size(), static_cast<std::size_t>(4 * pixmap.width * pixmap.height));
        EXPECT_GT(opaquePixels(pixmap), pixmap.width);
        EXPECT_LT(opaquePixels(pixmap), pixmap.width * pixmap.height / 2) << "letters, not a block";
    }
    // Both titles hold the same letters, so only their order can make the bytes differ.
    EXPECT_NE(pixmapsForText("MV")[1].argb, pixmapsForText("VM")[1].argb);
    for (const IconPixmap& pixmap : pixmapsForText("")) EXPECT_EQ(opaquePixels(pixmap), 0);
}

}  // namespace
}  // namespace verrin::linux_platform
