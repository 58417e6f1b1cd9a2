// The same bytes read from a real health.json give what they give in memory.
#include "fuzz/FuzzChecks.h"
#include "platform/posix/Files.h"

using namespace verrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    fuzz::writeFile(fuzz::scratchFolder() + "/health.json", bytes);
    const auto fromFile = readHealthReport(fuzz::scratchFolder());
    const auto fromBytes = parseHealthReport(bytes);
    fuzz::require(fromFile.has_value() == fromBytes.has_value(), "file and bytes disagree on validity");
    if (fromFile) fuzz::require(fuzz::sameReport(*fromFile, *fromBytes), "file and bytes give other values");
    return 0;
}
