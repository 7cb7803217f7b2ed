/*
 * Turns styled text runs into words placed at pixel positions inside a rectangle. The runs are
 * first cut into word, space and newline pieces, each measured in its own font; the pieces are
 * then gathered greedily into lines, and the total height of those lines sets where the first one
 * starts. A last pass walks the lines downwards and emits only the words, since spaces just move
 * the pen. Widths and heights must be final before that pass, because alignment depends on them.
 */
#include "internal/text_layout.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace nr {

namespace {

enum class Kind { Word, Space, Newline };

struct Piece {
    Kind kind;
    std::string text;
    ImFont* font;
    float px;
    glm::vec4 color;
    float width;
    float ascent, descent;
};

struct Line {
    std::vector<Piece> pieces;
    float width = 0.f;
    float ascent = 0.f, descent = 0.f;
};

void metrics(ImFont* font, float px, float& ascent, float& descent) {
    // Font metrics are stored for the baked size, so they are scaled to the asked one; ImGui's
    // descent is negative below the baseline, hence the sign flip below. With no font, the height
    // is still px, split 80/20.
    const float k = font && font->FontSize > 0.f ? px / font->FontSize : 1.f;
    ascent = font ? font->Ascent * k : px * 0.8f;
    descent = font ? -font->Descent * k : px * 0.2f;
}

float measure(ImFont* font, float px, const std::string& text) {
    if (!font || text.empty()) return 0.f;
    return font->CalcTextSizeA(px, FLT_MAX, 0.f, text.data(), text.data() + text.size()).x;
}

// Words, spaces and newlines of the runs, each with its style.
std::vector<Piece> tokenize(const std::vector<TextRun>& runs, float scale,
                            const FontPicker& fonts) {
    std::vector<Piece> out;
    for (const TextRun& r : runs) {
        const float px = r.size * scale;
        // Written as a negated test so that NaN is rejected too. A skipped run loses its newlines
        // as well as its words.
        if (!(px > 0.5f) || !std::isfinite(px)) continue;
        ImFont* font = fonts ? fonts(px, r.bold, r.italic) : nullptr;
        std::size_t i = 0;
        while (i < r.text.size()) {
            const char ch = r.text[i];
            Kind kind = ch == '\n'                  ? Kind::Newline
                        : (ch == ' ' || ch == '\t') ? Kind::Space
                                                    : Kind::Word;
            std::size_t j = i + 1;
            // Each newline stays a piece of its own, so two in a row give a blank line.
            if (kind != Kind::Newline)
                while (j < r.text.size()) {
                    const char c = r.text[j];
                    const Kind k = c == '\n'                 ? Kind::Newline
                                   : (c == ' ' || c == '\t') ? Kind::Space
                                                             : Kind::Word;
                    if (k != kind) break;
                    ++j;
                }
            Piece p{kind, r.text.substr(i, j - i), font, px, r.color, 0.f, 0.f, 0.f};
            if (kind == Kind::Space) std::replace(p.text.begin(), p.text.end(), '\t', ' ');
            if (kind == Kind::Newline) p.text.clear();
            // Text with \r\n endings leaves the \r at the end of the word; it goes before
            // measuring so it adds no width.
            if (p.text.size() && p.text.back() == '\r') p.text.pop_back();
            p.width = measure(font, px, p.text);
            metrics(font, px, p.ascent, p.descent);
            out.push_back(std::move(p));
            i = j;
        }
    }
    return out;
}

void addToLine(Line& line, Piece p) {
    line.width += p.width;
    line.ascent = std::max(line.ascent, p.ascent);
    line.descent = std::max(line.descent, p.descent);
    line.pieces.push_back(std::move(p));
}

}  // namespace

TextBlock layoutText(const std::vector<TextRun>& runs, const Rect& rect, TextAlignment alignment,
                     float scale, const FontPicker& fonts) {
    TextBlock block;
    const std::vector<Piece> pieces = tokenize(runs, scale, fonts);
    if (pieces.empty()) return block;

    const float maxWidth = std::max(0.f, rect.size.x);
    std::vector<Line> lines(1);
    std::vector<Piece> spaces;  // waiting for the next word: dropped at a wrap
    float lastAscent = pieces.front().ascent, lastDescent = pieces.front().descent;

    for (std::size_t i = 0; i < pieces.size();) {
        const Piece& p = pieces[i];
        lastAscent = p.ascent;
        lastDescent = p.descent;
        if (p.kind == Kind::Newline) {
            Line& done = lines.back();
            if (done.pieces.empty()) {  // an empty line keeps the height of its style
                done.ascent = p.ascent;
                done.descent = p.descent;
            }
            lines.emplace_back();
            // Spaces before a line break are dropped, so they don't shift centred or right-aligned
            // text.
            spaces.clear();
            ++i;
            continue;
        }
        if (p.kind == Kind::Space) {
            spaces.push_back(p);
            ++i;
            continue;
        }
        // A word: the word pieces that follow without a break (styles may
        // change inside a word).
        std::size_t j = i;
        float wordWidth = 0.f;
        while (j < pieces.size() && pieces[j].kind == Kind::Word) wordWidth += pieces[j++].width;
        float spaceWidth = 0.f;
        for (const Piece& s : spaces) spaceWidth += s.width;
        Line* line = &lines.back();
        // Half a pixel of slack absorbs rounding: at a width of 100, 100.4 stays and 100.6 wraps.
        // A word on an empty line is never wrapped, so one that is too wide overflows.
        if (!line->pieces.empty() && line->width + spaceWidth + wordWidth > maxWidth + 0.5f) {
            lines.emplace_back();
            // Growing the vector may move its lines, so the pointer is taken again.
            line = &lines.back();
        } else {
            for (Piece& s : spaces) addToLine(*line, std::move(s));
        }
        spaces.clear();
        for (std::size_t k = i; k < j; ++k) addToLine(*line, pieces[k]);
        i = j;
    }
    if (lines.back().pieces.empty()) {
        lines.back().ascent = lastAscent;
        lines.back().descent = lastDescent;
    }

    float total = 0.f;
    for (const Line& l : lines) total += l.ascent + l.descent;

    float y = rect.min.y;
    switch (alignment) {
        case TextAlignment::MiddleLeft:
        case TextAlignment::MiddleCenter:
        case TextAlignment::MiddleRight:
            // Text taller than the rectangle gives a negative offset and sticks out equally above
            // and below.
            y += (rect.size.y - total) * 0.5f;
            break;
        case TextAlignment::LowerLeft:
        case TextAlignment::LowerCenter:
        case TextAlignment::LowerRight:
            y += rect.size.y - total;
            break;
        default:
            break;
    }
    const int column = int(alignment) % 3;  // 0 left, 1 centre, 2 right

    // The bounds start inside out, so the first line with pieces sets them.
    block.min = glm::vec2(rect.min.x + rect.size.x, y);
    block.max = glm::vec2(rect.min.x, y + total);
    for (Line& l : lines) {
        float x = rect.min.x;
        if (column == 1) x += (rect.size.x - l.width) * 0.5f;
        if (column == 2) x += rect.size.x - l.width;
        if (!l.pieces.empty()) {
            block.min.x = std::min(block.min.x, x);
            block.max.x = std::max(block.max.x, x + l.width);
        }
        for (Piece& p : l.pieces) {
            if (p.kind == Kind::Word) {
                PlacedText t;
                t.font = p.font;
                t.px = p.px;
                t.color = p.color;
                // Whole pixels keep the glyphs crisp.
                t.pos = glm::vec2(std::round(x), std::round(y + l.ascent - p.ascent));
                t.width = p.width;
                t.text = std::move(p.text);
                block.pieces.push_back(std::move(t));
            }
            // The pen keeps its fraction; only the placed positions are rounded, so errors don't
            // add up along the line.
            x += p.width;
        }
        y += l.ascent + l.descent;
        ++block.lines;
    }
    // Still inside out means no line had pieces: the width collapses to zero at the left edge.
    if (block.min.x > block.max.x) block.min.x = block.max.x = rect.min.x;
    return block;
}

}  // namespace nr
