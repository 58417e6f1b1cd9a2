#pragma once

#include <optional>
#include <string_view>

#include "portable/Image.h"

namespace verrin {

// Decodes the bytes of a PNG file; nothing when they are not a PNG or it is damaged.
std::optional<Image> decodePng(std::string_view bytes);

}  // namespace verrin
