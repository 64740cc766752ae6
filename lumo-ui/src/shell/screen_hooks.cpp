// What an open and a close ask of the screen: the picture textures are released, and the fonts
// the document names are handed to the GUI toolkit. The screen layout fills these in.

#include "lumo-ui/shell.hpp"

namespace lumo::shell {

void clear_picture_textures(PictureTextureCache& cache, gui::Frame& frame) {
    for (const gui::Texture& texture : cache.textures) {
        frame.free_texture(texture);
    }
    cache.textures.clear();
}

void register_document_fonts(const Document&, gui::Frame&) {}

} // namespace lumo::shell
