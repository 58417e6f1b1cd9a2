#include "portable/Text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace verrin {

namespace {

// Created once and reused; the program is single-threaded. Null when ICU has
// no break rules to offer (missing data).
icu::BreakIterator* characterIterator() {
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) created.reset();
        return created;
    }();
    return iterator.get();
}

// Counts code points instead, so that a cut never splits a UTF-8 sequence.
std::size_t codePointPrefixLength(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        bool isLead = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
        if (isLead && seen++ == count) return i;
    }
    return utf8.size();
}

// ASCII other than CR is one character a byte, and an ASCII byte after the cut
// cannot join the character before it; only CR LF joins two ASCII bytes.
bool cutsBetweenPlainAscii(std::string_view utf8, std::size_t count) {
    for (std::size_t i = 0; i <= count && i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x80 || byte == '\r') return false;
    }
    return true;
}

std::size_t clusterPrefixLength(std::string_view utf8, std::size_t count) {
    if (cutsBetweenPlainAscii(utf8, count)) return count;
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr) return codePointPrefixLength(utf8, count);

    // UText's lengths are 32-bit; the clusters we keep lie far inside that.
    const auto length = static_cast<std::int64_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, utf8.data(), length, &status);
    if (U_SUCCESS(status)) iterator->setText(&text, status);
    if (U_FAILURE(status)) {
        utext_close(&text);
        return codePointPrefixLength(utf8, count);
    }

    iterator->first();
    for (std::size_t i = 0; i < count; ++i) {
        if (iterator->next() == icu::BreakIterator::DONE) break;
    }
    // The iterator keeps its own shallow copy of the UText; ours can go.
    const int32_t boundary = iterator->current();
    utext_close(&text);
    return static_cast<std::size_t>(boundary);
}

}  // namespace

std::size_t graphemeClusterPrefixLength(std::string_view utf8, std::size_t count) {
    // Every cluster takes at least one byte.
    if (utf8.size() <= count) return utf8.size();
    return clusterPrefixLength(utf8, count);
}

std::string firstGraphemeClusters(std::string_view utf8, std::size_t count) {
    return std::string(utf8.substr(0, graphemeClusterPrefixLength(utf8, count)));
}

}  // namespace verrin
