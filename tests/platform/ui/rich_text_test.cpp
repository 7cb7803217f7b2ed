// Rich-text parsing: what the labels show for the tags the game writes and for
// anything malformed.
#include "platform/ui/rich_text.h"
#include "platform/ui/text.h"

#include <gtest/gtest.h>

#include <random>

namespace nr {
namespace {

// A label's source text and what is left to read once the valid tags are taken out.
struct StripCase {
    const char* text;
    const char* shown;
};

// A tag is removed when its name and value are valid and, for a closing tag, when one of its kind
// is open. That is why a rejected <size=abc> leaves its </size> in the text too: nothing was
// opened for it to close. A stray "<" counts as text and does not hide the tag after it, so
// "<<b>x</b>" shows "<x".
TEST(RichText, StripShowsTextAndKeepsMalformedTagsAsText) {
    const StripCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<size=40>1 Ann</size>\n<size=32><color=#27e3ffff>2 You</color></size>\n"
         "<color=red>____________</color>\n<size=24>3 Bob</size>",
         "1 Ann\n2 You\n____________\n3 Bob"},
        {"<b>bold</b> <i>it</i>", "bold it"},
        {"<b></b>", ""},
        {"<color=#FFF>x</color><color=#ffffff80>y</color>", "xy"},
        {"<size=12.5>x</size>", "x"},
        // not tags
        {"a < b > c", "a < b > c"},
        {"<unknown>x</unknown>", "<unknown>x</unknown>"},
        {"</b>x", "</b>x"},
        {"<size=abc>x</size>", "<size=abc>x</size>"},
        {"<size=>x", "<size=>x"},
        {"<size=.5>x", "<size=.5>x"},
        {"<size=1.5.2>x", "<size=1.5.2>x"},
        {"<size=-3>x", "<size=-3>x"},
        {"<size=99999>x", "<size=99999>x"},
        {"<color=#12345>x", "<color=#12345>x"},
        {"<color=#gg0000>x", "<color=#gg0000>x"},
        {"<color=notacolour>x</color>", "<color=notacolour>x</color>"},
        {"<B>x</B>", "<B>x</B>"},
        {"< b>x", "< b>x"},
        {"<size=40", "<size=40"},
        {"<", "<"},
        {">", ">"},
        {"<<b>x</b>", "<x"},
        {"<a<b>x</b>", "<ax"},
        {"<b>x</size>", "x</size>"},
        {"<color=red>unclosed", "unclosed"},
    };
    for (const StripCase& c : cases) EXPECT_EQ(stripRichText(c.text), c.shown) << c.text;
}

TEST(RichText, BoardRowsGetTheirSizesAndThePlayerColour) {
    // Size 20, white, neither bold nor italic: the style that text outside the tags must fall back
    // to.
    const TextStyle base{20.f, glm::vec4(1.f), false, false};
    const auto runs = parseRichText(
        "<size=40>1 Ann</size>\n<size=32><color=#27e3ffff>2 You</color></size>\n"
        "<color=red>____________</color>\n3 Bob",
        base);
    // A run ends where the style changes. The line breaks between the tagged rows have the base
    // style, so they form runs of their own.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].text, "1 Ann");
    EXPECT_EQ(runs[0].size, 40.f);
    EXPECT_EQ(runs[1].text, "\n");
    EXPECT_EQ(runs[1].size, 20.f);
    EXPECT_EQ(runs[2].text, "2 You");
    EXPECT_EQ(runs[2].size, 32.f);
    // Each pair of hex digits is divided by 255. The comparison is exact, so the expected value is
    // built by the same division.
    EXPECT_EQ(runs[2].color, glm::vec4(0x27 / 255.f, 0xe3 / 255.f, 1.f, 1.f));
    EXPECT_EQ(runs[3].text, "\n");  // back to the base style
    EXPECT_EQ(runs[4].text, "____________");
    EXPECT_EQ(runs[4].color, glm::vec4(1.f, 0.f, 0.f, 1.f));
    // The line break and the last row share the base style, so they are joined in one run.
    EXPECT_EQ(runs[5].text, "\n3 Bob");
    EXPECT_EQ(runs[5].color, base.color);
}

TEST(RichText, EachTagKindNestsOnItsOwnStack) {
    // Closing the inner size goes back to 20, the size opened around it, and not straight to the
    // base size of 10.
    auto runs = parseRichText("<size=20>a<size=30>b</size>c</size>d", TextStyle{10.f});
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].size, 20.f);
    EXPECT_EQ(runs[1].size, 30.f);
    EXPECT_EQ(runs[2].size, 20.f);
    EXPECT_EQ(runs[3].size, 10.f);

    // Crossed tags: </b> ends the bold even though a size opened after it.
    runs = parseRichText("<b><size=20>x</b>y</size>z", TextStyle{10.f});
    // The runs are x, y and z: bold at 20, plain at 20, then plain at the base size of 10.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[0].size, 20.f);
    EXPECT_FALSE(runs[1].bold);
    EXPECT_EQ(runs[1].size, 20.f);
    EXPECT_FALSE(runs[2].bold);
    EXPECT_EQ(runs[2].size, 10.f);
}

TEST(RichText, ColourValues) {
    // Short forms double each digit, so 8 becomes 0x88. Without an alpha digit the colour is
    // opaque.
    EXPECT_EQ(parseRichTextColor("#f80"), glm::vec4(1.f, 0x88 / 255.f, 0.f, 1.f));
    EXPECT_EQ(parseRichTextColor("#f808"), glm::vec4(1.f, 0x88 / 255.f, 0.f, 0x88 / 255.f));
    EXPECT_EQ(parseRichTextColor("#00ff0080"), glm::vec4(0.f, 1.f, 0.f, 0x80 / 255.f));
    EXPECT_EQ(parseRichTextColor("white"), glm::vec4(1.f));
    EXPECT_FALSE(parseRichTextColor(""));
    EXPECT_FALSE(parseRichTextColor("#"));
    // Seven digits fit neither the short forms nor the long ones.
    EXPECT_FALSE(parseRichTextColor("#1234567"));
    // Names are matched with their case: "red" is a colour, "Red" is not.
    EXPECT_FALSE(parseRichTextColor("Red"));
}

// Any bytes: the runs are never empty, never two of one style side by side,
// and together they are exactly the stripped text.
TEST(RichText, AnyBytesGiveConsistentRuns) {
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 gen(12345);
    // Mostly characters that tags are made of, so that random strings often come close to a real
    // tag; two bytes outside printable ASCII are mixed in.
    const std::string alphabet = "<>/=#.bisizecolorred0123456789abcdefAF \n\x01\xff";
    for (int iter = 0; iter < 3000; ++iter) {
        std::string s;
        const int len = int(gen() % 48);
        for (int i = 0; i < len; ++i)
            s.push_back(gen() % 8 == 0 ? char(gen() % 256) : alphabet[gen() % alphabet.size()]);
        // Every third string is wrapped so that the random part stands both as a size value and as
        // the text inside the tag.
        if (iter % 3 == 0) s = "<size=" + s + ">" + s + "</size>";
        const auto runs = parseRichText(s);
        std::string joined;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ASSERT_FALSE(runs[i].text.empty()) << s;
            if (i > 0) {
                const TextRun& a = runs[i - 1];
                const TextRun& b = runs[i];
                ASSERT_FALSE(a.size == b.size && a.color == b.color && a.bold == b.bold &&
                             a.italic == b.italic)
                    << s;
            }
            joined += runs[i].text;
        }
        // Parsing and stripping must agree on which tags count, or a label's runs and its plain
        // text would differ.
        ASSERT_EQ(joined, stripRichText(s));
        // Parsing takes characters away and adds none.
        ASSERT_LE(joined.size(), s.size());
    }
}

}  // namespace
// A label's emphasis colour keeps its runs at least the given size (the
// player's board row in fourth place, tagged the smallest), and leaves the
// text, the other rows and larger runs as they are.
TEST(RichText, EmphasisedRunsNeverShrinkBelowTheirSize) {
    Text t(
        "<size=40>1 Ann</size>\n<size=32>2 Bob</size>\n<size=24>3 Cy</size>\n"
        "<size=16><color=#27e3ffff>4 You</color></size>");
    t.setFontSize(26.f);
    // A copy taken beforehand, to show that emphasis changes the runs and not the source text.
    const std::string text = t.text();
    // Rows are picked out by colour, so this has to equal what the parser makes of #27e3ffff.
    const glm::vec4 you(0x27 / 255.f, 0xe3 / 255.f, 1.f, 1.f);
    EXPECT_EQ(t.runs().back().size, 16.f);
    // The size is a minimum for runs of this colour: 16 is raised to 32.
    t.setEmphasis(you, 32.f);
    EXPECT_EQ(t.text(), text);
    ASSERT_EQ(t.runs().back().text, "4 You");
    EXPECT_EQ(t.runs().back().size, 32.f);
    EXPECT_EQ(t.runs()[0].size, 40.f);  // larger stays larger
    for (const TextRun& r : t.runs()) {
        if (r.text == "3 Cy") {
            EXPECT_EQ(r.size, 24.f);  // other rows keep their tags
        }
    }
    // The emphasis outlasts a change of text. This row has the emphasis colour but is already at
    // 40, above the minimum of 32, so it stays.
    t.setText("<size=40><color=#27e3ffff>1 You</color></size>");
    EXPECT_EQ(t.runs()[0].size, 40.f);
    // With a minimum of zero no run is raised, so the tag's 16 stands again below.
    t.setEmphasis(you, 0.f);  // off
    t.setText("<size=16><color=#27e3ffff>4 You</color></size>");
    EXPECT_EQ(t.runs()[0].size, 16.f);
}

}  // namespace nr
