/*
 * Turns an image or a short text into square ARGB pixmaps, one for each entry of iconPixmapSides,
 * and makes badged or dimmed copies of finished pixmaps. Drawing goes through a float Canvas with
 * premultiplied colour, which toPixmap converts to straight-alpha bytes. Text and template images
 * are first reduced to a coverage map, which outlinedShape paints in two tones; other images keep
 * their colours. The badge and the dimming work directly on the finished bytes, and they drop a
 * pixmap whose byte count does not match its size.
 */
#include "platform/linux/tray/IconPixmap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace verrin::linux_platform {
namespace {

// The tones a template is drawn in.
constexpr float lightTone = 0xF2;
constexpr float darkTone = 0x1E;

constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
// Two columns, so the outlines of neighbouring letters do not run together.
constexpr int glyphSpacing = 2;

// Grows with the icon: a panel scales the large one down, and a one-pixel outline would fade.
int outlineFor(int side) { return std::max(1, side / 20); }

// A–Z, one row per byte, the leftmost column in bit 4.
constexpr std::uint8_t glyphs[26][glyphHeight] = {
    {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},  // A
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110},  // B
    {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110},  // C
    {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110},  // D
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111},  // E
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000},  // F
    {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111},  // G
    {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},  // H
    {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},  // I
    {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100},  // J
    {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001},  // K
    {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111},  // L
    {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001},  // M
    {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001},  // N
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},  // O
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000},  // P
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101},  // Q
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001},  // R
    {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110},  // S
    {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100},  // T
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},  // U
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100},  // V
    {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010},  // W
    {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001},  // X
    {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100},  // Y
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111},  // Z
};

// Row-major index of a pixel; byte buffers multiply it by 4. A negative coordinate would wrap to a
// huge index, so dilate and stamp test their bounds before they call this.
std::size_t indexOf(int x, int y, std::size_t width) {
    return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
}

// Premultiplied channels in [0, 255] and alpha in [0, 1], side × side.
struct Canvas {
    int side = 0;
    std::vector<float> red, green, blue, alpha;

    // `side` is declared before the vectors and so is set first; cells() in their initialisers
    // depends on that order.
    explicit Canvas(int s) : side(s), red(cells(), 0), green(cells(), 0), blue(cells(), 0), alpha(cells(), 0) {}
    std::size_t cells() const { return static_cast<std::size_t>(side) * static_cast<std::size_t>(side); }
};

// The share of source cell `cell` that lies in [from, to).
float overlap(int cell, double from, double to) {
    // Cell 1 against [0.5, 1.6) gives min(1.6, 2) - max(0.5, 1) = 0.6. The difference is negative
    // when the two do not meet, hence the test for zero below.
    const double covered = std::min(to, cell + 1.0) - std::max(from, static_cast<double>(cell));
    return covered > 0 ? static_cast<float>(covered) : 0.0f;
}

// One target pixel of the box filter: the source area [left, right) × [top, bottom),
// cells on its edges weighted by how much of them it covers.
void averageArea(const Image& image, double left, double right, double top, double bottom, Canvas& canvas,
                 std::size_t target) {
    // One past the last column touched. The cap matters because rounding can put (x + 1) * stepX
    // just above the image width, and ceil would then read beyond the row.
    const int lastX = std::min(static_cast<int>(std::ceil(right)), static_cast<int>(image.pixelWidth));
    const int lastY = std::min(static_cast<int>(std::ceil(bottom)), static_cast<int>(image.pixelHeight));
    const float area = static_cast<float>((right - left) * (bottom - top));
    float r = 0, g = 0, b = 0, a = 0;
    for (int y = static_cast<int>(top); y < lastY; ++y)
        for (int x = static_cast<int>(left); x < lastX; ++x) {
            const std::uint8_t* pixel = &image.rgba[indexOf(x, y, image.pixelWidth) * 4];
            // Alpha is part of the weight, so the sums come out premultiplied and the colour
            // stored in a transparent pixel does not bleed into its neighbours.
            const float weight =
                overlap(y, top, bottom) * overlap(x, left, right) * (static_cast<float>(pixel[3]) / 255.0f);
            r += weight * static_cast<float>(pixel[0]);
            g += weight * static_cast<float>(pixel[1]);
            b += weight * static_cast<float>(pixel[2]);
            a += weight;
        }
    canvas.red[target] = r / area;
    canvas.green[target] = g / area;
    canvas.blue[target] = b / area;
    // Rounding can lift the sum slightly above the area; outlinedShape needs 1 - shape to stay at
    // or above zero.
    canvas.alpha[target] = std::min(1.0f, a / area);
}

Canvas scaleByArea(const Image& image, int side) {
    Canvas canvas(side);
    // The steps are independent, so an image that is not square is stretched to fill the square.
    // With 50 source columns and side 20 the step is 2.5, and target column 1 averages [2.5, 5):
    // half of cell 2, all of 3 and 4. For an image smaller than the side the step is below 1 and
    // the same code enlarges it.
    const double stepX = static_cast<double>(image.pixelWidth) / side;
    const double stepY = static_cast<double>(image.pixelHeight) / side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            averageArea(image, x * stepX, (x + 1) * stepX, y * stepY, (y + 1) * stepY, canvas,
                        indexOf(x, y, static_cast<std::size_t>(side)));
    return canvas;
}

// The strongest coverage within `radius` (a rounded square), i.e. the shape grown by the outline.
std::vector<float> dilate(const std::vector<float>& shape, int side, int radius) {
    const auto width = static_cast<std::size_t>(side);
    std::vector<float> grown(shape.size(), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    const bool inside = nx >= 0 && ny >= 0 && nx < side && ny < side;
                    // The extra 1 shapes the corners. Radius 1 has limit 2, so the diagonals count
                    // and the full 3 × 3 block is used; radius 2 has limit 5, which takes (2, 1)
                    // but leaves out (2, 2).
                    if (!inside || dx * dx + dy * dy > radius * radius + 1) continue;
                    float& strongest = grown[indexOf(x, y, width)];
                    // Taking the maximum keeps soft edges soft, and since the offset (0, 0) is
                    // included the grown shape is never weaker than the original.
                    strongest = std::max(strongest, shape[indexOf(nx, ny, width)]);
                }
    return grown;
}

// The shape in the light tone over its grown copy in the dark tone.
Canvas outlinedShape(const std::vector<float>& shape, int side) {
    const std::vector<float> outline = dilate(shape, side, outlineFor(side));
    Canvas canvas(side);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The outline shows only through what the shape leaves uncovered. Shape 0.25 over outline
        // 1 gives under 0.75, a tone of 242 * 0.25 + 30 * 0.75 = 83 and alpha 1. The tone is
        // already premultiplied, as Canvas requires.
        const float under = outline[i] * (1 - shape[i]);
        const float tone = lightTone * shape[i] + darkTone * under;
        canvas.red[i] = canvas.green[i] = canvas.blue[i] = tone;
        canvas.alpha[i] = shape[i] + under;
    }
    return canvas;
}

// Clamped before the cast, because a value outside 0 to 255 would wrap round in a byte.
std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

IconPixmap toPixmap(const Canvas& canvas) {
    IconPixmap pixmap{canvas.side, canvas.side, {}};
    pixmap.argb.reserve(canvas.cells() * 4);
    for (std::size_t i = 0; i < canvas.cells(); ++i) {
        const float a = canvas.alpha[i];
        // Straight alpha on the wire: undo the premultiplication.
        const float unmultiply = a > 0 ? 1 / a : 0;
        // Alpha comes first in each group of four; paintBadge and dimmed both count on finding it
        // at offset 0. A premultiplied red of 100 at alpha 0.5 is written as 200.
        pixmap.argb.push_back(toByte(a * 255));
        pixmap.argb.push_back(toByte(canvas.red[i] * unmultiply));
        pixmap.argb.push_back(toByte(canvas.green[i] * unmultiply));
        pixmap.argb.push_back(toByte(canvas.blue[i] * unmultiply));
    }
    return pixmap;
}

// Null means a blank: textShape draws nothing but still keeps the glyph's width. The text is read
// byte by byte, so a two-byte UTF-8 letter leaves two blanks.
const std::uint8_t* glyphFor(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? glyphs[c - 'A'] : nullptr;
}

// One glyph's cells as scale × scale squares from (left, top); what falls outside is cut off.
void stamp(std::vector<float>& shape, int side, const std::uint8_t* rows, int left, int top, int scale) {
    for (int row = 0; row < glyphHeight; ++row)
        for (int column = 0; column < glyphWidth; ++column) {
            // Column 0 tests bit 4 and column 4 tests bit 0, matching the order in the table.
            if (!(rows[row] & (1 << (glyphWidth - 1 - column)))) continue;
            for (int y = top + row * scale; y < top + (row + 1) * scale; ++y)
                for (int x = left + column * scale; x < left + (column + 1) * scale; ++x)
                    if (x >= 0 && y >= 0 && x < side && y < side)
                        shape[indexOf(x, y, static_cast<std::size_t>(side))] = 1;
        }
}

// The text's coverage, centred, at the largest whole scale that leaves room for the outline.
std::vector<float> textShape(std::string_view text, int side) {
    std::vector<float> shape(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    // Past `side` glyphs nothing more could show.
    const int count = static_cast<int>(std::min(text.size(), static_cast<std::size_t>(side)));
    // An empty text gives an all-zero shape of full size, so its pixmaps are still made, entirely
    // transparent.
    if (count == 0) return shape;
    const int width = count * glyphWidth + (count - 1) * glyphSpacing;
    const int room = side - 2 * outlineFor(side);
    // Two letters at side 40: width 12, room 36, so min(3, 5) = 3, with left 2 and top 9. Four
    // letters at side 20 are 26 wide with room 18; the division gives 0, the scale stays at 1 and
    // left becomes -3, so stamp cuts both ends.
    const int scale = std::max(1, std::min(room / width, room / glyphHeight));
    const int left = (side - width * scale) / 2;
    const int top = (side - glyphHeight * scale) / 2;
    for (int g = 0; g < count; ++g)
        if (const std::uint8_t* rows = glyphFor(text[static_cast<std::size_t>(g)]))
            stamp(shape, side, rows, left + g * (glyphWidth + glyphSpacing) * scale, top, scale);
    return shape;
}

// The badge's share of the icon's side, and the samples per pixel edge for its smooth rim.
constexpr double badgeShare = 0.28;
constexpr int badgeSamples = 4;

// `disc` includes `fill`, so the visible ring of outline is the difference between the two.
struct BadgeCover {
    float disc = 0;  // outline and fill
    float fill = 0;
};

BadgeCover badgeCoverAt(const BadgeArea& badge, double fillRadius, int x, int y) {
    int inDisc = 0, inFill = 0;
    for (int sy = 0; sy < badgeSamples; ++sy)
        for (int sx = 0; sx < badgeSamples; ++sx) {
            // Samples sit at the centres of a 4 × 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
            // pixel, so coverage moves in steps of 1/16.
            const double dx = x + (sx + 0.5) / badgeSamples - badge.centreX;
            const double dy = y + (sy + 0.5) / badgeSamples - badge.centreY;
            const double distance = std::hypot(dx, dy);
            inDisc += distance <= badge.radius;
            inFill += distance <= fillRadius;
        }
    constexpr float samples = badgeSamples * badgeSamples;
    return {static_cast<float>(inDisc) / samples, static_cast<float>(inFill) / samples};
}

// The badge over one straight-alpha A, R, G, B pixel.
void paintBadge(std::uint8_t* pixel, const BadgeCover& cover) {
    const float under = cover.disc - cover.fill;
    // Read before pixel[0] is overwritten, since the colour loop still needs the old alpha.
    const float below = static_cast<float>(pixel[0]) / 255.0f;
    // Ordinary "over" blending: a cover of 0.5 gives alpha 0.5 on an empty pixel and leaves an
    // opaque one at 1.
    const float alpha = cover.disc + below * (1 - cover.disc);
    pixel[0] = toByte(alpha * 255);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const float badge =
            static_cast<float>(badgeFill[channel]) * cover.fill + static_cast<float>(badgeOutline[channel]) * under;
        // The stored colour is straight, so it is multiplied by its old alpha for the mix, and the
        // sum is divided by the new alpha to make it straight again.
        const float mixed = badge + static_cast<float>(pixel[1 + channel]) * below * (1 - cover.disc);
        pixel[1 + channel] = toByte(alpha > 0 ? mixed / alpha : 0);
    }
}

// The sign tests come first, as a negative size would turn into a huge std::size_t. The badge and
// dimming loops index the bytes without further checks and depend on this.
bool wellFormed(const IconPixmap& pixmap) {
    return pixmap.width > 0 && pixmap.height > 0 &&
           pixmap.argb.size() == static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height) * 4;
}

// Takes its own copy, paints it in place and returns it, so the caller's pixmap is unchanged.
IconPixmap badged(IconPixmap pixmap) {
    const BadgeArea badge = badgeAreaFor(pixmap.width, pixmap.height);
    // At side 40 the radius is 11.2 and the fill 9.2. On a tiny pixmap this can go negative; then
    // no sample counts as fill and the badge is all outline.
    const double fillRadius = badge.radius - outlineFor(std::min(pixmap.width, pixmap.height));
    const auto width = static_cast<std::size_t>(pixmap.width);
    for (int y = 0; y < pixmap.height; ++y)
        for (int x = 0; x < pixmap.width; ++x) {
            if (!badge.touches(x, y)) continue;
            const BadgeCover cover = badgeCoverAt(badge, fillRadius, x, y);
            // A pixel can touch the disc by a sliver that misses all the samples; it is left as it
            // was.
            if (cover.disc > 0) paintBadge(&pixmap.argb[indexOf(x, y, width) * 4], cover);
        }
    return pixmap;
}

}  // namespace

bool BadgeArea::touches(int x, int y) const {
    // The nearest point of the pixel's square to the centre.
    const double nearestX = std::clamp(centreX, static_cast<double>(x), x + 1.0);
    const double nearestY = std::clamp(centreY, static_cast<double>(y), y + 1.0);
    // A centre inside the pixel clamps to itself and gives distance 0. The comparison is strict,
    // so merely meeting the rim does not count.
    return std::hypot(nearestX - centreX, nearestY - centreY) < radius;
}

// The disc just reaches the right and bottom edges, so it is not cut off. Side 40 gives radius
// 11.2 and centre 28.8; for unequal sides the shorter one sets the radius.
BadgeArea badgeAreaFor(std::int32_t width, std::int32_t height) {
    const double radius = std::min(width, height) * badgeShare;
    return {width - radius, height - radius, radius};
}

// Malformed pixmaps are left out, so the result can be shorter than the input and positions need
// not correspond.
std::vector<IconPixmap> withAttentionBadge(const std::vector<IconPixmap>& pixmaps) {
    std::vector<IconPixmap> badgedPixmaps;
    badgedPixmaps.reserve(pixmaps.size());
    for (const IconPixmap& pixmap : pixmaps)
        if (wellFormed(pixmap)) badgedPixmaps.push_back(badged(pixmap));
    return badgedPixmaps;
}

std::vector<IconPixmap> dimmed(const std::vector<IconPixmap>& pixmaps) {
    std::vector<IconPixmap> faint;
    faint.reserve(pixmaps.size());
    for (const IconPixmap& pixmap : pixmaps) {
        if (!wellFormed(pixmap)) continue;
        IconPixmap copy = pixmap;
        // Steps over the alpha bytes only: straight colours need no change when opacity falls. An
        // opaque 255 becomes 102.
        for (std::size_t i = 0; i < copy.argb.size(); i += 4)
            copy.argb[i] = toByte(static_cast<float>(copy.argb[i]) * dimmedOpacity);
        faint.push_back(std::move(copy));
    }
    return faint;
}

std::vector<IconPixmap> pixmapsForImage(const Image& image) {
    std::vector<IconPixmap> pixmaps;
    const std::size_t expected = static_cast<std::size_t>(image.pixelWidth) * image.pixelHeight * 4;
    // averageArea reads `rgba` without bounds checks, and a zero dimension would make it divide by
    // a zero area. An empty result is the only sign of a rejected image.
    if (image.pixelWidth == 0 || image.pixelHeight == 0 || image.rgba.size() != expected) return pixmaps;
    for (const std::int32_t side : iconPixmapSides) {
        Canvas scaled = scaleByArea(image, side);
        // A template gives up its colours here and keeps only alpha. The outline is added after
        // scaling, so its thickness is in target pixels whatever the source size.
        pixmaps.push_back(toPixmap(image.isTemplate ? outlinedShape(scaled.alpha, side) : scaled));
    }
    return pixmaps;
}

std::vector<IconPixmap> pixmapsForText(std::string_view text) {
    std::vector<IconPixmap> pixmaps;
    pixmaps.reserve(iconPixmapSides.size());
    for (const std::int32_t side : iconPixmapSides)
        pixmaps.push_back(toPixmap(outlinedShape(textShape(text, side), side)));
    return pixmaps;
}

}  // namespace verrin::linux_platform
