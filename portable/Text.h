#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verrin {

// The first `count` user-perceived characters (extended grapheme clusters) of
// UTF-8 text; the whole text when it has no more than that.
std::string firstGraphemeClusters(std::string_view utf8, std::size_t count);

// The length in bytes of those first `count` clusters.
std::size_t graphemeClusterPrefixLength(std::string_view utf8, std::size_t count);

}  // namespace verrin
