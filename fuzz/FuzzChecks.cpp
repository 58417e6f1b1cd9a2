#include "fuzz/FuzzChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "menu/MenuTexts.h"
#include "portable/Text.h"

namespace verrin::fuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void checkLines(const HealthReport& report, const WorkerState& worker, double now, const LineViews& lines) {
    if (lines.status == menuText(MenuText::running)) {
        require(lines.detail == menuText(MenuText::runningDetail), "running with another detail");
        require(report.status == StatusWords::running && worker.present && worker.running,
                "running without a running worker");
        require(report.pid == worker.processIdentifier, "running for another process");
        require(now - report.updated_at < freshnessSeconds, "running on a stale report");
        require(report.updated_at - now <= aheadToleranceSeconds, "running on a report stamped too far ahead");
        return;
    }
    if (lines.status == menuText(MenuText::needsAttention)) {
        require(report.status == StatusWords::needsAttention, "attention without an attention report");
        if (!report.detail) {
            require(lines.detail == menuText(MenuText::checkLogsDetail),
                    "no detail from the report, yet not the fixed one");
            return;
        }
        const std::string_view detail = *report.detail;
        require(detail.substr(0, lines.detail.size()) == lines.detail, "detail is not a prefix of the report's");
        require(isValidUtf8(lines.detail), "detail cut inside a character");
        require(firstGraphemeClusters(lines.detail, detailCharacterLimit) == lines.detail, "detail cut too long");
        require(lines.detail.size() == detail.size() || lines.detail.size() >= detailCharacterLimit,
                "detail cut too short");
        return;
    }
    require(lines.status == menuText(MenuText::starting), "status line from outside the table");
    require(lines.detail == menuText(MenuText::waitingDetail), "starting with another detail");
}

bool sameReport(const HealthReport& a, const HealthReport& b) {
    return a.status == b.status && std::memcmp(&a.updated_at, &b.updated_at, sizeof a.updated_at) == 0 &&
           a.pid == b.pid && a.detail == b.detail;
}

namespace {

std::string makeScratchFolder() {
    // Memory-backed when the machine has it: one file is written per input.
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/verrin-fuzz-XXXXXX" : "/tmp/verrin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
    std::string folder = pattern;
    static std::string removeAtExit;
    removeAtExit = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    return folder;
}

}  // namespace

const std::string& scratchFolder() {
    static const std::string folder = makeScratchFolder();
    return folder;
}

void writeFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot write the scratch file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got <= 0) fail("short write to the scratch file");
        written += static_cast<std::size_t>(got);
    }
    ::close(fd);
}

}  // namespace verrin::fuzz
