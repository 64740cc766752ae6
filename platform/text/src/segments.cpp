/*
 * Finds where text may be split into user-visible characters and words, using ICU break iterators
 * with the root locale, so results don't vary with the user's language. The list functions convert
 * the whole text to UTF-16, walk it once and return character indices. The single-position
 * functions build a ByteClusters over the UTF-8 and work in byte offsets, first stepping back to a
 * character's start where the offset may lie inside one. If ICU gives no iterator, the lists hold
 * every character and ByteClusters steps byte by byte.
 */
#include "text/segments.hpp"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace text {
namespace {

std::vector<std::size_t> boundaries(std::string_view utf8, bool words) {
    // Invalid UTF-8 becomes U+FFFD, one per bad sequence.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // UTF-16 offset to character index.
    std::vector<std::size_t> to_char(static_cast<std::size_t>(u.length()) + 1, 0);
    std::size_t ci = 0;
    // Both halves of a surrogate pair get the same index, and the count moves on after the second:
    // "a", U+1F600, "b" gives 0, 1, 1, 2, then 3 for the end.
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

// A character break iterator over the UTF-8 bytes themselves: its offsets are byte offsets, and
// its random access looks only at the text around the asked offset.
class ByteClusters {
  public:
    // ICU reads the caller's bytes in place, so the viewed text must outlive this object.
    explicit ByteClusters(std::string_view utf8) : size_(utf8.size()) {
        UErrorCode status = U_ZERO_ERROR;
        text_.adoptInstead(
            utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status));
        if (U_FAILURE(status)) {
            text_.adoptInstead(nullptr);
            return;
        }
        it_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && it_) {
            it_->setText(text_.getAlias(), status);
        }
        // The queries test only whether it_ is set, so an iterator that failed to take the text
        // must not stay.
        if (U_FAILURE(status)) {
            it_.reset();
        }
    }

    // Without ICU's data every byte stands alone, which never cuts a sequence wrongly by much.
    std::size_t following(std::size_t at) {
        if (at >= size_) {
            return size_;
        }
        if (!it_) {
            return at + 1;
        }
        std::int32_t b = it_->following(static_cast<std::int32_t>(at));
        return b == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(b);
    }

    std::size_t preceding(std::size_t at) {
        if (at == 0) {
            return 0;
        }
        at = std::min(at, size_);
        if (!it_) {
            return at - 1;
        }
        std::int32_t b = it_->preceding(static_cast<std::int32_t>(at));
        return b == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(b);
    }

    bool is_boundary(std::size_t at) {
        if (at == 0 || at >= size_ || !it_) {
            return true;
        }
        return it_->isBoundary(static_cast<std::int32_t>(at)) != 0;
    }

  private:
    std::size_t size_;
    icu::LocalUTextPointer text_;
    // Declared after text_ so that it is destroyed first, while the text is still open.
    std::unique_ptr<icu::BreakIterator> it_;
};

} // namespace

namespace {

// The start of the character that byte `at` belongs to.
std::size_t character_start(std::string_view utf8, std::size_t at) {
    while (at > 0 && at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

} // namespace

// An offset on a cluster boundary gives an empty range, and one inside a cluster gives the whole
// cluster. For "e" plus U+0301 (bytes 65 CC 81), offsets 1 and 2 both step to start 1, which is no
// boundary, so the result is {0, 3}.
ByteRange grapheme_cluster_at(std::string_view utf8, std::size_t at) {
    at = std::min(at, utf8.size());
    ByteClusters clusters(utf8);
    const std::size_t start = character_start(utf8, at);
    const bool starts_cluster = clusters.is_boundary(start);
    if (start == at && starts_cluster) {
        return {at, at};
    }
    return {starts_cluster ? start : clusters.preceding(start), clusters.following(start)};
}

std::size_t next_grapheme_break(std::string_view utf8, std::size_t at) {
    return ByteClusters(utf8).following(at);
}

std::size_t prev_grapheme_break(std::string_view utf8, std::size_t at) {
    ByteClusters clusters(utf8);
    const std::size_t start = character_start(utf8, at);
    // From inside a character that begins a cluster, the break before `at` is that character's
    // start; preceding(start) would skip back one cluster too many.
    if (start != at && clusters.is_boundary(start)) {
        return start;
    }
    return clusters.preceding(start);
}

// Character indices, not bytes: "ab cd" gives 0, 2, 3, 5.
std::vector<std::size_t> word_boundaries(std::string_view utf8) {
    return boundaries(utf8, true);
}

std::vector<std::size_t> grapheme_boundaries(std::string_view utf8) {
    return boundaries(utf8, false);
}

} // namespace text
