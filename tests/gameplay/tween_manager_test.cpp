// Panel entrance tweens.
#include <gtest/gtest.h>

#include "base/game_services.h"
#include "gameplay/tween_manager.h"
#include "platform/ui/image.h"

using nitro::TweenManager;

namespace {

// Runs the panel tweens on a real object with a picture of its own and a child picture. A test
// sets the component's fields first and then activates the panel, which jumps to the start values
// and begins the tweens. seconds() then plays them in frames of 1/60 s.
struct Panel {
    Panel() {
        nitro::tweens(engine);
        obj = engine.createObject("panel");
        // Switched off before the component is added, so that no tween starts with the default
        // fields.
        obj->setActive(false);
        rect = obj->addComponent<nr::RectTransform>();
        // Neither value is 0, so an axis that should be left alone can be told from one that was
        // reset.
        rect->anchoredPosition = {40.f, 25.f};
        image = obj->addComponent<nr::Image>();
        image->setColor({0.2f, 0.4f, 0.6f, 1.f});
        nr::Object* child = engine.createObject("icon", obj);
        childImage = child->addComponent<nr::Image>();
        childImage->setColor({1.f, 0.f, 0.f, 1.f});
        tm = obj->addComponent<TweenManager>();
    }
    void seconds(float s) {
        // Adding 0.5 rounds to the nearest frame; a product of 35.9999 would otherwise be cut to
        // 35.
        for (int i = 0; i < int(s * 60.f + 0.5f); ++i) engine.frame(1.f / 60.f);
    }
    nr::Engine engine;
    nr::Object* obj;
    nr::RectTransform* rect;
    nr::Image* image;
    nr::Image* childImage;
    TweenManager* tm;
};

}  // namespace

TEST(TweenManager, AVerticalSlideJumpsToItsStartAndLeavesTheOtherAxis) {
    Panel p;
    p.tm->startY = -500.f;
    p.tm->endY = 0.f;
    p.obj->setActive(true);
    // Read before any frame has run: the activation itself puts the panel at its start.
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.y, -500.f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.x, 40.f);
    p.seconds(0.5f);
    // Half of the default second from -500 to 0 is -250. One frame moves it about 8.3, so the
    // margin of 10 allows for one frame more or less.
    EXPECT_NEAR(p.rect->anchoredPosition.y, -250.f, 10.f);  // linear by default
    p.seconds(0.6f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.y, 0.f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.x, 40.f);
    EXPECT_FLOAT_EQ(p.obj->localScale().x, 1.f);
    EXPECT_FLOAT_EQ(p.image->color().a, 1.f);
}

TEST(TweenManager, AHorizontalSlideEndsWhereItIsTold) {
    Panel p;
    p.tm->isX = true;
    // The vertical slide is on by default and has to be switched off.
    p.tm->isY = false;
    p.tm->startX = 300.f;
    p.tm->endX = -20.f;
    p.tm->duration = 0.5f;
    p.obj->setActive(true);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.x, 300.f);
    p.seconds(0.6f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.x, -20.f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.y, 25.f);
}

TEST(TweenManager, DefaultsWithScaleShrinkFromTwiceToNothingInOneSecond) {
    Panel p;
    p.tm->isScale = true;
    p.tm->isPosition = false;
    p.obj->setActive(true);
    EXPECT_EQ(p.obj->localScale(), glm::vec3(2.f));
    p.seconds(0.5f);
    EXPECT_GT(p.obj->localScale().x, 0.f);
    EXPECT_LT(p.obj->localScale().x, 2.f);
    p.seconds(0.6f);
    EXPECT_EQ(p.obj->localScale(), glm::vec3(0.f));
}

TEST(TweenManager, AFadeCoversTheOwnPictureTwiceAndTheInsidePicturesWithTheirColoursKept) {
    Panel p;
    p.tm->isPosition = false;
    p.tm->isFade = true;
    p.tm->startFadeVal = 0.f;
    p.tm->endFadeVal = 1.f;
    p.tm->ease = nr::Ease::InQuad;
    p.obj->setActive(true);
    EXPECT_FLOAT_EQ(p.image->color().a, 0.f);
    EXPECT_FLOAT_EQ(p.childImage->color().a, 0.f);
    nr::TweenSystem& tw = nitro::tweens(p.engine);
    // Two tweens on the own picture and one on the child make three.
    EXPECT_EQ(tw.activeCount(), 3u);  // own picture: default curve and the chosen curve
    p.seconds(0.5f);
    // The child follows the chosen curve (in-quad: 0.25 at half time).
    EXPECT_NEAR(p.childImage->color().a, 0.25f, 0.03f);
    EXPECT_FLOAT_EQ(p.childImage->color().r, 1.f);
    p.seconds(0.6f);
    EXPECT_FLOAT_EQ(p.image->color().a, 1.f);
    EXPECT_FLOAT_EQ(p.childImage->color().a, 1.f);
    // Only the alpha may change, so the red is still the one set in Panel.
    EXPECT_FLOAT_EQ(p.image->color().r, 0.2f);
    EXPECT_EQ(tw.activeCount(), 0u);
}

TEST(TweenManager, EveryActivationStartsOverFromTheStartValues) {
    Panel p;
    p.tm->startY = -100.f;
    p.tm->endY = 100.f;
    p.obj->setActive(true);
    p.seconds(0.5f);
    p.obj->setActive(false);
    // The first slide was stopped near 0, halfway from -100 to 100. The second must jump back to
    // -100 and not carry on from there.
    p.obj->setActive(true);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.y, -100.f);
    p.seconds(1.1f);
    EXPECT_FLOAT_EQ(p.rect->anchoredPosition.y, 100.f);
}
