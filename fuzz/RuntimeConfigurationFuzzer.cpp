// runtime.json bytes in: the map is all members when all are strings, else empty,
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
    bool allStrings = object.has_value();
    if (object)
        for (const auto& [key, value] : *object) allStrings = allStrings && value.kind == JsonScalar::Kind::string;
    if (!allStrings || object->empty()) {
        fuzz::require(configuration.empty(), "a map from a text that is not an object of strings");
        return;
    }
    for (const auto& [key, value] : *object)
        fuzz::require(configuration.count(key) == 1, "a member is missing from the map");
    for (const auto& [key, value] : configuration)
        fuzz::require(findMember(*object, key) && findMember(*object, key)->string == value,
                      "a value other than the first member's");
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
