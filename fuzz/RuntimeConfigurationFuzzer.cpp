// runtime.json bytes in: the map is all members (the last of equal keys) when all
// are strings without a NUL, else empty,
// and the bundle's file gives the same map as the bytes.
#include <filesystem>

#include "config/Configuration.h"
#include "fuzz/FuzzChecks.h"
#include "portable/Json.h"

using namespace verrin;

namespace {

const std::string& bundle() {
    static const std::string path = [] {
        std::string folder = fuzz::scratchFolder() + "/Messages Verrin.app";
        std::filesystem::create_directories(folder + "/Contents/Resources");
        return folder;
    }();
    return path;
}

void checkAgainstMembers(std::string_view bytes, const Configuration& configuration) {
    const auto object = parseJsonObject(bytes);
    // The last member of a key counts; every counted one must be a string without a NUL.
    bool usable = object.has_value() && !object->empty();
    if (object)
        for (const auto& [key, value] : *object) {
            const JsonScalar* counted = findMember(*object, key);
            usable =
                usable && counted->kind == JsonScalar::Kind::string && counted->string.find('\0') == std::string::npos;
        }
    if (!usable) {
        fuzz::require(configuration.empty(), "a map from a text that is not an object of usable strings");
        return;
    }
    for (const auto& [key, value] : *object)
        fuzz::require(configuration.count(key) == 1, "a member is missing from the map");
    for (const auto& [key, value] : configuration)
        fuzz::require(findMember(*object, key) && findMember(*object, key)->string == value,
                      "a value other than the last member's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const Configuration configuration = parseRuntimeConfiguration(bytes);
    checkAgainstMembers(bytes, configuration);
    fuzz::writeFile(bundle() + "/Contents/Resources/runtime.json", bytes);
    fuzz::require(resolveConfiguration({}, bundle()) == configuration, "the file gives another map");
    return 0;
}
