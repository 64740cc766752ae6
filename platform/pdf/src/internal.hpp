#pragma once
// Shared internals of the PDF writer.

#include "pdf/document.hpp"

#include <array>
#include <deque>
#include <future>
#include <hb.h>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdf::detail {

// ---- the PDF syntax and text encodings (syntax.cpp) ----

// Appends a PDF number: fixed notation, at most 4 decimals, no trailing zeros. Callers make sure
// the value is finite.
void put_num(std::string& out, double value);
std::string num(double value);
// A text string: literal when printable ASCII, else UTF-16BE with a byte order mark, in hex.
std::string text_string(std::string_view utf8);
// A literal string of bytes, with the bytes PDF needs escaped.
std::string literal_string(std::string_view bytes);
// A name object ("/Name") with bytes outside the regular set written as #xx.
std::string name(std::string_view raw);
// UTF-8 to UTF-16BE code units; invalid sequences become U+FFFD.
std::u16string utf16(std::string_view utf8);
void put_hex16(std::string& out, std::uint16_t unit);
std::string percent_encode_uri(std::string_view uri);
std::string xml_escape(std::string_view text);
// The UTF-8 bytes of one character; empty for U+0000.
std::string utf8_of(char32_t cp);
bool finite(double v);

// ---- fonts (font.cpp) ----

struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t index = 0;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    std::uint32_t glyph_count = 0;
    std::uint32_t upem = 0;
    bool cff = false;
    std::string postscript_name;
    std::vector<std::uint16_t> advances; // font units, by glyph id
    std::vector<char32_t> nominal_char;  // by glyph id: the smallest character mapped to it, or 0
    // A CID-keyed CFF font addresses its glyphs by CID (through its charset), not by glyph id:
    // the CID of every glyph, empty for every other font.
    std::vector<std::uint16_t> cid_of_glyph;
    int bbox[4] = {0, 0, 0, 0}; // font units
    double italic_angle = 0;
    int ascent = 0;
    int descent = 0;
    int cap_height = 0;
    bool fixed_pitch = false;
    bool italic = false;

    FontData() = default;
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;
    ~FontData();

    double width1000(std::uint32_t glyph) const; // advance in thousandths of an em
    // The code that stands for the glyph in content streams when it needs no second code.
    std::uint16_t primary_code(std::uint32_t glyph) const {
        return cid_of_glyph.empty() ? static_cast<std::uint16_t>(glyph) : cid_of_glyph[glyph];
    }
};

// The glyphs and texts one document uses of one font, and the codes given to them.
struct FontUsage {
    std::shared_ptr<const FontData> font;
    std::string resource; // "/F0"
    struct Code {
        std::uint32_t glyph;
        std::string text;
    };
    std::map<std::uint16_t, Code> by_code;
    std::map<std::pair<std::uint32_t, std::string>, std::uint16_t> by_glyph_text;
    std::uint32_t next_extra = 0; // next free code beyond the glyph ids (TrueType only)

    // The code for the glyph drawn for the text; `exact` is false when the glyph already had a
    // code for another text and no new code could be given (the caller adds /ActualText then).
    std::uint16_t code_for(std::uint32_t glyph, const std::string& text, bool& exact);
};

// The CIDs of a CFF table's glyphs: none when the font is not CID-keyed, an error text when its
// charset cannot be read.
std::expected<std::vector<std::uint16_t>, std::string>
cff_glyph_cids(std::span<const std::uint8_t> cff, std::uint32_t glyph_count);

// Builds the font objects; returns the Type0 font's object number or a failure text.
class ObjectWriter;
std::expected<int, std::string> write_font(ObjectWriter& w, const FontUsage& usage);

// ---- images (image.cpp) ----

struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool jpeg = false;
    int components = 3;               // JPEG: 1, 3 or 4
    bool adobe_cmyk = false;          // JPEG: inverted CMYK
    std::vector<std::uint8_t> stream; // JPEG bytes, or deflated RGB
    std::vector<std::uint8_t> smask;  // deflated alpha, empty when opaque
    bool predicted = false;           // deflated rows are led by PNG filter types
    // A picture decoded only when written (Image::from_encoded): its borrowed file; `stream`
    // and `smask` stay empty.
    std::span<const std::uint8_t> encoded;
    // Set when writing found that the encoded picture does not decode. The only state a shared
    // picture changes, and only while a document is written.
    mutable bool unreadable = false;
};

// The largest size, in points, a document draws a picture at.
struct DrawnSize {
    float width = 0;
    float height = 0;
};

// Writes the picture's objects; a picture decoded only now is decoded for `drawn`.
int write_image(ObjectWriter& w, const ImageData& image, DrawnSize drawn);

// ---- objects and streams (object_writer.cpp) ----

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> data, int level);
std::vector<std::uint8_t> deflate(std::string_view data, int level);
// 128-bit FNV-1a variant, as 16 bytes.
std::array<std::uint8_t, 16> hash128(std::string_view data);
// The same digest of data fed in pieces.
class Hash128 {
  public:
    void update(std::string_view data);
    std::array<std::uint8_t, 16> digest() const;

  private:
    // Two FNV-1a 64-bit streams with different offsets, mixed at the end.
    std::uint64_t a_ = 0xcbf29ce484222325ULL;
    std::uint64_t b_ = 0x84222325cbf29ce4ULL;
    std::uint64_t size_ = 0;
};

// Writes the file's objects: streams straight into the file, every other object into compressed
// object streams, and at the end a compressed cross-reference stream in place of the table and
// the trailer.
class ObjectWriter {
  public:
    ObjectWriter();
    int reserve(); // a new object number
    // Starts a non-stream object; its body is written into out() until end().
    void begin(int id);
    void end();
    // The object's body goes straight into its object stream's data, after the objects before
    // it: a structure element can take tens of megabytes.
    std::string& out() { return batch_data_; }
    // A whole object holding a stream; `dict` is the inside of the dictionary without /Length.
    void stream(int id, std::string_view dict, std::span<const std::uint8_t> data);
    void stream(int id, std::string_view dict, std::string_view data);
    // Writes the objects still waiting for an object stream; returns the file so far.
    std::string_view flush();
    // The same a part at a time: deflates at most `bytes` more of the waiting objects (all of
    // them at the time of the first call); true once their object stream is written.
    bool flush_part(std::size_t bytes);
    // Whether an object stream has all the objects it takes, or is being deflated: the caller
    // flushes before it writes more objects. Never while an object is being written.
    bool flush_due() const;
    // The file so far, without the objects waiting for an object stream.
    std::string_view file() const {
        return {reinterpret_cast<const char*>(out_.data()), out_.size()};
    }
    // Writes the cross-reference stream; `trailer_entries` are its trailer keys without /Size.
    void finish(std::string_view trailer_entries);
    std::vector<std::uint8_t> take() { return std::move(out_); }
    std::size_t object_count() const { return entries_.size(); }

  private:
    void put(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    struct Entry {
        std::uint8_t type = 0;   // 0 free, 1 in the file, 2 in an object stream
        std::uint64_t where = 0; // offset in the file, or the object stream's number
        std::uint32_t index = 0; // position inside the object stream
    };
    std::vector<std::uint8_t> out_; // the file so far, handed out as it is
    std::vector<Entry> entries_;    // by object number - 1
    int current_ = 0;
    bool open_ = false; // between begin() and end()
    std::size_t body_start_ = 0;
    // The object stream being filled: its objects' numbers and offsets, and their bodies.
    std::vector<std::pair<int, std::size_t>> batch_;
    std::string batch_data_;
    // The object stream being deflated.
    struct Deflating;
    std::shared_ptr<Deflating> deflating_;
};

// ---- the document state ----

struct Annotation {
    Rect rect;
    std::string uri;
    std::string alt;
};

// What the content stream has set so far (saved and restored with q/Q).
struct Emitted {
    Rgb fill{};
    Rgb stroke{};
    double fill_alpha = 1;
    double stroke_alpha = 1;
    double width = 1;
    int cap = 0;
    int join = 0;
    double miter = 10;
    std::string dash = "[] 0";
};

struct SurfaceState {
    Emitted now;
    std::vector<Emitted> saved;
};

struct PageData {
    float width = 0;
    float height = 0;
    std::string content; // while the page is drawn; handed on to be compressed once finished
    std::vector<std::uint8_t> stream; // the finished page's compressed content
    bool compressed = false;
    std::uint32_t mcid_count = 0;
    std::vector<std::size_t> fonts;   // indices into DocumentData::fonts
    std::vector<std::size_t> images;  // indices into DocumentData::images
    std::vector<std::size_t> gstates; // indices into DocumentData::gstates
    std::vector<Annotation> annotations;
    bool surface_finished = false;
    bool finished = false;

    // Drawing state.
    bool marked_open = false;
    ContentTag open_tag = ContentTag::Artifact;
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
    int saved = 0; // open push_translate levels
    SurfaceState gfx;
};

struct DocumentData {
    Settings settings;
    Metadata metadata;
    std::vector<PageData> pages;
    std::optional<TagTree> tree;
    std::vector<OutlineEntry> outline;
    std::vector<FontUsage> fonts;
    std::map<const FontData*, std::size_t> font_index;
    std::vector<std::shared_ptr<const ImageData>> images;
    std::vector<DrawnSize> image_drawn; // by index into `images`
    std::map<const ImageData*, std::size_t> image_index;
    std::vector<std::pair<double, double>> gstates; // (fill opacity, stroke opacity)
    std::vector<std::string> failures;
    // Finished pages waiting to be compressed together, and their content's size.
    std::vector<std::pair<std::size_t, std::string>> batch;
    std::size_t batch_bytes = 0;
    // Batches of finished pages being compressed meanwhile, oldest first: their page indices.
    std::deque<
        std::pair<std::vector<std::size_t>, std::future<std::vector<std::vector<std::uint8_t>>>>>
        compressing;

    void fail(std::string text) { failures.push_back(std::move(text)); }
    std::size_t use_font(const std::shared_ptr<const FontData>& font);
    // Also records the size the picture is drawn at, in points.
    std::size_t use_image(const std::shared_ptr<const ImageData>& image, DrawnSize drawn);
    std::size_t use_gstate(double fill_alpha, double stroke_alpha);
    // Compresses a finished page's content on another thread; the page drops its content.
    void compress_page(std::size_t index);
    // Hands the pages waiting in `batch` to a thread.
    void compress_batch();
    // Waits for the oldest compression (all of them with `all`) and files its stream.
    void collect_compressed(bool all);
};

// The self-check of the tag tree, marked content and annotations (check.cpp).
void check_document(DocumentData& doc);
// The standard structure type of a kind; "H" stands for headings of every level (check.cpp).
std::string_view kind_name(TagKind kind);

} // namespace pdf::detail
