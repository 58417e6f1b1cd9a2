#include "portable/Sentence.h"

namespace verrin {

std::string fillSentence(std::string_view sentence, std::initializer_list<Placeholder> values) {
    std::string filled;
    filled.reserve(sentence.size() + 32);
    std::size_t at = 0;
    // Each "}" closes the placeholder that the nearest "{" before it opens.
    for (std::size_t close = sentence.find('}'); close != std::string_view::npos; close = sentence.find('}', at)) {
        const std::size_t open = sentence.rfind('{', close);
        const Placeholder* value = nullptr;
        if (open != std::string_view::npos && open >= at)
            for (const Placeholder& candidate : values)
                if (candidate.name == sentence.substr(open + 1, close - open - 1)) value = &candidate;
        if (value) filled.append(sentence.substr(at, open - at)).append(value->value);
        else filled.append(sentence.substr(at, close + 1 - at));
        at = close + 1;
    }
    return filled.append(sentence.substr(at));
}

}  // namespace verrin
