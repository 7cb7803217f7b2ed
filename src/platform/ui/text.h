// A text label. The string may carry rich-text tags (rich_text.h); the
// label's font size and colour are the style the tags start from.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "rich_text.h"

namespace nr {

enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class Text : public Component {
  public:
    Text() = default;
    explicit Text(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    void setText(std::string text);

    float fontSize() const { return fontSize_; }
    void setFontSize(float size);
    glm::vec4 color() const { return color_; }
    void setColor(glm::vec4 c);
    bool bold() const { return bold_; }
    void setBold(bool b);
    // Runs in this colour are drawn at least minSize big, whatever size
    // their tags give (a list that shrinks its lower rows keeps one row
    // readable); the text itself is unchanged. minSize 0: off.
    void setEmphasis(glm::vec4 color, float minSize);
    // When false, tags are shown as they are written.
    bool richText() const { return richText_; }
    void setRichText(bool on);

    TextAlignment alignment = TextAlignment::UpperLeft;
    // A rim drawn around every glyph, so the text reads on any picture
    // behind it; none while the colour is see-through or the width is 0.
    glm::vec4 outlineColor{0.f, 0.f, 0.f, 0.f};
    float outlineWidth = 0.f;  // canvas units, drawn at least 1 pixel wide

    // The styled runs to draw (parsed once per change).
    const std::vector<TextRun>& runs() const;
    // The text without tags.
    std::string plainText() const;

  private:
    std::string text_;
    float fontSize_ = 14.f;
    glm::vec4 color_{1.f};
    bool bold_ = false;
    bool richText_ = true;
    glm::vec4 emphasisColor_{0.f};
    float emphasisMinSize_ = 0.f;
    mutable std::vector<TextRun> runs_;
    mutable bool runsValid_ = false;
};

}  // namespace nr
