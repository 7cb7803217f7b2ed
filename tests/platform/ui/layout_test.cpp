// Interface layout: rectangles inside their parents, canvas scaling, and the
// drawing order of canvases.
#include "platform/ui/layout.h"

#include <gtest/gtest.h>

namespace nr {
namespace {

// One row of the rectangle table. The rows fill the fields by position, and five points in a row
// share one type, so two swapped values would still compile.
struct RectCase {
    const char* what;
    glm::vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Rect expected;  // inside a parent at (100, 50) of size 400 x 200
};

// The anchors pick a point or a span of the parent, the anchored position moves the pivot from
// there, and the size delta is added to the span. For "centred, moved" the anchor point is (300,
// 150), the pivot lands on (310, 130), and taking off half of 100 x 40 gives (260, 110). With
// margins, the span 400 x 200 plus (-20, -10) leaves 380 x 190.
TEST(RectTransform, RectInParent) {
    const Rect parent{{100.f, 50.f}, {400.f, 200.f}};
    const RectCase cases[] = {
        {"centred fixed size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 40},
         {{250.f, 130.f}, {100.f, 40.f}}},
        {"centred, moved",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {10, -20},
         {100, 40},
         {{260.f, 110.f}, {100.f, 40.f}}},
        {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, parent},
        {"stretched with margins",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -10},
         {{110.f, 55.f}, {380.f, 190.f}}},
        {"top-left corner, pivot top-left",
         {0, 1},
         {0, 1},
         {0, 1},
         {5, -5},
         {50, 30},
         {{105.f, 215.f}, {50.f, 30.f}}},
        {"bottom bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 20}, {{100.f, 50.f}, {400.f, 20.f}}},
    };
    for (const RectCase& c : cases) {
        // A fresh transform for each row, so no value carries over from the row before.
        RectTransform rt;
        rt.anchorMin = c.anchorMin;
        rt.anchorMax = c.anchorMax;
        rt.pivot = c.pivot;
        rt.anchoredPosition = c.anchoredPosition;
        rt.sizeDelta = c.sizeDelta;
        EXPECT_EQ(rt.rectIn(parent), c.expected) << c.what;
    }
}

TEST(Canvas, ScalesToTheScreenAndFlipsY) {
    Canvas c;  // 1280 x 720 reference
    // Both ratios are 2 here, so the blend between width and height plays no part.
    EXPECT_FLOAT_EQ(c.scaleFactor({2560.f, 1440.f}), 2.f);
    EXPECT_EQ(c.canvasSize({2560.f, 1440.f}), glm::vec2(1280.f, 720.f));
    // Wider screen, same height: a blend of the two ratios.
    EXPECT_FLOAT_EQ(c.scaleFactor({2560.f, 720.f}), std::sqrt(2.f));
    // At weight 1 the height ratio alone counts: 720 / 720 gives 1, and the canvas grows to 2560
    // units wide instead of scaling.
    c.matchWidthOrHeight = 1.f;
    EXPECT_FLOAT_EQ(c.scaleFactor({2560.f, 720.f}), 1.f);
    EXPECT_EQ(c.canvasSize({2560.f, 720.f}), glm::vec2(2560.f, 720.f));
    // A minimised window does not divide by zero.
    EXPECT_FLOAT_EQ(c.scaleFactor({0.f, 0.f}), 1.f);

    c.matchWidthOrHeight = 0.5f;
    EXPECT_EQ(c.screenToCanvas({0.f, 0.f}, {2560.f, 1440.f}), glm::vec2(0.f, 720.f));
    EXPECT_EQ(c.screenToCanvas({2560.f, 1440.f}, {2560.f, 1440.f}), glm::vec2(1280.f, 0.f));
    // Canvas y runs up and screen y runs down. The rectangle's top edge at y = 50 is 100 pixels
    // above the bottom at scale 2, so its screen corner is at 1440 - 100 = 1340.
    EXPECT_EQ(c.canvasToScreen(Rect{{0.f, 0.f}, {100.f, 50.f}}, {2560.f, 1440.f}),
              (Rect{{0.f, 1340.f}, {200.f, 100.f}}));
}

class LayoutTest : public ::testing::Test {
  protected:
    // Sets just size and position, so anchors and pivot keep their defaults, which the expected
    // numbers below show to be the centre. A null parent makes a root object.
    Object* element(const char* name, Object* parent, glm::vec2 size, glm::vec2 pos = {0, 0}) {
        Object* o = engine.createObject(name, parent);
        auto* rt = o->addComponent<RectTransform>();
        rt->sizeDelta = size;
        rt->anchoredPosition = pos;
        return o;
    }
    Engine engine;
    // The same as the canvas reference size, so one canvas unit is one pixel.
    const glm::vec2 screen{1280.f, 720.f};
};

TEST_F(LayoutTest, NestedElementsWithScaleAndPlainGroups) {
    Object* canvas = engine.createObject("Canvas");
    canvas->addComponent<Canvas>();
    Object* panel = element("Panel", canvas, {400.f, 200.f});  // centred: (440, 260)..(840, 460)
    Object* group = engine.createObject("Group", panel);       // no rectangle: passes through
    Object* icon = element("Icon", group, {100.f, 50.f}, {100.f, 0.f});

    EXPECT_EQ(canvasRect(*panel, screen), (Rect{{440.f, 260.f}, {400.f, 200.f}}));
    // The panel's centre (640, 360) plus the offset (100, 0) gives the icon's centre (740, 360);
    // half its size off that is (690, 335).
    EXPECT_EQ(canvasRect(*icon, screen), (Rect{{690.f, 335.f}, {100.f, 50.f}}));
    EXPECT_FALSE(canvasRect(*group, screen));

    // The panel at twice its size, about its pivot (its centre): the icon's
    // offset from the centre doubles too.
    panel->setLocalScale({2.f, 2.f, 1.f});
    EXPECT_EQ(canvasRect(*panel, screen), (Rect{{240.f, 160.f}, {800.f, 400.f}}));
    // The offset of 100 becomes 200, so the centre is at (840, 360) and the doubled size starts at
    // (740, 310).
    EXPECT_EQ(canvasRect(*icon, screen), (Rect{{740.f, 310.f}, {200.f, 100.f}}));
    panel->setLocalScale({0.f, 0.f, 1.f});
    // A scale of zero still yields a rectangle, one without area, rather than no result.
    EXPECT_EQ(canvasRect(*icon, screen)->size, glm::vec2(0.f));

    // In screen pixels on a screen twice the reference size, top-left origin.
    panel->setLocalScale({1.f, 1.f, 1.f});
    // The panel's top edge is at canvas y = 460, so on screen it is (720 - 460) * 2 = 520 from the
    // top.
    EXPECT_EQ(screenRect(*panel, {2560.f, 1440.f}), (Rect{{880.f, 520.f}, {800.f, 400.f}}));

    // No canvas above it means there is nothing to lay it out against.
    Object* loose = element("Loose", nullptr, {10.f, 10.f});
    EXPECT_FALSE(canvasRect(*loose, screen));
}

TEST_F(LayoutTest, CanvasesDrawBySortOrderThenSceneOrder) {
    auto makeCanvas = [&](const char* name, int sortOrder) {
        Object* o = engine.createObject(name);
        o->addComponent<Canvas>()->sortOrder = sortOrder;
        return o;
    };
    // Created first but sorted highest, so scene order alone would give a different list.
    Object* top = makeCanvas("Top", 5);
    Object* a = makeCanvas("A", 0);
    Object* b = makeCanvas("B", 0);
    // Its order of 1 would put it between B and Top if inactive canvases were visited.
    Object* hidden = makeCanvas("Hidden", 1);
    hidden->setActive(false);
    Object* nested = engine.createObject("Nested", a);
    nested->addComponent<Canvas>()->sortOrder = 99;  // draws with A

    std::vector<std::string> order;
    forEachInDrawOrder(engine, [&](Object& o, Canvas&) { order.push_back(o.name()); });
    EXPECT_EQ(order, (std::vector<std::string>{"A", "Nested", "B", "Top"}));

    // Switching off the outer canvas component also drops Nested, whose own canvas is still
    // enabled.
    a->component<Canvas>()->setEnabled(false);
    order.clear();
    forEachInDrawOrder(engine, [&](Object& o, Canvas&) { order.push_back(o.name()); });
    EXPECT_EQ(order, (std::vector<std::string>{"B", "Top"}));
    (void)top;
    (void)b;
}

}  // namespace
}  // namespace nr
