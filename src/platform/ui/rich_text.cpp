/*
 * Splits tagged text into styled runs in a single pass from left to right. The parser offers each
 * '<...>' stretch to applyTag, which either changes the open style state or refuses, and refused
 * text is emitted like ordinary characters. Each emitted piece takes the style in force at that
 * moment, so tags must be applied before the text after them is emitted. Stripping tags reuses the
 * same parse, so both agree on what counts as a tag.
 */
#include "rich_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace nr {

namespace {

struct NamedColor {
    std::string_view name;
    std::uint32_t rgba;
};

// The common web colours, which is what a designer types into a tag.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00ffffff},        {"black", 0x000000ff},     {"blue", 0x0000ffff},
    {"brown", 0xa52a2aff},       {"cyan", 0x00ffffff},      {"darkblue", 0x0000a0ff},
    {"fuchsia", 0xff00ffff},     {"gray", 0x808080ff},      {"green", 0x008000ff},
    {"grey", 0x808080ff},        {"lightblue", 0xadd8e6ff}, {"lime", 0x00ff00ff},
    {"magenta", 0xff00ffff},     {"maroon", 0x800000ff},    {"navy", 0x000080ff},
    {"olive", 0x808000ff},       {"orange", 0xffa500ff},    {"purple", 0x800080ff},
    {"red", 0xff0000ff},         {"silver", 0xc0c0c0ff},    {"teal", 0x008080ff},
    {"transparent", 0x00000000}, {"white", 0xffffffff},     {"yellow", 0xffff00ff},
};

// Returns -1 for a character that is no hex digit, which makes parseRichTextColor reject the
// value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Red sits in the highest byte and alpha in the lowest: 0xffa500ff gives about (1, 0.647, 0, 1).
glm::vec4 fromRgba(std::uint32_t v) {
    return {float((v >> 24) & 0xff) / 255.f, float((v >> 16) & 0xff) / 255.f,
            float((v >> 8) & 0xff) / 255.f, float(v & 0xff) / 255.f};
}

// A size value: digits with an optional fraction ("40", "12.5").
std::optional<float> parseSize(std::string_view v) {
    if (v.empty()) return std::nullopt;
    bool dot = false;
    bool digitBeforeDot = false, digitAfterDot = false;
    // The shape is checked by hand because from_chars would also take forms such as "-4" or "1e3".
    // "5." and ".5" fail as well: a dot needs digits on both sides.
    for (char c : v) {
        if (c == '.') {
            if (dot) return std::nullopt;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            (dot ? digitAfterDot : digitBeforeDot) = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digitBeforeDot || (dot && !digitAfterDot)) return std::nullopt;
    float out = 0.f;
    // Requiring the end pointer to reach the end of the view means the whole value was read as one
    // number.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    if (!std::isfinite(out) || out > kMaxRichTextSize) return std::nullopt;
    return out;
}

class Parser {
  public:
    Parser(std::string_view text, const TextStyle& base) : text_(text), base_(base) {}

    std::vector<TextRun> run() {
        std::size_t i = 0;
        while (i < text_.size()) {
            if (text_[i] == '<') {
                // The nearest '>' closes the candidate. In "<x<b>hi" the candidate "x<b" is
                // refused, "<x" becomes text, and the next round finds the real tag "<b>".
                const std::size_t close = text_.find('>', i + 1);
                if (close != std::string_view::npos &&
                    applyTag(text_.substr(i + 1, close - i - 1))) {
                    i = close + 1;
                    continue;
                }
            }
            // Plain text up to the next '<' (a '<' that opened no tag is text).
            std::size_t next = text_.find('<', i + 1);
            // The search began one past i, so at least one character is consumed even when i is at
            // a refused '<'; this guarantees the loop ends.
            if (next == std::string_view::npos) next = text_.size();
            emit(text_.substr(i, next - i));
            i = next;
        }
        return std::move(runs_);
    }

  private:
    // The innermost open size and colour win, and the base applies when none is open. Bold and
    // italic are only switched on here, so a bold base stays bold whatever tags close.
    TextStyle current() const {
        TextStyle s = base_;
        if (!sizes_.empty()) s.size = sizes_.back();
        if (!colors_.empty()) s.color = colors_.back();
        if (bold_ > 0) s.bold = true;
        if (italic_ > 0) s.italic = true;
        return s;
    }

    void emit(std::string_view piece) {
        if (piece.empty()) return;
        const TextStyle s = current();
        if (!runs_.empty()) {
            TextRun& last = runs_.back();
            // Equal neighbours are joined because tags can cancel out: "a<b></b>c" yields one run
            // "ac". Text from a refused tag joins its surroundings the same way.
            if (last.size == s.size && last.color == s.color && last.bold == s.bold &&
                last.italic == s.italic) {
                last.text.append(piece);
                return;
            }
        }
        runs_.push_back(TextRun{std::string(piece), s.size, s.color, s.bold, s.italic});
    }

    // True when the text between '<' and '>' is a tag we understand; the
    // style stacks change only then.
    bool applyTag(std::string_view tag) {
        // The comma operator changes the counter and then yields true. Counters rather than flags
        // let "<b><b>x</b>y</b>" keep y bold.
        if (tag == "b") return ++bold_, true;
        if (tag == "i") return ++italic_, true;
        // With nothing open the tag is refused, which also keeps the counter from going below
        // zero.
        if (tag == "/b") return bold_ > 0 ? (--bold_, true) : false;
        if (tag == "/i") return italic_ > 0 ? (--italic_, true) : false;
        if (tag == "/size") return pop(sizes_);
        if (tag == "/color") return pop(colors_);
        if (tag.starts_with("size=")) {
            if (auto v = parseSize(tag.substr(5))) return sizes_.push_back(*v), true;
            return false;
        }
        if (tag.starts_with("color=")) {
            if (auto c = parseRichTextColor(tag.substr(6))) return colors_.push_back(*c), true;
            return false;
        }
        return false;
    }

    template <class T>
    static bool pop(std::vector<T>& stack) {
        if (stack.empty()) return false;
        stack.pop_back();
        return true;
    }

    // A view, not a copy: the caller's text must stay alive until run() has returned.
    std::string_view text_;
    TextStyle base_;
    std::vector<float> sizes_;
    std::vector<glm::vec4> colors_;
    int bold_ = 0;
    int italic_ = 0;
    std::vector<TextRun> runs_;
};

}  // namespace

// Names are compared exactly, so "Red" is not found, while hex digits may be in either case.
std::optional<glm::vec4> parseRichTextColor(std::string_view v) {
    if (!v.empty() && v.front() == '#') {
        v.remove_prefix(1);
        if (v.size() != 3 && v.size() != 4 && v.size() != 6 && v.size() != 8) return std::nullopt;
        std::uint32_t digits[8] = {};
        for (std::size_t k = 0; k < v.size(); ++k) {
            const int d = hexDigit(v[k]);
            if (d < 0) return std::nullopt;
            digits[k] = std::uint32_t(d);
        }
        // Alpha starts opaque and is replaced only by the forms with 4 or 8 digits.
        std::uint32_t r, g, b, a = 0xff;
        if (v.size() <= 4) {  // one digit a channel, doubled: #f80 = #ff8800
            // Multiplying by 17 equals d * 16 + d, the doubled digit: 8 becomes 136, or 0x88, and
            // f becomes 255.
            r = digits[0] * 17;
            g = digits[1] * 17;
            b = digits[2] * 17;
            if (v.size() == 4) a = digits[3] * 17;
        } else {
            r = digits[0] * 16 + digits[1];
            g = digits[2] * 16 + digits[3];
            b = digits[4] * 16 + digits[5];
            if (v.size() == 8) a = digits[6] * 16 + digits[7];
        }
        return fromRgba((r << 24) | (g << 16) | (b << 8) | a);
    }
    for (const NamedColor& n : kNamedColors)
        if (n.name == v) return fromRgba(n.rgba);
    return std::nullopt;
}

std::vector<TextRun> parseRichText(std::string_view text, const TextStyle& base) {
    return Parser(text, base).run();
}

std::string stripRichText(std::string_view text) {
    std::string out;
    // Removing tags cannot lengthen the text, so this one reservation is enough.
    out.reserve(text.size());
    for (const TextRun& r : parseRichText(text)) out += r.text;
    return out;
}

}  // namespace nr
