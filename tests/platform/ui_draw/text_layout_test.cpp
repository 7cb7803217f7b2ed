// Line layout of rich text with the real fonts, on the CPU: wrapping at
// spaces, whole words, newlines, styles changing inside a word.
#include "platform/ui_draw/internal/text_layout.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/ui_draw/internal/font_cache.h"

namespace nr {
namespace {

class TextLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fonts.load("/usr/share/fonts/truetype/dejavu")) GTEST_SKIP() << fonts.error();
    }
    TextBlock lay(const std::string& text, glm::vec2 size,
                  TextAlignment align = TextAlignment::UpperLeft, float fontSize = 28.f,
                  float scale = 1.f) {
        const auto runs = parseRichText(text, TextStyle{fontSize, glm::vec4(1.f), false, false});
        const Rect rect{{100.f, 50.f}, size};
        FontPicker pick = [this](float px, bool bold, bool italic) {
            return fonts.font(px, bold, italic);
        };
        layoutText(runs, rect, align, scale, pick);         // asks for the sizes...
        fonts.rebuild(atlas);                               // ...which are baked...
        return layoutText(runs, rect, align, scale, pick);  // ...and used
    }
    FontCache fonts;
    ImFontAtlas atlas;
};

TEST_F(TextLayoutTest, WrapsAtSpacesInsideTheWidthAndKeepsWordsWhole) {
    struct Case {
        const char* text;
        float width;
        int lines;
    };
    const Case cases[] = {
        {"Watch a short video for 3 extra NOS bottles?", 400.f, 2},
        {"Watch a short video for 3 extra NOS bottles?", 2000.f, 1},
        {"Finish in the top two to win the race.", 150.f, 4},
        {"a\n\nb", 500.f, 3},                    // an empty line between
        {"a supercalifragilistic b", 100.f, 3},  // a word wider than the line stands alone, whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextBlock b = lay(c.text, {c.width, 300.f});
        EXPECT_EQ(b.lines, c.lines);
        std::string words;
        for (const PlacedText& p : b.pieces) {
            words += p.text + " ";
            if (p.text != "supercalifragilistic") {
                EXPECT_LE(p.pos.x + p.width, 100.f + c.width + 1.f);
            }
            EXPECT_GE(p.pos.x, 99.f);
        }
        std::string expected;
        for (char ch : std::string(c.text)) expected += ch == '\n' ? ' ' : ch;
        std::string collapsed;
        for (char ch : expected)
            if (!(ch == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += ch;
        EXPECT_EQ(words, collapsed + " ");
    }
}

TEST_F(TextLayoutTest, StylesChangeInsideAWordWithoutBreakingItAndSizesScale) {
    const TextBlock b = lay("Ni<color=red>tro</color> Run", {100.f, 100.f});
    ASSERT_EQ(b.pieces.size(), 3u);
    EXPECT_EQ(b.lines, 2);  // "Nitro" does not fit with "Run"
    EXPECT_EQ(b.pieces[0].pos.y, b.pieces[1].pos.y);
    EXPECT_NEAR(b.pieces[1].pos.x, b.pieces[0].pos.x + b.pieces[0].width, 1.f);
    EXPECT_EQ(b.pieces[1].color, glm::vec4(1.f, 0.f, 0.f, 1.f));
    EXPECT_GT(b.pieces[2].pos.y, b.pieces[0].pos.y);

    const TextBlock big = lay("Run", {400.f, 200.f}, TextAlignment::MiddleCenter, 28.f, 2.f);
    ASSERT_EQ(big.pieces.size(), 1u);
    EXPECT_FLOAT_EQ(big.pieces[0].px, 56.f);
    EXPECT_NEAR((big.min.x + big.max.x) * 0.5f, 300.f, 1.f);
    EXPECT_NEAR((big.min.y + big.max.y) * 0.5f, 150.f, 1.f);
}

TEST_F(TextLayoutTest, FontsAreBakedForTheSizesInUseAndNoOthers) {
    EXPECT_EQ(FontCache::bakedSize(24.4f), 24);
    EXPECT_EQ(FontCache::bakedSize(40.9f), 40);  // even sizes above 32
    EXPECT_EQ(FontCache::bakedSize(1e4f), FontCache::kMaxPixels);
    EXPECT_EQ(FontCache::bakedSize(NAN), 6);

    EXPECT_EQ(fonts.font(20.f, false), nullptr);  // nothing baked yet
    fonts.font(20.f, true);
    fonts.rebuild(atlas);
    ImFont* regular = fonts.font(20.f, false);
    ASSERT_NE(regular, nullptr);
    EXPECT_FLOAT_EQ(regular->FontSize, 20.f);
    EXPECT_NE(fonts.font(20.f, true), regular);
    EXPECT_EQ(fonts.font(21.f, false), regular);  // the nearest, until the next bake
    EXPECT_TRUE(fonts.hasWishes());

    // Only the 21 px font is asked for now: the next bake drops the others.
    fonts.rebuild(atlas);
    fonts.font(21.f, false);
    fonts.rebuild(atlas);
    EXPECT_EQ(fonts.fontCount(), 1u);
}

}  // namespace
}  // namespace nr
