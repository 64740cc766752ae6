/*
 * Keeps laid-out text from one frame to the next and draws it through an atlas into the current
 * Dear ImGui window. A frame runs from begin_frame to end_frame; key_paragraph_cache belongs
 * before the layouts, as it drops what edits made out of date and sets aside galleys that layout
 * can take up again. Those set aside last only until end_frame. The paragraph cache and the fonts'
 * generation number are the state these steps share.
 */
#include "lumo-ui/screen_text.hpp"

#include <algorithm>
#include <imgui.h>

namespace lumo::screen_text {

ScreenText::ScreenText(text::TextureUploader uploader) : atlas(std::move(uploader)) {}

// The callbacks keep a pointer to `services`, so it must outlive the uploader and whatever holds
// it.
text::TextureUploader uploader_for(gui::Services& services) {
    text::TextureUploader up;
    gui::Services* s = &services;
    up.create = [s](int width, int height, std::span<const std::uint8_t> rgba) -> ImTextureID {
        // Looked up at each call, so a function set later is still found; a missing function and a
        // failed creation both give a null id.
        if (!s->create_texture) {
            return nullptr;
        }
        std::optional<gui::Texture> t = s->create_texture(rgba, width, height, false);
        return t ? t->id : nullptr;
    };
    // Decided once, here: without an update function `up.update` stays empty, even if the services
    // gain one later.
    if (services.update_texture) {
        up.update = [s](ImTextureID id, int width, int height, std::span<const std::uint8_t> rgba) {
            s->update_texture(gui::Texture{id, width, height, false}, rgba);
        };
    }
    up.destroy = [s](ImTextureID id) {
        if (s->free_texture && id != nullptr) {
            s->free_texture(gui::Texture{id, 0, 0, false});
        }
    };
    return up;
}

void begin_frame(ScreenText& screen) {
    screen.paragraphs.stepped = 0;
    screen.fonts.begin_frame();
    screen.atlas.begin_frame();
    ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // The horizontal scale serves for both directions; zero or less, as before a display size is
    // known, counts as 1.
    screen.pixels_per_point = scale.x > 0 ? scale.x : 1.0f;
}

void end_frame(ScreenText& screen, gui::Frame& frame) {
    ParagraphCache& cache = screen.paragraphs;
    // Must run before the frame number moves on, or every entry would look unused. Entries used in
    // this frame stay, even when they alone exceed the limit.
    if (cache.entries.size() > MAX_KEPT_PARAGRAPHS) {
        std::erase_if(cache.entries,
                      [&](const auto& entry) { return entry.second.used != cache.frame; });
    }
    ++cache.frame;
    screen.atlas.upload(nullptr);
    screen.galleys.end_frame();
    // What no layout claimed in this frame is let go, so set-aside galleys do not pile up.
    screen.paragraphs.retired.clear();
    screen.paragraphs.retired_pieces.clear();
    if (screen.atlas.needs_repaint()) {
        frame.request_repaint();
    }
}

namespace {

// Forgets every paragraph, block record and index, but first sets the galleys aside for reuse if
// the fonts are still those they were shaped with.
void empty_cache(ScreenText& screen) {
    ParagraphCache& cache = screen.paragraphs;
    cache.retired.clear();
    cache.retired_pieces.clear();
    if (cache.fonts_generation == screen.fonts.generation()) {
        // Kept for this frame: an unchanged paragraph finds its galley here instead of being
        // shaped again.
        for (auto& [element, paragraph] : cache.entries) {
            if (paragraph.pieces) {
                cache.retired_pieces.push_back(std::move(paragraph.pieces));
            }
            // A galley of a paragraph in pieces holds only some of its rows.
            if (paragraph.galley && !paragraph.pieces) {
                // The same hash that layout computes from its job, taken while the entry still
                // owns the galley.
                std::size_t hash = text::hash_job(*paragraph.galley->job);
                cache.retired.emplace(hash, std::move(paragraph.galley));
            }
        }
    }
    cache.entries.clear();
    cache.blocks.clear();
    cache.sums.clear();
    cache.columns.clear();
    cache.index = BlockIndex{};
    cache.indexes.clear();
    cache.fonts_generation = screen.fonts.generation();
}

// Whether the changes lead from the cache's generation to the history's, each describing
// what it changed.
bool changes_account_for(const std::vector<TreeChange>& changes, std::uint64_t from,
                         std::uint64_t to) {
    // The changes must form an unbroken chain: from 5 to 7, the steps 5 to 6 and 6 to 7 pass,
    // while a gap or a change without a parent fails. An empty list passes only if both
    // generations are equal.
    for (const TreeChange& change : changes) {
        if (change.parent == nullptr || change.from != from) {
            return false;
        }
        from = change.to;
    }
    return from == to;
}

// Records of the body's blocks that are replaced no longer count among those still to measure.
void forget_record(BlockIndex& index, const CachedBlock& record) {
    if (record.estimated && index.unmeasured > 0) {
        --index.unmeasured;
    }
    if (record.guessed && index.guessed > 0) {
        --index.guessed;
    }
}

// The body's records [first, first + after) are new: the index estimates them in the next frame.
void mark_changed(BlockIndex& index, std::size_t first, std::size_t after, std::size_t size) {
    // Several changes in one frame widen the range, never narrow it. With 10 records after the
    // change, first 3 and after 2, at most 3 records in front and 5 at the end count as unchanged.
    index.changed_from = std::min(index.changed_from, first);
    index.unchanged_tail = std::min(index.unchanged_tail, size - (first + after));
}

// The index laid over the blocks of `container`, if any.
BlockIndex* index_of(ParagraphCache& cache, const void* container) {
    // The null test keeps a null container from matching an index that is laid over nothing.
    if (cache.index.container == container && container != nullptr) {
        return &cache.index;
    }
    auto it = cache.indexes.find(container);
    return it != cache.indexes.end() ? &it->second : nullptr;
}

// Applies one tree change to the cache, dropping only what it affects. Elements serve here purely
// as keys and are not read through.
void follow(ParagraphCache& cache, const TreeChange& change) {
    for (const void* element : change.touched) {
        if (auto it = cache.entries.find(element); it != cache.entries.end() && it->second.pieces) {
            cache.retired_pieces.push_back(std::move(it->second.pieces));
        }
        cache.entries.erase(element);
        cache.blocks.erase(element);
        cache.sums.erase(element);
        cache.columns.erase(element);
        cache.indexes.erase(element);
    }
    cache.sums.erase(change.parent);
    cache.columns.erase(change.parent);
    for (const auto& enclosing : change.enclosing) {
        cache.sums.erase(enclosing.first);
    }
    // Looked up after the touched elements' indexes are erased, so that the pointer cannot refer
    // to one of them.
    BlockIndex* parent_index = index_of(cache, change.parent);
    if (auto it = cache.blocks.find(change.parent); it != cache.blocks.end()) {
        std::vector<CachedBlock>& records = it->second;
        // Records too short for the replaced range do not match the tree as it was; they are
        // dropped whole and the index is marked stale.
        if (change.first + change.before <= records.size()) {
            const auto at = records.begin() + static_cast<std::ptrdiff_t>(change.first);
            const auto end = at + static_cast<std::ptrdiff_t>(change.before);
            // The counts are corrected while the old records still carry their flags; the splice
            // below overwrites them.
            if (parent_index != nullptr) {
                std::for_each(at, end,
                              [&](const CachedBlock& r) { forget_record(*parent_index, r); });
            }
            // One block for one stays in place; the others move as little as they can.
            auto splice = [&]<typename T>(std::vector<T>& v, const T& value) {
                // With first 3, before 2 and after 5, places 3 and 4 are reset and three values go
                // in at 5; with before 5 and after 2, three are erased there instead.
                const auto place = v.begin() + static_cast<std::ptrdiff_t>(change.first);
                const std::size_t common = std::min(change.before, change.after);
                std::fill(place, place + static_cast<std::ptrdiff_t>(common), value);
                if (change.before > common) {
                    v.erase(place + static_cast<std::ptrdiff_t>(common),
                            place + static_cast<std::ptrdiff_t>(change.before));
                } else {
                    v.insert(place + static_cast<std::ptrdiff_t>(common), change.after - common,
                             value);
                }
            };
            // Compared before the records are spliced, as that changes their number. Only lists
            // that ran in step can take the same splice.
            const bool aligned = parent_index != nullptr &&
                                 parent_index->heights.size() == records.size() &&
                                 parent_index->headings.size() == records.size();
            splice(records, CachedBlock{});
            if (parent_index != nullptr) {
                if (aligned) {
                    splice(parent_index->heights, 0.0f);
                    splice(parent_index->headings, std::size_t{0});
                    mark_changed(*parent_index, change.first, change.after, records.size());
                } else {
                    parent_index->stale = true;
                }
            }
        } else {
            cache.blocks.erase(it);
            if (parent_index != nullptr) {
                parent_index->stale = true;
            }
        }
    } else if (parent_index != nullptr) {
        parent_index->stale = true;
    }
    // The blocks holding the change may have grown or shrunk.
    for (const auto& [container, i] : change.enclosing) {
        // `i` is the place, in this container, of the block that holds the change. Its record is
        // reset but the number of blocks stays, so nothing is spliced.
        BlockIndex* index = index_of(cache, container);
        if (auto it = cache.blocks.find(container); it != cache.blocks.end()) {
            if (i < it->second.size()) {
                if (index != nullptr) {
                    forget_record(*index, it->second[i]);
                    mark_changed(*index, i, 1, it->second.size());
                }
                it->second[i] = CachedBlock{};
            }
        } else if (index != nullptr) {
            index->stale = true;
        }
    }
}

} // namespace

// Brings the cache up to the document's state: another key empties it, a complete chain of changes
// is followed one by one, and a broken chain empties it too.
void key_paragraph_cache(ScreenText& screen, std::uint64_t key, EditHistory& history) {
    ParagraphCache& cache = screen.paragraphs;
    if (cache.key != key) {
        empty_cache(screen);
        cache.key = key;
    } else if (cache.generation != history.generation || !history.changes.empty()) {
        if (changes_account_for(history.changes, cache.generation, history.generation)) {
            for (const TreeChange& change : history.changes) {
                follow(cache, change);
            }
        } else {
            empty_cache(screen);
        }
    }
    cache.generation = history.generation;
    // The changes are used up here, so another cache keyed from the same history would not see
    // them.
    history.changes.clear();
}

// Takes a galley set aside by empty_cache if its job equals this one, otherwise asks the galley
// cache. Galleys from an older font generation are passed over.
std::shared_ptr<const text::Galley> layout(ScreenText& screen, const text::LayoutJob& job) {
    ParagraphCache& cache = screen.paragraphs;
    if (!cache.retired.empty() && cache.fonts_generation == screen.fonts.generation()) {
        auto [first, last] = cache.retired.equal_range(text::hash_job(job));
        for (auto it = first; it != last; ++it) {
            // Different jobs can share a hash, so the whole job is compared.
            if (*it->second->job == job) {
                // Moved out and erased, so each set-aside galley is handed out once; a second
                // equal paragraph needs another match or goes to the galley cache.
                std::shared_ptr<const text::Galley> galley = std::move(it->second);
                cache.retired.erase(it);
                return galley;
            }
        }
    }
    return screen.galleys.layout(screen.fonts, job);
}

void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin) {
    paint(screen, galley, origin, {});
}

void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin,
           std::span<const text::Recolor> recolors) {
    paint(screen, galley, origin, recolors, std::nullopt);
}

void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin,
           std::span<const text::Recolor> recolors,
           const std::optional<text::MinimumContrast>& contrast) {
    // The galley's rectangle is relative to `origin`: origin (100, 50) with a rectangle from (0,
    // 0) to (200, 20) covers (100, 50) to (300, 70). Text wholly outside the window's clip
    // rectangle is skipped, so this must be called while a window is being built.
    ImVec2 min(origin.x + galley.rect.min.x, origin.y + galley.rect.min.y);
    ImVec2 max(origin.x + galley.rect.max.x, origin.y + galley.rect.max.y);
    if (!ImGui::IsRectVisible(min, max)) {
        return;
    }
    screen.atlas.paint(*ImGui::GetWindowDrawList(), galley, origin, screen.pixels_per_point,
                       recolors, contrast);
}

} // namespace lumo::screen_text
