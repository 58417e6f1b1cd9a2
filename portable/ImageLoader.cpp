/*
 * Turns PNG bytes in memory into straight RGBA pixels with libspng, using a fresh context for each
 * call. The limits and the input are set first, the header then gives the buffer size, and the
 * pixels are decoded last; a failed step yields nothing.
 */
#include "portable/ImageLoader.h"

#include <spng.h>

#include <memory>

namespace verrin {

namespace {

struct SpngDeleter {
    void operator()(spng_ctx* context) const noexcept { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// Far above any status-bar icon, and small enough that a hostile header
// cannot make the decoder allocate more than 64 MiB.
constexpr std::uint32_t maximumSide = 4096;
constexpr std::size_t maximumChunkSize = 1 << 20;

}  // namespace

std::optional<Image> decodePng(std::string_view bytes) {
    SpngContext context(spng_ctx_new(0));
    if (!context) return std::nullopt;
    spng_ctx* png = context.get();
    // With the limits set before the header is read, a side above 4096 fails there, before the
    // pixel buffer is allocated.
    if (spng_set_image_limits(png, maximumSide, maximumSide) != 0 ||
        spng_set_chunk_limits(png, maximumChunkSize, maximumChunkSize) != 0 ||
        spng_set_png_buffer(png, bytes.data(), bytes.size()) != 0) {
        return std::nullopt;
    }

    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_get_ihdr(png, &header) != 0 || header.width == 0 || header.height == 0 ||
        spng_decoded_image_size(png, SPNG_FMT_RGBA8, &size) != 0) {
        return std::nullopt;
    }

    Image image;
    image.rgba.resize(size);
    // SPNG_DECODE_TRNS carries tRNS transparency into the alpha bytes; without it those pixels
    // would come out opaque.
    if (spng_decode_image(png, image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
        return std::nullopt;
    }
    image.pixelWidth = header.width;
    image.pixelHeight = header.height;
    image.setSize(header.width, header.height);
    return image;
}

}  // namespace verrin
