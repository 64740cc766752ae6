// Test-only program for the end-to-end check of text drawing at several zooms.
//
//   text-zoom-check BOXES
//     Opens a window, lays out one paragraph of DejaVu Sans at zoom 0.4, 1 and 4 (size and wrap
//     width scaled together, as the view does), paints each galley at a known place on white and,
//     once every glyph is in the atlas, writes the boxes (window pixels) to BOXES:
//       box ZOOM X0 Y0 X1 Y1      the galley's rectangle
//       row X0 Y0 X1 Y1           one line per row of that galley
//     Closes on SIGTERM like the real program.
//
//   text-zoom-check --check SCREENSHOT BOXES WINDOW_X WINDOW_Y WINDOW_WIDTH WINDOW_HEIGHT
//     Reads a screenshot of the whole screen and checks that the window shows ink inside every
//     box, on every row, and nothing outside the boxes. Exits 0 when all holds, 1 otherwise.

#include "gui/gui.hpp"
#include "image/image.hpp"
#include "lumo-ui/screen_text.hpp"
#include "text/layout.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char PARAGRAPH[] =
    "Every paragraph of a document is laid out in its own fonts at the zoom the reader "
    "chooses, and its glyphs must stay sharp whether the page is small or large.";
constexpr float FONT_SIZE = 12.0f;   // points at zoom 1
constexpr float WRAP_WIDTH = 220.0f; // points at zoom 1
constexpr float ZOOMS[] = {0.4f, 1.0f, 4.0f};
constexpr float MARGIN = 30.0f; // around and between the boxes

struct Box {
    float zoom = 1;
    text::Rect rect;
    std::vector<text::Rect> rows;
};

text::LayoutJob paragraph_job(float zoom) {
    text::LayoutJob job;
    text::TextFormat format;
    format.family = text::FontFamily::proportional();
    format.size = FONT_SIZE * zoom;
    format.color = text::Color::black();
    job.append(PARAGRAPH, 0, format);
    job.wrap_width = WRAP_WIDTH * zoom;
    return job;
}

text::Rect moved(const text::Rect& r, text::Vec2 by) {
    return {{r.min.x + by.x, r.min.y + by.y}, {r.max.x + by.x, r.max.y + by.y}};
}

// The two small zooms side by side on top, the large one below them.
std::vector<text::Vec2> origins(const std::vector<std::shared_ptr<const text::Galley>>& galleys) {
    std::vector<text::Vec2> out;
    float x = MARGIN;
    float bottom = 0;
    for (std::size_t i = 0; i + 1 < galleys.size(); ++i) {
        out.push_back({x - galleys[i]->rect.min.x, MARGIN - galleys[i]->rect.min.y});
        x += std::ceil(galleys[i]->rect.width()) + MARGIN;
        bottom = std::max(bottom, std::ceil(galleys[i]->rect.height()));
    }
    const text::Galley& last = *galleys.back();
    out.push_back({MARGIN - last.rect.min.x, 2 * MARGIN + bottom - last.rect.min.y});
    return out;
}

class ZoomCheck final : public gui::App {
  public:
    ZoomCheck(gui::Services& services, std::string boxes_path)
        : screen_(lumo::screen_text::uploader_for(services)), boxes_path_(std::move(boxes_path)) {}

    void update(gui::Frame& frame) override {
        lumo::screen_text::begin_frame(screen_);
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize,
                                                      IM_COL32_WHITE);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##zoom", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoMove);
        std::vector<std::shared_ptr<const text::Galley>> galleys;
        for (float zoom : ZOOMS) {
            galleys.push_back(lumo::screen_text::layout(screen_, paragraph_job(zoom)));
        }
        std::vector<text::Vec2> at = origins(galleys);
        for (std::size_t i = 0; i < galleys.size(); ++i) {
            lumo::screen_text::paint(screen_, *galleys[i], at[i]);
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
        lumo::screen_text::end_frame(screen_, frame);
        frame.set_title("text-zoom-check");

        // The boxes are written once the glyphs of every zoom have been drawn in a settled
        // frame, so the screenshot taken after them sees the finished picture.
        if (screen_.atlas.needs_repaint()) {
            settled_ = 0;
        } else {
            ++settled_;
        }
        if (!written_ && settled_ >= 3) {
            write_boxes(galleys, at);
            written_ = true;
        }
        if (!written_) {
            frame.request_repaint_after(std::chrono::milliseconds(20));
        }
    }

  private:
    void write_boxes(const std::vector<std::shared_ptr<const text::Galley>>& galleys,
                     const std::vector<text::Vec2>& at) {
        std::ostringstream out;
        for (std::size_t i = 0; i < galleys.size(); ++i) {
            text::Rect r = moved(galleys[i]->rect, at[i]);
            out << "box " << ZOOMS[i] << ' ' << r.min.x << ' ' << r.min.y << ' ' << r.max.x << ' '
                << r.max.y << '\n';
            for (const text::Row& row : galleys[i]->rows) {
                text::Rect rr = moved(row.rect, at[i]);
                out << "row " << rr.min.x << ' ' << rr.min.y << ' ' << rr.max.x << ' ' << rr.max.y
                    << '\n';
            }
        }
        std::string tmp = boxes_path_ + ".tmp";
        {
            std::ofstream file(tmp, std::ios::trunc);
            file << out.str();
        }
        std::filesystem::rename(tmp, boxes_path_);
    }

    lumo::screen_text::ScreenText screen_;
    std::string boxes_path_;
    int settled_ = 0;
    bool written_ = false;
};

int run_window(const std::string& boxes_path) {
    gui::WindowOptions options;
    options.title = "text-zoom-check";
    options.app_id = "qelt-text-zoom-check";
    options.width = 1000;
    options.height = 560;
    auto outcome = gui::run("text-zoom-check", options, [&](gui::CreationContext& context) {
        return std::make_unique<ZoomCheck>(*context.services, boxes_path);
    });
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().text().c_str());
        return 1;
    }
    return 0;
}

// ---- the check of the screenshot ----

struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Whole pixels covering the rectangle, moved by the window's place on the screen.
PixelBox pixels_of(float x0, float y0, float x1, float y1, int dx, int dy) {
    return {static_cast<int>(std::floor(x0)) + dx, static_cast<int>(std::floor(y0)) + dy,
            static_cast<int>(std::ceil(x1)) + dx, static_cast<int>(std::ceil(y1)) + dy};
}

struct ParsedBox {
    float zoom = 0;
    PixelBox box;
    std::vector<PixelBox> rows;
};

int check(const std::string& shot_path, const std::string& boxes_path, int wx, int wy, int ww,
          int wh) {
    std::ifstream shot_file(shot_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(shot_file)), {});
    auto shot = image::decode(bytes);
    if (!shot) {
        std::fprintf(stderr, "cannot read the screenshot %s\n", shot_path.c_str());
        return 1;
    }
    std::vector<ParsedBox> boxes;
    std::ifstream in(boxes_path);
    std::string kind;
    while (in >> kind) {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (kind == "box") {
            ParsedBox b;
            in >> b.zoom >> x0 >> y0 >> x1 >> y1;
            b.box = pixels_of(x0, y0, x1, y1, wx, wy);
            boxes.push_back(b);
        } else if (kind == "row" && !boxes.empty()) {
            in >> x0 >> y0 >> x1 >> y1;
            boxes.back().rows.push_back(pixels_of(x0, y0, x1, y1, wx, wy));
        } else {
            std::fprintf(stderr, "unexpected line in %s\n", boxes_path.c_str());
            return 1;
        }
    }
    if (boxes.size() != std::size(ZOOMS)) {
        std::fprintf(stderr, "expected %zu boxes, read %zu\n", std::size(ZOOMS), boxes.size());
        return 1;
    }

    const int width = static_cast<int>(shot->width);
    const int height = static_cast<int>(shot->height);
    auto darkest = [&](int x, int y) {
        const std::uint8_t* p = &shot->pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return std::min({p[0], p[1], p[2]});
    };
    // Ink: clearly darker than the white page. Anything but white counts as drawn when looking
    // outside the boxes, where a faint anti-aliased edge may reach one pixel beyond the rows.
    constexpr int INK = 160;
    constexpr int DRAWN = 245;
    constexpr int SLACK = 1;

    bool ok = true;
    for (const ParsedBox& b : boxes) {
        if (b.rows.size() < 2) {
            std::fprintf(stderr, "zoom %g: %zu rows, the paragraph should wrap\n", b.zoom,
                         b.rows.size());
            ok = false;
        }
        for (std::size_t r = 0; r < b.rows.size(); ++r) {
            const PixelBox& row = b.rows[r];
            int ink = 0;
            int solid = 0;
            for (int y = std::max(row.y0, 0); y < std::min(row.y1, height); ++y) {
                for (int x = std::max(row.x0, 0); x < std::min(row.x1, width); ++x) {
                    int d = darkest(x, y);
                    ink += d < INK ? 1 : 0;
                    solid += d < 60 ? 1 : 0;
                }
            }
            // A row of several words holds many dark pixels even at the smallest zoom.
            int wanted = static_cast<int>(std::max(8.0f, 10.0f * b.zoom * b.zoom));
            if (ink < wanted) {
                std::fprintf(stderr, "zoom %g row %zu: %d ink pixels, wanted %d\n", b.zoom, r, ink,
                             wanted);
                ok = false;
            }
            // Glyphs rasterised at their own size have sharp edges: most of a large glyph's ink
            // is solid, where a bitmap scaled up from a smaller size would be mostly grey.
            int solid_percent = b.zoom >= 4 ? 65 : b.zoom >= 1 ? 35 : 0;
            if (solid * 100 < ink * solid_percent) {
                std::fprintf(stderr, "zoom %g row %zu: %d of %d ink pixels solid, blurred?\n",
                             b.zoom, r, solid, ink);
                ok = false;
            }
            std::printf("zoom %g row %zu: %d ink pixels, %d solid\n", b.zoom, r, ink, solid);
        }
    }
    int outside = 0;
    for (int y = std::max(wy, 0); y < std::min(wy + wh, height); ++y) {
        for (int x = std::max(wx, 0); x < std::min(wx + ww, width); ++x) {
            bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const ParsedBox& b) {
                PixelBox grown{b.box.x0 - SLACK, b.box.y0 - SLACK, b.box.x1 + SLACK,
                               b.box.y1 + SLACK};
                return grown.contains(x, y);
            });
            if (!inside && darkest(x, y) < DRAWN) {
                if (outside < 10) {
                    std::fprintf(stderr, "drawn outside the boxes at (%d, %d)\n", x - wx, y - wy);
                }
                ++outside;
            }
        }
    }
    if (outside > 0) {
        std::fprintf(stderr, "%d pixels drawn outside the boxes\n", outside);
        ok = false;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 7 && args[0] == "--check") {
        return check(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]), std::stoi(args[5]),
                     std::stoi(args[6]));
    }
    if (args.size() == 1) {
        return run_window(args[0]);
    }
    std::fprintf(stderr, "usage: text-zoom-check BOXES\n"
                         "       text-zoom-check --check SCREENSHOT BOXES X Y WIDTH HEIGHT\n");
    return 2;
}
