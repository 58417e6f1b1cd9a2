/*
 * Decodes PNG data into RGBA pixels and checks the result for the shipped icon, for damaged data
 * and at the width limit. For the limit the file builds its own images: greyRowPng assembles the
 * pixel stream by hand and appendChunk wraps each part with its length and checksum. Those bytes
 * have to be correct throughout, or a refusal could come from a bad checksum instead of the width.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "portable/ImageLoader.h"

namespace verrin {
namespace {

// The build has to define VERRIN_SOURCE_DIR as a string; the icon is read from the source tree.
const std::string iconPath = std::string(VERRIN_SOURCE_DIR) + "/resources/MenuBarTemplate.png";

// A file that can't be opened gives an empty string, so a missing icon shows up as a failed
// assertion in the tests that use it.
std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// PNG stores its numbers with the highest byte first: 4096 becomes 00 00 10 00.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the upper bits.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // mixed in exactly when that bit is set.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers the type as well.
void appendChunk(std::string& png, const std::string& type, const std::string& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    png += type + data;
    appendBigEndian(png, crc32(type + data));
}

// A valid grey PNG one row high, its pixels stored uncompressed, so that only
// its width can make it unloadable.
std::string greyRowPng(std::uint32_t width) {
    // Each row starts with a filter byte, here 0 for no filter, so the row is one byte longer than
    // the image is wide.
    const std::string row = std::string(1, '\0') + std::string(width, '\x80');
    std::string zlib = "\x78\x01";
    zlib += '\x01';  // the final stored block
    // A stored block gives its length in 16 bits, low byte first, and then the complement. A width
    // of 4096 makes 4097 bytes, written 01 10 FE EF. Widths above 65534 would need a second block.
    const auto length = static_cast<std::uint16_t>(row.size());
    zlib += static_cast<char>(length & 0xFF);
    zlib += static_cast<char>(length >> 8);
    zlib += static_cast<char>(~length & 0xFF);
    zlib += static_cast<char>((~length >> 8) & 0xFF);
    zlib += row;
    // The Adler-32 checksum of the uncompressed row, which ends a zlib stream.
    std::uint32_t a = 1, b = 0;
    for (const char c : row) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(zlib, (b << 16) | a);

    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, 1);
    // The length is given because the text holds NUL bytes and would otherwise end after the first
    // one.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", "");
    return png;
}

TEST(DecodePng, LoadsTheShippedIconAsABlackShapeWithSoftEdges) {
    const std::optional<Image> image = decodePng(fileContents(iconPath));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelWidth, 40u);
    EXPECT_EQ(image->pixelHeight, 40u);
    EXPECT_EQ(image->width, 40.0);
    EXPECT_EQ(image->height, 40.0);
    ASSERT_EQ(image->rgba.size(), 40u * 40u * 4u);

    // Flags gathered over all pixels: the colour must be black throughout, while clear, solid and
    // partly covered pixels must each occur at least once.
    bool clear = false, solid = false, partial = false, onlyBlack = true;
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
        onlyBlack = onlyBlack && image->rgba[i] == 0 && image->rgba[i + 1] == 0 && image->rgba[i + 2] == 0;
        const std::uint8_t alpha = image->rgba[i + 3];
        clear = clear || alpha == 0;
        solid = solid || alpha == 255;
        partial = partial || (alpha > 0 && alpha < 255);
    }
    EXPECT_TRUE(onlyBlack);
    EXPECT_TRUE(clear);
    EXPECT_TRUE(solid);
    EXPECT_TRUE(partial);
}

TEST(DecodePng, GivesNothingForWhatIsNotAWholePng) {
    const std::string icon = fileContents(iconPath);
    ASSERT_GT(icon.size(), 60u);

    EXPECT_FALSE(decodePng("not an image\n"));
    EXPECT_FALSE(decodePng(icon.substr(0, icon.size() / 2)));
    // The 8-byte signature and the 25-byte header chunk make 33 bytes, so this cut leaves a
    // complete header with no pixel data.
    EXPECT_FALSE(decodePng(icon.substr(0, 33)));
    EXPECT_FALSE(decodePng(""));
}

// Tests both sides of the limit with images that differ in width alone. The grey value comes back
// in the colour channels with full alpha.
TEST(DecodePng, RefusesImagesWiderThan4096Pixels) {
    const std::optional<Image> widest = decodePng(greyRowPng(4096));
    ASSERT_TRUE(widest.has_value());
    EXPECT_EQ(widest->pixelWidth, 4096u);
    EXPECT_EQ(widest->rgba[0], 0x80);
    EXPECT_EQ(widest->rgba[3], 0xFF);

    EXPECT_FALSE(decodePng(greyRowPng(4097)));
}

}  // namespace
}  // namespace verrin
