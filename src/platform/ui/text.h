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
    // When false, tags are shown as they are written.
    bool richText() const { return richText_; }
    void setRichText(bool on);

    TextAlignment alignment = TextAlignment::UpperLeft;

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
    mutable std::vector<TextRun> runs_;
    mutable bool runsValid_ = false;
};

}  // namespace nr
