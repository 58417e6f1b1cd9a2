#include "trayicon/Arguments.h"

namespace verrin::trayicon {

std::optional<Arguments> parseArguments(const std::vector<std::string>& words) {
    Arguments arguments;
    bool named = false;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        if (i + 1 >= words.size() || words[i + 1].empty()) return std::nullopt;
        if (words[i] == "--item") {
            arguments.itemName = words[i + 1];
            named = true;
        } else if (words[i] == "--path") {
            arguments.itemPath = words[i + 1];
        } else {
            return std::nullopt;
        }
    }
    if (!named) return std::nullopt;
    return arguments;
}

}  // namespace verrin::trayicon
