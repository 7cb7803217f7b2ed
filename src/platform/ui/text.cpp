/*
 * Holds a label's text and style and builds its styled runs on demand. Setters mark the cached
 * runs stale, and the next runs() call rebuilds them, so several changes cost one parse. A
 * reference from runs() therefore shows new contents after that rebuild.
 */
#include "text.h"

#include <algorithm>
#include <cmath>

namespace nr {

void Text::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    runsValid_ = false;
}

void Text::setFontSize(float size) {
    // A size that is zero, negative or not finite leaves the previous size in place.
    fontSize_ = std::isfinite(size) && size > 0.f ? std::min(size, kMaxRichTextSize) : fontSize_;
    runsValid_ = false;
}

void Text::setColor(glm::vec4 c) {
    color_ = c;
    runsValid_ = false;
}

void Text::setBold(bool b) {
    bold_ = b;
    runsValid_ = false;
}

void Text::setRichText(bool on) {
    richText_ = on;
    runsValid_ = false;
}

void Text::setEmphasis(glm::vec4 color, float minSize) {
    emphasisColor_ = color;
    // Zero turns emphasis off, which is also the result of an invalid size.
    emphasisMinSize_ =
        std::isfinite(minSize) && minSize > 0.f ? std::min(minSize, kMaxRichTextSize) : 0.f;
    runsValid_ = false;
}

const std::vector<TextRun>& Text::runs() const {
    if (!runsValid_) {
        const TextStyle base{fontSize_, color_, bold_, false};
        if (richText_) {
            runs_ = parseRichText(text_, base);
        } else {
            runs_.clear();
            if (!text_.empty())
                runs_.push_back(TextRun{text_, base.size, base.color, base.bold, false});
        }
        if (emphasisMinSize_ > 0.f)
            for (TextRun& r : runs_) {
                const glm::vec4 d = glm::abs(r.color - emphasisColor_);
                // Every channel, alpha included, must differ by less than 0.01, so a colour two
                // 8-bit steps away (2/255, about 0.008) still matches. Larger runs keep their
                // size.
                if (std::max(std::max(d.r, d.g), std::max(d.b, d.a)) < 0.01f)
                    r.size = std::max(r.size, emphasisMinSize_);
            }
        runsValid_ = true;
    }
    return runs_;
}

std::string Text::plainText() const {
    std::string out;
    for (const TextRun& r : runs()) out += r.text;
    return out;
}

}  // namespace nr
