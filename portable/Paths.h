#pragma once

#include <string>
#include <string_view>

namespace verrin {

// Plain path arithmetic: nothing is normalised and ".." is never resolved.

// base joined with component by exactly one "/" (none added when base ends in one).
std::string appendingPathComponent(std::string_view base, std::string_view component);

// The path without its last component ("/a/b/c" and "/a/b/c/" give "/a/b"; "/x" gives "/").
std::string deletingLastPathComponent(std::string_view path);

// The path without empty and "." components ("/a//./b/" gives "/a/b"). ".." is
// kept: resolving it without the file system would be wrong across symbolic links.
std::string withoutEmptyOrDotComponents(std::string_view path);

// An absolute path: a relative one is taken against cwd.
std::string absolutePath(std::string_view path, std::string_view cwd);

// A file:// URI with every byte outside the unreserved set and "/" percent-encoded.
std::string fileURI(std::string_view absolutePath);

}  // namespace verrin
