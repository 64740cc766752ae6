// Line-break opportunities (Unicode line breaking over the UTF-8 text, so positions are bytes)
// and trimming of white space at line ends.

#include "lumo-pdf/text.hpp"
#include "utf8/utf8.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace lumo::pdf::text {

// Owns the ICU iterator and closes it once. A null iterator means the rules could not be opened,
// and breaks() then works from line feeds alone.
struct LineBreaker::Impl {
    UBreakIterator* iterator = nullptr;
    ~Impl() {
        if (iterator != nullptr) {
            ubrk_close(iterator);
        }
    }
};

LineBreaker::LineBreaker() : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->iterator = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
        impl_->iterator = nullptr;
    }
}

LineBreaker::~LineBreaker() = default;
LineBreaker::LineBreaker(LineBreaker&&) noexcept = default;
LineBreaker& LineBreaker::operator=(LineBreaker&&) noexcept = default;

// Offsets ascend and point just after the break; a non-empty text ends with a mandatory entry at
// its size. For "ab cd\nef" the rules give 3 optional, then 6 and 8 mandatory.
std::vector<LineBreak> LineBreaker::breaks(std::string_view text) {
    std::vector<LineBreak> out;
    if (text.empty()) {
        return out;
    }
    bool done = false;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut =
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (impl_->iterator != nullptr && U_SUCCESS(status)) {
        ubrk_setUText(impl_->iterator, ut, &status);
        if (U_SUCCESS(status)) {
            ubrk_first(impl_->iterator);
            for (std::int32_t at = ubrk_next(impl_->iterator); at != UBRK_DONE;
                 at = ubrk_next(impl_->iterator)) {
                const auto offset = static_cast<std::size_t>(at);
                const std::int32_t rule = ubrk_getRuleStatus(impl_->iterator);
                const bool hard = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT;
                // The first position ubrk_next gives lies past 0, so offset - 1 is in range.
                out.push_back({offset, hard || text[offset - 1] == '\n'});
            }
            done = true;
        }
    }
    utext_close(ut);
    if (!done) {
        // Without the rules, only the mandatory opportunities.
        out.clear();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                out.push_back({i + 1, true});
            }
        }
    }
    // Text that ends in a line feed already has this entry from the loop above, so the end is not
    // listed twice.
    if (out.empty() || out.back().offset != text.size()) {
        out.push_back({text.size(), true});
    }
    out.back().mandatory = true;
    return out;
}

std::vector<LineBreak> line_breaks(std::string_view text) {
    LineBreaker breaker;
    return breaker.breaks(text);
}

// The result stays between start and end: a range of nothing but white space gives start. No-break
// spaces and line feeds count as white space too.
std::size_t trim_line_end(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t at = end;
    while (at > start) {
        // The character that ends at `at`: back over at most three continuation bytes.
        std::size_t lead = at - 1;
        while (lead > start && at - lead < 4 &&
               (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        // The text is cut at `at` so that the decoder cannot read past it, and the length check
        // stops at stray continuation bytes. For "a" followed by U+3000, which takes three bytes,
        // `at` goes from 4 to 1.
        const utf8::Decoded decoded = utf8::decode_at(text.substr(0, at), lead);
        if (!decoded.valid || lead + decoded.length != at ||
            !u_isUWhiteSpace(static_cast<UChar32>(decoded.scalar))) {
            break;
        }
        at = lead;
    }
    return at;
}

} // namespace lumo::pdf::text
