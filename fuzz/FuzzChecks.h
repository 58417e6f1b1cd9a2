#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "menu/HealthLines.h"
#include "worker/HealthReport.h"

namespace verrin::fuzz {

// Stops the run with a report that libFuzzer keeps as a crash.
[[noreturn]] void fail(const char* what);

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

bool isValidUtf8(std::string_view text);

// The two lines for a report must be a row of the table, or the table's
// attention line with a cut of the report's own detail.
void checkLines(const HealthReport& report, const WorkerState& worker, double now, const LineViews& lines);

// Both reports carry the same four values.
bool sameReport(const HealthReport& a, const HealthReport& b);

// A fresh folder in /dev/shm (else /tmp), removed when the fuzzer exits.
const std::string& scratchFolder();

// Replaces the file's content with the bytes.
void writeFile(const std::string& path, std::string_view bytes);

}  // namespace verrin::fuzz
