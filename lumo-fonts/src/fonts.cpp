/*
 * Picks the face that answers a family list, stretch, style and weight, names substitutes for a
 * family, and reads the bytes or the character map of a chosen face. A font set is built by
 * numbering its faces and choosing names for three generic classes; queries then only read it and
 * yield identifiers, which the reading functions turn back into a face. A face held in memory is
 * served from its shared bytes, any other by opening its file on each call, as nothing is cached
 * here. Failures come back as an empty optional, false or a FaceReadError.
 */
#include "lumo-fonts/fonts.hpp"

#include "lumo-fonts/sfnt.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::fonts {
namespace {

// Empty strings fill the unused places of both arrays, so code that walks them has to skip or rule
// them out.
struct Substitution {
    std::array<std::string_view, 3> keys;
    std::array<std::string_view, 2> substitutes;
};

// Keys must be in lower case, because font_substitutes lowers the name before comparing. Only the
// first row holding the name is used, so repeating a key in a later row has no effect.
constexpr std::array<Substitution, 8> SUBSTITUTIONS = {{
    {{"times", "times new roman", "timesnewroman"}, {"Liberation Serif", "DejaVu Serif"}},
    {{"arial", "arialmt", "helvetica"}, {"Liberation Sans", "DejaVu Sans"}},
    {{"courier", "courier new", ""}, {"Liberation Mono", "DejaVu Sans Mono"}},
    {{"calibri", "", ""}, {"Carlito", ""}},
    {{"cambria", "", ""}, {"Caladea", ""}},
    {{"liberation serif", "", ""}, {"DejaVu Serif", ""}},
    {{"liberation sans", "", ""}, {"DejaVu Sans", ""}},
    {{"liberation mono", "", ""}, {"DejaVu Sans Mono", ""}},
}};

// Bytes outside A to Z are kept, so the result does not depend on the locale and the non-ASCII
// bytes of a UTF-8 name stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

// CSS font matching, one property at a time: the value among `have` that the rules prefer for
// `want`, given the ordered list of preferences the rules produce.
template <typename T, typename Less>
T nearest(const std::vector<T>& have, T want, bool prefer_lower, Less less) {
    // `have` must not be empty: once an exact match is ruled out, each value lies below or above
    // `want`, so one of the two searches finds something to dereference at the end. With {3, 7}, 5
    // wanted and prefer_lower set, the answer is 3; with {7, 9} nothing lies below and 7 is taken.
    std::optional<T> best;
    // First the side the rules prefer, nearest first, then the other side, nearest first.
    for (const T& v : have) {
        if (v == want) {
            return v;
        }
    }
    auto pick_below = [&]() -> std::optional<T> {
        std::optional<T> b;
        for (const T& v : have) {
            if (less(v, want) && (!b || less(*b, v))) {
                b = v;
            }
        }
        return b;
    };
    auto pick_above = [&]() -> std::optional<T> {
        std::optional<T> b;
        for (const T& v : have) {
            if (less(want, v) && (!b || less(v, *b))) {
                b = v;
            }
        }
        return b;
    };
    best = prefer_lower ? pick_below() : pick_above();
    if (!best) {
        best = prefer_lower ? pick_above() : pick_below();
    }
    return *best;
}

std::uint16_t nearest_weight(const std::vector<std::uint16_t>& have, std::uint16_t want) {
    // The exact match is settled here because the strict comparisons of the 400 to 500 branch
    // would pass over it.
    if (std::find(have.begin(), have.end(), want) != have.end()) {
        return want;
    }
    auto less = [](std::uint16_t a, std::uint16_t b) { return a < b; };
    // Wanting 400 gives 500 from {300, 500, 700}, 300 from {300, 700} and 600 from {600, 700}.
    if (want >= 400 && want <= 500) {
        // Upwards to 500 first, then downwards, then above 500.
        std::optional<std::uint16_t> b;
        for (auto v : have) {
            if (v > want && v <= 500 && (!b || v < *b)) {
                b = v;
            }
        }
        if (b) {
            return *b;
        }
        for (auto v : have) {
            if (v < want && (!b || v > *b)) {
                b = v;
            }
        }
        if (b) {
            return *b;
        }
        return nearest(have, want, false, less);
    }
    // Below 400 lighter weights go first, above 500 heavier ones: 300 from {200, 400} gives 200,
    // 600 from {500, 900} gives 900.
    return nearest(have, want, want < 400, less);
}

// The two slanted styles stand in for each other before upright does: wanting Italic from {Normal,
// Oblique} gives Oblique. `have` must not be empty.
FontStyle nearest_style(const std::vector<FontStyle>& have, FontStyle want) {
    auto has = [&](FontStyle s) { return std::find(have.begin(), have.end(), s) != have.end(); };
    std::array<FontStyle, 3> order{};
    switch (want) {
    case FontStyle::Italic:
        order = {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal};
        break;
    case FontStyle::Oblique:
        order = {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal};
        break;
    case FontStyle::Normal:
        order = {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic};
        break;
    }
    for (FontStyle s : order) {
        if (has(s)) {
            return s;
        }
    }
    return have.front();
}

// The size limit is applied before the buffer is allocated; a file of exactly MAX_FONT_FILE_SIZE
// still passes. The descriptor stays open and belongs to the caller.
std::expected<FontBytes, FaceReadError> read_whole_fd(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return std::unexpected(FaceReadError::CannotRead);
    }
    if (static_cast<std::uint64_t>(st.st_size) > MAX_FONT_FILE_SIZE) {
        return std::unexpected(FaceReadError::TooLarge);
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
        // One read may give fewer bytes than asked for, so the loop resumes at `done`; a call
        // interrupted by a signal is repeated.
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // a file that shrank meanwhile keeps what was read
        }
        done += static_cast<std::size_t>(n);
    }
    bytes->resize(done);
    return FontBytes(std::move(bytes));
}

// Owns one descriptor and closes it on every way out of the scope. Copying is ruled out because
// two owners would close the same number twice. A failed open leaves a negative value, which
// callers must test through get().
class Fd {
  public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

// Narrows one family's faces in three passes, each keeping just the faces with the chosen value.
// That value is picked from the remaining candidates, so no pass empties the list and a family
// with a face always yields an answer. If a family has a condensed face of weight 700 and a
// normal-width one of 400, asking for normal width at 700 returns the 400 face, as stretch is
// settled before weight.
std::optional<FaceId> SystemFontSet::query(std::span<const FamilyQuery> families,
                                           std::uint16_t weight, FontStretch stretch,
                                           FontStyle style) const {
    for (const FamilyQuery& q : families) {
        const std::string* name = nullptr;
        switch (q.kind) {
        case FamilyKind::Named:
            name = &q.name;
            break;
        case FamilyKind::Serif:
            name = &serif;
            break;
        case FamilyKind::SansSerif:
            name = &sans_serif;
            break;
        case FamilyKind::Cursive:
            name = &cursive;
            break;
        case FamilyKind::Fantasy:
            name = &fantasy;
            break;
        case FamilyKind::Monospace:
            name = &monospace;
            break;
        }
        std::vector<const FaceInfo*> candidates;
        for (const FaceInfo& f : faces) {
            // Names are compared byte for byte, so case matters, and a face can match by any of
            // its names, not just the first.
            if (std::find(f.families.begin(), f.families.end(), *name) != f.families.end()) {
                candidates.push_back(&f);
            }
        }
        if (candidates.empty()) {
            continue;
        }
        std::vector<std::uint8_t> stretches;
        for (auto* f : candidates) {
            stretches.push_back(static_cast<std::uint8_t>(f->stretch));
        }
        auto want_stretch = static_cast<std::uint8_t>(stretch);
        std::uint8_t st = nearest(stretches, want_stretch, want_stretch <= 5,
                                  [](std::uint8_t a, std::uint8_t b) { return a < b; });
        std::erase_if(candidates,
                      [&](auto* f) { return static_cast<std::uint8_t>(f->stretch) != st; });
        std::vector<FontStyle> styles;
        for (auto* f : candidates) {
            styles.push_back(f->style);
        }
        FontStyle sy = nearest_style(styles, style);
        std::erase_if(candidates, [&](auto* f) { return f->style != sy; });
        std::vector<std::uint16_t> weights;
        for (auto* f : candidates) {
            weights.push_back(f->weight);
        }
        std::uint16_t w = nearest_weight(weights, weight);
        for (auto* f : candidates) {
            // Faces equal in all three properties are told apart by list order: the first wins.
            if (f->weight == w) {
                return f->id;
            }
        }
    }
    return std::nullopt;
}

// "Courier New" gives Liberation Mono, DejaVu Sans Mono and then the monospace class; a name
// outside the table gives a class alone. The family asked for is not itself put in the list.
std::vector<FamilyQuery> font_substitutes(std::string_view family) {
    std::string lowered = ascii_lower(family);
    std::vector<FamilyQuery> out;
    for (const Substitution& s : SUBSTITUTIONS) {
        // An empty name would equal the empty filler keys and pick up a row's substitutes, hence
        // the second test.
        if (std::find(s.keys.begin(), s.keys.end(), lowered) == s.keys.end() || lowered.empty()) {
            continue;
        }
        for (std::string_view sub : s.substitutes) {
            if (!sub.empty()) {
                out.push_back(FamilyQuery::named(std::string(sub)));
            }
        }
        break;
    }
    auto has = [&](std::string_view w) { return lowered.find(w) != std::string::npos; };
    // The monospace words are tested first, so a name holding both "mono" and "serif" counts as
    // monospace.
    if (has("mono") || has("courier") || has("consol")) {
        out.push_back({FamilyKind::Monospace, {}});
    } else if (has("times") || has("serif") || has("georgia")) {
        out.push_back({FamilyKind::Serif, {}});
    } else {
        out.push_back({FamilyKind::SansSerif, {}});
    }
    return out;
}

// Overwrites whatever identifiers the faces carried, because face() uses an identifier as a
// position; reordering or removing faces afterwards would break that link.
SystemFontSet font_set_from_faces(std::vector<FaceInfo> faces) {
    SystemFontSet set;
    set.faces = std::move(faces);
    for (std::size_t i = 0; i < set.faces.size(); ++i) {
        set.faces[i].id = static_cast<FaceId>(i);
    }
    struct Preference {
        std::string* slot;
        std::array<std::string_view, 5> names;
    };
    // Earlier names win. A class with none of its names installed keeps its default from
    // SystemFontSet, as cursive and fantasy do in any case.
    std::array<Preference, 3> prefs = {{
        {&set.serif,
         {"Liberation Serif", "DejaVu Serif", "Noto Serif", "Times New Roman", "Georgia"}},
        {&set.sans_serif, {"Liberation Sans", "DejaVu Sans", "Noto Sans", "Arial", "Helvetica"}},
        {&set.monospace,
         {"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", "Courier New", ""}},
    }};
    for (Preference& p : prefs) {
        for (std::string_view name : p.names) {
            if (name.empty()) {
                continue;
            }
            std::array<FamilyQuery, 1> one{FamilyQuery::named(std::string(name))};
            // This is a presence test: any face of the family satisfies it, whatever its weight or
            // style.
            if (set.query(one, 400, FontStretch::Normal, FontStyle::Normal)) {
                *p.slot = std::string(name);
                break;
            }
        }
    }
    return set;
}

bool face_has_char(std::span<const std::uint8_t> bytes, std::uint32_t index, char32_t c) {
    auto cmap = sfnt::find_table(bytes, index, sfnt::tag('c', 'm', 'a', 'p'));
    return cmap && sfnt::cmap_has_char(*cmap, c);
}

std::optional<std::vector<std::uint8_t>> installed_cmap(const SystemFontSet& set, FaceId id) {
    const FaceInfo* face = set.face(id);
    if (face == nullptr) {
        return std::nullopt;
    }
    if (face->memory) {
        auto cmap = sfnt::find_table(*face->memory, face->index, sfnt::tag('c', 'm', 'a', 'p'));
        if (!cmap) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(cmap->begin(), cmap->end());
    }
    // Only the header, the table directory and the character map are read, not the whole file.
    Fd fd(face->path);
    if (fd.get() < 0) {
        return std::nullopt;
    }
    int raw = fd.get();
    // Ranges past the end of the file are refused before their buffer is allocated: a broken
    // table directory could otherwise claim tens of megabytes on every lookup.
    struct stat st {};
    if (::fstat(raw, &st) != 0) {
        return std::nullopt;
    }
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    // The lambda holds the bare descriptor, so it must not be called once `fd` is destroyed.
    sfnt::Fetch fetch = [raw,
                         file_size](std::uint64_t off,
                                    std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
        // `off` is compared first because the unsigned subtraction would wrap round if it lay past
        // the end.
        if (off > file_size || file_size - off < len) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> buf(len);
        std::size_t done = 0;
        while (done < len) {
            // pread takes its position as an argument, so the scattered pieces need no seeks.
            // Hitting the end early fails the whole fetch, whereas read_whole_fd keeps what it
            // got.
            ssize_t n = ::pread(raw, buf.data() + done, len - done, static_cast<off_t>(off + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(n);
        }
        return buf;
    };
    auto range = sfnt::locate_table(fetch, face->index, sfnt::tag('c', 'm', 'a', 'p'));
    if (!range) {
        return std::nullopt;
    }
    // locate_table leaves the range unchecked against the file size; this fetch checks it.
    return fetch(range->offset, range->length);
}

bool installed_face_has_char(const SystemFontSet& set, FaceId id, char32_t c) {
    const FaceInfo* face = set.face(id);
    // A face in memory is looked up in place, without the copy installed_cmap would make. An
    // unknown identifier goes on to installed_cmap, which gives nothing, so the answer is false.
    if (face != nullptr && face->memory) {
        return face_has_char(*face->memory, face->index, c);
    }
    const auto cmap = installed_cmap(set, id);
    return cmap && sfnt::cmap_has_char(*cmap, c);
}

std::string_view describe(FaceReadError e) {
    switch (e) {
    case FaceReadError::NoSuchFace:
        return "the font set has no such face";
    case FaceReadError::CannotOpen:
        return "the font file cannot be opened";
    case FaceReadError::CannotRead:
        return "the font file cannot be read";
    case FaceReadError::TooLarge:
        return "the font file is too large";
    }
    return "the font file cannot be read";
}

std::expected<FontBytes, FaceReadError> read_font_file(const std::string& path) {
    Fd fd(path);
    if (fd.get() < 0) {
        return std::unexpected(FaceReadError::CannotOpen);
    }
    return read_whole_fd(fd.get());
}

std::expected<FaceData, FaceReadError> read_face(const SystemFontSet& set, FaceId id) {
    const FaceInfo* face = set.face(id);
    if (face == nullptr) {
        return std::unexpected(FaceReadError::NoSuchFace);
    }
    // The result shares ownership of the set's bytes without copying them, and stays valid after
    // the set is gone.
    if (face->memory) {
        return FaceData{face->memory, face->index};
    }
    auto bytes = read_font_file(face->path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return FaceData{std::move(*bytes), face->index};
}

} // namespace lumo::fonts
