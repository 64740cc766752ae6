// Paints, over a white window, the left half with a premultiplied half-transparent red texture and
// the right half with the same colour as a straight-alpha texture. Both must look alike:
// (255, 127, 127) give or take rounding. Closes on SIGTERM like the real program.

#include "gui/gui.hpp"

#include <cstdio>
#include <vector>

namespace {

class Check final : public gui::App {
  public:
    void update(gui::Frame& frame) override {
        if (!made_) {
            made_ = true;
            std::vector<std::uint8_t> premultiplied(4 * 4 * 4);
            std::vector<std::uint8_t> straight(4 * 4 * 4);
            for (std::size_t i = 0; i < 16; ++i) {
                premultiplied[i * 4 + 0] = 128;
                premultiplied[i * 4 + 3] = 128;
                straight[i * 4 + 0] = 255;
                straight[i * 4 + 3] = 128;
            }
            premultiplied_ = frame.create_texture(premultiplied, 4, 4, true);
            straight_ = frame.create_texture(straight, 4, 4, false);
        }
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        ImVec2 size = ImGui::GetIO().DisplaySize;
        draw->AddRectFilled(ImVec2(0, 0), size, IM_COL32_WHITE);
        if (premultiplied_ && straight_) {
            frame.paint_texture(draw, *premultiplied_, ImVec2(0, 0), ImVec2(size.x / 2, size.y));
            frame.paint_texture(draw, *straight_, ImVec2(size.x / 2, 0), size);
        }
        frame.set_title("gui-check");
    }

  private:
    bool made_ = false;
    std::optional<gui::Texture> premultiplied_;
    std::optional<gui::Texture> straight_;
};

} // namespace

int main() {
    gui::WindowOptions options;
    options.title = "gui-check";
    options.app_id = "qelt-gui-check";
    options.width = 400;
    options.height = 300;
    auto outcome = gui::run("gui-check", options,
                            [](gui::CreationContext&) { return std::make_unique<Check>(); });
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().text().c_str());
        return 1;
    }
    return 0;
}
