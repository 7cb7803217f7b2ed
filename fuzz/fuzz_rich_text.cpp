// Rich-text labels as drawn: any bytes parse to well-formed runs, and the
// runs lay out in a label's rectangle with every word placed once, at a
// finite place. The fonts are the game's, baked on the CPU (no window).
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ui/rich_text.h"
#include "platform/ui_draw/internal/font_cache.h"
#include "platform/ui_draw/internal/text_layout.h"

namespace {

struct Fonts {
    nr::FontCache cache;
    ImFontAtlas atlas;
    bool loaded = false;
    Fonts() {
        loaded = cache.load("/usr/share/fonts/truetype/dejavu");
        if (!loaded) {
            std::fprintf(stderr, "fonts: %s (laying out without glyphs)\n", cache.error().c_str());
            return;
        }
        // Bake a spread of sizes once; later asks get the nearest of them.
        for (float px : {8.f, 14.f, 28.f, 64.f, 128.f})
            for (int face = 0; face < 4; ++face) (void)cache.font(px, face & 1, face & 2);
        cache.rebuild(atlas);
    }
};

bool wellFormed(const nr::TextRun& r) {
    if (r.text.empty()) return false;
    if (!(r.size >= 0.f) || r.size > nr::kMaxRichTextSize) return false;  // <size=0> hides text
    for (int i = 0; i < 4; ++i)
        if (!(r.color[i] >= 0.f && r.color[i] <= 1.f)) return false;
    return true;
}

bool sameStyle(const nr::TextRun& a, const nr::TextRun& b) {
    return a.size == b.size && a.color == b.color && a.bold == b.bold && a.italic == b.italic;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}  // a CR before a break is dropped

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fonts fonts;
    if (size == 0) return 0;
    // The first byte picks the label's alignment and scale, the rest is its text.
    const auto alignment = static_cast<nr::TextAlignment>(data[0] % 9);
    const float scale = 0.25f + float(data[0] >> 4) * 0.25f;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto runs = nr::parseRichText(text, nr::TextStyle{20.f, glm::vec4(1.f), false, false});
    std::string plain;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!wellFormed(runs[i])) std::abort();
        if (i > 0 && sameStyle(runs[i - 1], runs[i])) std::abort();  // equal neighbours are merged
        plain += runs[i].text;
    }
    if (nr::stripRichText(text) != plain) std::abort();
    if (plain.size() > text.size()) std::abort();  // stripping only removes
    (void)nr::parseRichTextColor(text);

    nr::FontPicker pick = [](float px, bool bold, bool italic) {
        return fonts.loaded ? fonts.cache.font(px, bold, italic) : nullptr;
    };
    const nr::Rect rect{{10.f, 20.f}, {300.f, 120.f}};
    const nr::TextBlock block = nr::layoutText(runs, rect, alignment, scale, pick);

    // Every word of a run big enough to see is placed, in order, once.
    std::string words, placed;
    for (const nr::TextRun& r : runs) {
        const float px = r.size * scale;
        if (!(px > 0.5f) || !std::isfinite(px)) continue;
        for (char c : r.text)
            if (!isSpace(c)) words += c;
    }
    for (const nr::PlacedText& p : block.pieces) {
        if (!std::isfinite(p.pos.x) || !std::isfinite(p.pos.y) || !std::isfinite(p.width) ||
            p.width < 0.f)
            std::abort();
        for (char c : p.text)
            if (!isSpace(c)) placed += c;
    }
    if (words != placed) {
        std::fprintf(stderr, "words  [%zu] ", words.size());
        for (unsigned char c : words) std::fprintf(stderr, "%02x", c);
        std::fprintf(stderr, "\nplaced [%zu] ", placed.size());
        for (unsigned char c : placed) std::fprintf(stderr, "%02x", c);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    if (block.lines < 0) std::abort();
    return 0;
}
