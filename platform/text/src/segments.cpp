#include "text/segments.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace text {
namespace {

std::vector<std::size_t> boundaries(std::string_view utf8, bool words) {
    // Invalid UTF-8 becomes U+FFFD, one per bad sequence.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // UTF-16 offset to character index.
    std::vector<std::size_t> to_char(static_cast<std::size_t>(u.length()) + 1, 0);
    std::size_t ci = 0;
    for (std::int32_t k = 0; k < u.length(); ++k) {
        to_char[static_cast<std::size_t>(k)] = ci;
        bool pair = U16_IS_LEAD(u.charAt(k)) && k + 1 < u.length() && U16_IS_TRAIL(u.charAt(k + 1));
        if (!pair) {
            ++ci;
        }
    }
    to_char[static_cast<std::size_t>(u.length())] = ci;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
              : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::size_t> out;
    if (U_FAILURE(status) || !it) {
        // Without ICU's data every character stands alone.
        for (std::size_t i = 0; i <= ci; ++i) {
            out.push_back(i);
        }
        return out;
    }
    it->setText(u);
    for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
        out.push_back(to_char[static_cast<std::size_t>(b)]);
    }
    if (out.empty() || out.back() != ci) {
        out.push_back(ci);
    }
    return out;
}

} // namespace

std::vector<std::size_t> word_boundaries(std::string_view utf8) {
    return boundaries(utf8, true);
}

std::vector<std::size_t> grapheme_boundaries(std::string_view utf8) {
    return boundaries(utf8, false);
}

} // namespace text
