// Lays out a label's rich-text runs in its screen rectangle: words wrap at
// the rectangle's width (a word longer than the width stays whole), lines
// follow the label's newlines, runs of different sizes share a baseline, and
// the block is aligned as the label says. Text taller or wider than the
// rectangle overflows it rather than being cut.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/ui/rect_transform.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/text.h"

struct ImFont;

namespace nr {

// A stretch of text placed on screen: draw text with font at px, top-left at pos.
struct PlacedText {
    ImFont* font = nullptr;
    float px = 0.f;
    glm::vec4 color{1.f};
    glm::vec2 pos{0.f};
    float width = 0.f;
    std::string text;
};

struct TextBlock {
    std::vector<PlacedText> pieces;
    glm::vec2 min{0.f}, max{0.f};  // the laid-out text's bounds
    int lines = 0;
};

using FontPicker = std::function<ImFont*(float px, bool bold, bool italic)>;

// rect is in screen pixels (min is the top-left corner); scale turns the
// runs' sizes (canvas units) into pixels.
TextBlock layoutText(const std::vector<TextRun>& runs, const Rect& rect, TextAlignment alignment,
                     float scale, const FontPicker& fonts);

}  // namespace nr
