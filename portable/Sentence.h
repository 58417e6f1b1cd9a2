#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace verrin {

// A value for one placeholder of a sentence: "{path}" is replaced by the value named "path".
struct Placeholder {
    std::string_view name;
    std::string_view value;
};

// The sentence with each "{name}" replaced by its value. A brace that opens no
// named placeholder is kept as it is, so a sentence shows whatever it holds.
// Allocates only the sentence it returns.
std::string fillSentence(std::string_view sentence, std::initializer_list<Placeholder> values);

}  // namespace verrin
