// A live picture keeps what it is given only when the size matches, and fits
// inside its rectangle centred with its proportions kept.
#include <gtest/gtest.h>

#include "platform/ui/live_picture.h"

TEST(LivePicture, FitsCentredWithItsProportions) {
    struct Case {
        nr::Rect rect;
        int w, h;
        nr::Rect expect;
    };
    const Case cases[] = {
        {{{0.f, 0.f}, {1280.f, 720.f}}, 640, 360, {{0.f, 0.f}, {1280.f, 720.f}}},  // same shape
        {{{0.f, 0.f}, {960.f, 720.f}},
         640,
         360,
         {{0.f, 90.f}, {960.f, 540.f}}},  // 4:3: bars above and below
        {{{0.f, 0.f}, {2520.f, 1080.f}},
         640,
         360,
         {{300.f, 0.f}, {1920.f, 1080.f}}},  // 21:9: bars beside
        {{{10.f, 20.f}, {100.f, 100.f}},
         50,
         100,
         {{35.f, 20.f}, {50.f, 100.f}}},                                   // an offset rectangle
        {{{0.f, 0.f}, {100.f, 100.f}}, 0, 100, {{0.f, 0.f}, {0.f, 0.f}}},  // no picture
    };
    for (const Case& c : cases) {
        const nr::Rect f = nr::LivePicture::fit(c.rect, c.w, c.h);
        EXPECT_FLOAT_EQ(f.min.x, c.expect.min.x);
        EXPECT_FLOAT_EQ(f.min.y, c.expect.min.y);
        EXPECT_FLOAT_EQ(f.size.x, c.expect.size.x);
        EXPECT_FLOAT_EQ(f.size.y, c.expect.size.y);
    }
}

TEST(LivePicture, APictureOfTheWrongSizeClearsIt) {
    nr::LivePicture p;
    p.set(std::vector<std::uint8_t>(4 * 2 * 3, 200), 2, 3);
    ASSERT_FALSE(p.empty());
    const auto r = p.revision();
    p.set(std::vector<std::uint8_t>(10, 1), 2, 3);  // short
    EXPECT_TRUE(p.empty());
    EXPECT_GT(p.revision(), r);
    EXPECT_EQ(p.width(), 0);
    EXPECT_NE(nr::LivePicture().id(), nr::LivePicture().id());
}
