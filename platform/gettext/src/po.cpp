/*
 * Turns the text of a .po catalogue into lookup maps, one line at a time. The parser gathers one
 * entry and files or drops it when a blank line, the next msgctxt or msgid, a flag comment after
 * its msgstr, or the end of the text closes it. Continuation lines are appended through a pointer
 * to the string begun last, which points into the current entry and must be set anew whenever that
 * entry is reset. The plural count is read last, because it comes from the header entry, which has
 * to be filed first.
 */
#include "gettext/po.hpp"

#include "utf8/utf8.hpp"

#include <charconv>
#include <optional>

namespace po {

namespace {

// The entry being gathered. `has_id` tells an entry whose msgid is empty, as the header's is, from
// one that has no msgid yet. `strs` is ordered, so the plural forms are visited by index even when
// the text lists them out of order.
struct Entry {
    bool fuzzy = false;
    bool has_id = false;
    std::optional<std::string> context;
    std::string id;
    std::optional<std::string> id_plural;
    std::map<int, std::string> strs; // -1 for the singular msgstr
};

// The carriage return counts as space, so trimming a line also removes what CRLF line ends leave
// behind.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Decodes one C-style quoted string; nullopt when the line holds none.
std::optional<std::string> unquote(std::string_view s) {
    s = trim(s);
    // The size is checked first so that a lone quote is not taken as both the opening and the
    // closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        return std::nullopt;
    }
    s = s.substr(1, s.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A backslash with nothing after it is kept as it stands, which also keeps the read of the
        // next character in range.
        if (c != '\\' || i + 1 == s.size()) {
            out += c;
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '\'':
            out += '\'';
            break;
        case '?':
            out += '?';
            break;
        case 'x': {
            int value = 0;
            std::size_t digits = 0;
            // Takes two hex digits at most: \x42 gives "B", and \x421 gives "B" followed by "1".
            while (i + 1 < s.size() && digits < 2 && utf8::hex_digit(s[i + 1]) >= 0) {
                value = value * 16 + utf8::hex_digit(s[++i]);
                ++digits;
            }
            if (digits == 0) {
                out += "\\x";
            } else {
                out += static_cast<char>(value);
            }
            break;
        }
        default:
            // Takes up to three octal digits: \101 is 1*64 + 0*8 + 1 = 65, "A". Three digits can
            // exceed a byte, as \777 is 511, so the mask keeps the low eight bits.
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7';
                     ++k) {
                    value = value * 8 + (s[++i] - '0');
                }
                out += static_cast<char>(value & 0xFF);
            } else {
                // An unknown escape keeps its backslash, so no text is lost.
                out += '\\';
                out += e;
            }
        }
    }
    return out;
}

// Files the entry in the map that fits it, or drops it, and resets it in either case. The reset
// destroys the strings a continuation pointer may refer to. When an id occurs twice, the later
// translation replaces the earlier one.
void finish(Entry& entry, Catalogue& catalogue) {
    if (entry.has_id && !entry.fuzzy) {
        if (entry.id_plural) {
            std::vector<std::string> forms;
            bool complete = !entry.strs.empty();
            int expected = 0;
            for (auto& [index, text] : entry.strs) {
                // The indices must run 0, 1, 2 without a gap: forms 0 and 2 alone fail, as 2 is
                // compared with 1. A plain msgstr in a plural entry has index -1, sorts first and
                // fails against 0.
                if (index != expected++ || text.empty()) {
                    complete = false;
                }
                forms.push_back(text);
            }
            if (complete) {
                if (entry.context) {
                    catalogue.plural_with_context[{*entry.context, entry.id}] = std::move(forms);
                } else {
                    catalogue.plural[entry.id] = std::move(forms);
                }
            }
        } else if (auto it = entry.strs.find(-1); it != entry.strs.end()) {
            // An empty msgid is the header only without a context. The header is stored even when
            // its text is empty, and it never gets into `singular`.
            if (entry.id.empty() && !entry.context) {
                catalogue.header = it->second;
            } else if (!it->second.empty()) {
                if (entry.context) {
                    catalogue.with_context[{*entry.context, entry.id}] = it->second;
                } else {
                    catalogue.singular[entry.id] = it->second;
                }
            }
        }
    }
    entry = Entry{};
}

// Matches whole keywords: a space, a quote or the line's end must follow, so "msgid" does not
// match a "msgid_plural" line. `rest` is set only on a match.
bool starts_with_keyword(std::string_view line, std::string_view keyword, std::string_view& rest) {
    if (!line.starts_with(keyword)) {
        return false;
    }
    std::string_view after = line.substr(keyword.size());
    if (!after.empty() && !is_space(after.front()) && after.front() != '"') {
        return false;
    }
    rest = after;
    return true;
}

} // namespace

Catalogue parse_po(std::string_view text) {
    Catalogue catalogue;
    Entry entry;
    // Kept outside the entry because the flag comment comes before the entry it marks, and closing
    // the previous entry must not lose it.
    bool pending_fuzzy = false;
    // Where continuation lines go.
    std::string* target = nullptr;
    bool entry_has_strs = false;

    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Without a newline the rest of the text was this line, and the empty remainder ends the
        // loop.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        line = trim(line);

        if (line.empty()) {
            // A msgctxt still waiting for its msgid is not closed by a blank line.
            if (entry.has_id) {
                finish(entry, catalogue);
            }
            target = nullptr;
            entry_has_strs = false;
            continue;
        }
        if (line.starts_with("#")) {
            target = nullptr;
            if (line.starts_with("#~")) {
                continue; // obsolete
            }
            if (line.starts_with("#,")) {
                // Flags after a msgstr belong to the next entry, so the current one is filed
                // first.
                if (entry_has_strs) {
                    finish(entry, catalogue);
                    entry_has_strs = false;
                }
                if (line.find("fuzzy") != std::string_view::npos) {
                    pending_fuzzy = true;
                }
            }
            continue;
        }
        if (line.front() == '"') {
            // A string that continues nothing is ignored, such as one after a comment or an
            // unknown line.
            if (target != nullptr) {
                if (auto s = unquote(line)) {
                    *target += *s;
                }
            }
            continue;
        }
        std::string_view rest;
        if (starts_with_keyword(line, "msgctxt", rest)) {
            if (entry.has_id || entry_has_strs) {
                finish(entry, catalogue);
                entry_has_strs = false;
            }
            // The exchange uses the flag up, so it marks one entry and not those after it.
            entry.fuzzy = std::exchange(pending_fuzzy, false) || entry.fuzzy;
            // A context without a readable string becomes the empty context, which is still
            // different from having none.
            entry.context = unquote(rest).value_or("");
            target = &*entry.context;
        } else if (starts_with_keyword(line, "msgid_plural", rest)) {
            entry.id_plural = unquote(rest).value_or("");
            target = &*entry.id_plural;
        } else if (starts_with_keyword(line, "msgid", rest)) {
            // Only an earlier msgid closes the entry here; a msgctxt read just before belongs to
            // this msgid and stays.
            if (entry.has_id) {
                finish(entry, catalogue);
                entry_has_strs = false;
            }
            // After a msgctxt the flag already sits in the entry and the pending one is spent, so
            // the entry's own value has to be kept.
            entry.fuzzy = std::exchange(pending_fuzzy, false) || entry.fuzzy;
            entry.has_id = true;
            entry.id = unquote(rest).value_or("");
            target = &entry.id;
        } else if (line.starts_with("msgstr[")) {
            std::size_t close = line.find(']');
            // Means no valid index; -1 is taken by the singular msgstr.
            int index = -2;
            if (close != std::string_view::npos) {
                std::string_view digits = line.substr(7, close - 7);
                int value = 0;
                auto [ptr, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // The whole bracket must be a number: [x] and [1x] are refused, and so is a
                // negative index, which could otherwise land on the singular's place.
                if (ec == std::errc{} && ptr == digits.data() + digits.size() && value >= 0) {
                    index = value;
                }
            }
            if (index >= 0 && entry.has_id) {
                entry.strs[index] = unquote(line.substr(close + 1)).value_or("");
                target = &entry.strs[index];
                entry_has_strs = true;
            } else {
                target = nullptr;
            }
        } else if (starts_with_keyword(line, "msgstr", rest)) {
            if (entry.has_id) {
                entry.strs[-1] = unquote(rest).value_or("");
                target = &entry.strs[-1];
                entry_has_strs = true;
            } else {
                target = nullptr;
            }
        } else {
            target = nullptr; // not recognised: skipped
        }
    }
    // The last entry need not be followed by a blank line.
    if (entry.has_id) {
        finish(entry, catalogue);
    }

    std::string forms = header_field(catalogue, "Plural-Forms");
    if (auto pos = forms.find("nplurals="); pos != std::string::npos) {
        int n = 0;
        // Skips the nine characters of "nplurals=". The number ends at the first non-digit, so
        // "nplurals=2; plural=..." gives 2; a missing, zero or unreadable number leaves the
        // default.
        const char* begin = forms.data() + pos + 9;
        auto [ptr, ec] = std::from_chars(begin, forms.data() + forms.size(), n);
        if (ec == std::errc{} && n > 0) {
            catalogue.plural_count = n;
        }
    }
    return catalogue;
}

// Walks the header's lines, which are split by the newlines that unquoting made from \n. The first
// field with exactly this name wins, upper and lower case being distinct.
std::string header_field(const Catalogue& catalogue, std::string_view name) {
    std::string_view header = catalogue.header;
    while (!header.empty()) {
        std::size_t eol = header.find('\n');
        std::string_view line = header.substr(0, eol);
        header = eol == std::string_view::npos ? std::string_view{} : header.substr(eol + 1);
        // Splits at the first colon, so the value may contain colons itself.
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == name) {
            return std::string(trim(line.substr(colon + 1)));
        }
    }
    return {};
}

} // namespace po
