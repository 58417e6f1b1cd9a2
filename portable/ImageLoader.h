#pragma once

#include <optional>
#include <string>

#include "platform/StatusBar.h"

namespace verrin {

// Decodes a PNG file; nothing when the file is missing, not a PNG or damaged.
std::optional<Image> loadImage(const std::string& path);

}  // namespace verrin
