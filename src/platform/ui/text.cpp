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
