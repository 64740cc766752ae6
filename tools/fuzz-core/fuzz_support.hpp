#pragma once
// Shared pieces of the document-model fuzzing drivers: the seed documents, the checks every
// loaded or edited document must pass, and the one way a driver reports a broken invariant.

#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_core {

// Prints the message (and the context, when given) and aborts, so the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view context = {});

// Aborts with `what` unless `ok`.
inline void require(bool ok, std::string_view what, std::string_view context = {}) {
    if (!ok) {
        fail(what, context);
    }
}

// With FUZZ_CORE_DUMP set in the environment, writes the bytes to `file` for a look at a fault.
void dump(const char* file, std::string_view bytes);

// The small documents of the test corpus (not the large manual), sorted by name, read once.
// Empty when the corpus folder cannot be read.
const std::vector<std::string>& seed_packages();

// The first broken structural invariant of a tree, or an empty text: the empty mark on an
// element with children, a character XML forbids, an unwritable CDATA section.
std::string structure_fault(const lumo::Element& root);
// Adjacent or empty text nodes anywhere in the tree; edits must leave none behind.
std::string text_node_fault(const lumo::Element& root);

// Writes the tree as a part and reads it back: must parse, compare equal, and write the same
// bytes again. Returns the written bytes.
std::string check_write_read_back(const lumo::Element& root, std::string_view part);

// Runs every read-only query of the model over a loaded document: style resolution of every
// filed style and of every style name the content uses, list numbering of every list style,
// heading styles, page layout, outline, links, paragraph runs and text.
void exercise_queries(const lumo::Document& document);

// Saves the document as the program does, then opens what was written: the save must succeed
// and the document read back must hold equal trees. `context` names the caller in failures.
void check_save_round_trip(lumo::Document& document, std::string_view context);

// Little-endian reader over fuzz bytes that gives zeros when the bytes run out.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::size_t remaining() const { return size_ - pos_; }
    std::string_view rest() const {
        return {reinterpret_cast<const char*>(data_ + pos_), size_ - pos_};
    }
    void skip(std::size_t n) { pos_ = n > remaining() ? size_ : pos_ + n; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace fuzz_core
