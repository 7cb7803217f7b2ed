// Rich text as the game writes it into its labels: <size=N>, <color=#rrggbbaa>
// (also #rgb, #rgba, #rrggbb) or <color=NAME>, <b>, <i>, each closed by its
// </...> tag. Tags nest: each kind keeps its own stack, and a closing tag ends
// the latest open tag of its kind. Anything that is not a well-formed tag (an
// unknown name, a bad value, a closing tag with nothing open, a '<' with no
// '>') is shown as plain text.
//
// Both functions accept any bytes and never fail.
#pragma once

#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nr {

// The style a text element starts with; tags change it per run.
struct TextStyle {
    float size = 14.f;     // font size in canvas units
    glm::vec4 color{1.f};  // RGBA, 0..1
    bool bold = false;
    bool italic = false;
};

// A stretch of text with one style. Newlines stay inside the text.
struct TextRun {
    std::string text;
    float size = 14.f;
    glm::vec4 color{1.f};
    bool bold = false;
    bool italic = false;
};

// Largest size a <size=N> tag may ask for; a larger value is not a tag.
inline constexpr float kMaxRichTextSize = 10000.f;

// Runs of the text in order; adjacent stretches of equal style are merged and
// no run is empty.
std::vector<TextRun> parseRichText(std::string_view text, const TextStyle& base = {});

// The text without its tags, as the terminal and the trace show it.
std::string stripRichText(std::string_view text);

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" or a colour name ("red", "white",
// ...); nullopt when it is neither.
std::optional<glm::vec4> parseRichTextColor(std::string_view value);

}  // namespace nr
