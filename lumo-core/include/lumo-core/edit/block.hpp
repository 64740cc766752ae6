#pragma once
// Paragraph kinds: headings, body text, bulleted and numbered lists.

#include "lumo-core/edit.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lumo::edit::block {

// Turns the text:p or text:h at `path` (from the content root) into a heading of `level`
// (1 to 10; 0 counts as 1, more as 10), or into body text when `heading` is false.
edit::EditResult set_heading(Element& root, const edit::ContentPath& path, bool heading,
                             std::uint8_t level, StyleSheet& sheet);

// The automatic paragraph style a heading of `level` gets when the document has no heading
// style of its own, without style:name. Prefixes follow the root's declarations.
Element heading_style_template(const std::vector<Attribute>& root_attributes, std::uint8_t level);

// The text:style-name most of office:text's top-level text:p use; none for no style.
std::optional<std::string> body_style_name(const Element& root);

// The list kind the block at `path` shows, or none when its parent is not a list item.
std::optional<ListKind> list_kind_at(const Element& root, const edit::ContentPath& path,
                                     const StyleSheet& sheet);

// Takes the text:list-item or text:list-header at `path` out of its list: the list is split
// around it and the item's content takes its place. Returns the path of the first node taken
// out. `root` is any element the path starts from.
std::expected<edit::ContentPath, edit::EditRefusal> lift_list_item(Element& root,
                                                                   const edit::ContentPath& path);

// For each block path whose parent is a text:list-item or text:list-header, that parent's path.
std::vector<edit::ContentPath> list_item_paths(const std::vector<edit::ContentPath>& block_paths,
                                               const Element& root);

// The "L" list style of a kind, without style:name. Margins have three decimals in any locale.
Element list_style_template(const std::vector<Attribute>& root_attributes, ListKind kind);

// The margin of list level `level` (1 to 6): (level + 1) x 0.635 cm, three decimals.
std::string list_level_margin(int level);

// Makes the blocks at `paths` (content root paths of text:p or text:h, in document order) items
// of a list of `kind`, or takes them out of their lists when `kind` is none. List styles are
// reused only from common styles and content.xml's automatic styles: `styles_root` is the
// root of styles.xml, null when the document has none.
edit::EditResult set_list(Element& root, const std::vector<edit::ContentPath>& paths,
                          std::optional<ListKind> kind, StyleSheet& sheet,
                          const Element* styles_root);

} // namespace lumo::edit::block
