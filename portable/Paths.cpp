/*
 * Joins, shortens and tidies slash-separated paths and encodes them as file URIs, working on the
 * text alone without asking the file system. The functions keep no state and return new strings;
 * absolutePath builds on appendingPathComponent for relative input.
 */
#include "portable/Paths.h"

namespace verrin {

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    std::string joined(base);
    // With an empty base the component comes back untouched, leading "/" included.
    if (joined.empty()) return std::string(component);
    if (joined.back() != '/') joined += '/';
    // The one separator is already there; a component's own leading "/" would add more.
    const std::size_t start = component.find_first_not_of('/');
    if (start != std::string_view::npos) joined += component.substr(start);
    return joined;
}

std::string deletingLastPathComponent(std::string_view path) {
    const std::size_t lastEnd = path.find_last_not_of('/');
    // Only slashes: the root is its own parent.
    if (lastEnd == std::string_view::npos) return path.empty() ? std::string() : "/";
    const std::size_t slash = path.rfind('/', lastEnd);
    if (slash == std::string_view::npos) return std::string();
    // Skips the whole run of slashes before the last component, so "/a//b" gives "/a" and not
    // "/a/".
    const std::size_t parentEnd = path.find_last_not_of('/', slash);
    if (parentEnd == std::string_view::npos) return "/";
    return std::string(path.substr(0, parentEnd + 1));
}

std::string withoutEmptyOrDotComponents(std::string_view path) {
    std::string result = !path.empty() && path.front() == '/' ? "/" : "";
    std::size_t begin = 0;
    // A trailing "/" leaves begin equal to the size, which gives one last empty component; the
    // next step passes the size and ends the loop. A relative path of only "." components becomes
    // empty.
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(begin, end - begin);
        if (!component.empty() && component != ".") {
            if (!result.empty() && result.back() != '/') result += '/';
            result += component;
        }
        begin = end + 1;
    }
    return result;
}

std::string absolutePath(std::string_view path, std::string_view cwd) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    // Joining an empty path would leave a "/" after cwd. The result is absolute only if cwd is.
    if (path.empty()) return std::string(cwd);
    return appendingPathComponent(cwd, path);
}

std::string fileURI(std::string_view absolutePath) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolutePath.size());
    for (const char c : absolutePath) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside hexDigits.
        // As unsigned, 0xC3 splits into 12 and 3 and gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += c;
        } else {
            uri += '%';
            uri += hexDigits[byte >> 4];
            uri += hexDigits[byte & 0x0F];
        }
    }
    return uri;
}

}  // namespace verrin
