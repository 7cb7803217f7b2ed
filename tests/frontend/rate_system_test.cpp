// The rate-us dialog, link buttons and the icon advert.
#include <gtest/gtest.h>

#include "frontend/link_opener.h"
#include "frontend/rate_system.h"
#include "menu_fixture.h"
#include "platform/core/trace.h"
#include "platform/ui/image.h"

using frontend_test::MenuFixture;
using nitro::RateSystem;

namespace {

// Counts the lit stars by comparing the sprite of each child of Stars with ClickedStar, so the
// tests check the picture on the screen apart from the starsRated number. Each child must carry an
// Image, because the component is used without a null check.
int clickedStars(const RateSystem& r) {
    int n = 0;
    for (nr::Object* s : r.Stars->children())
        n += s->component<nr::Image>()->sprite() == r.ClickedStar ? 1 : 0;
    return n;
}

// Loads the menu, lets one frame run and then opens the dialog through its button, as a player
// would. The reference belongs to the fixture and dies with it. The click is checked with EXPECT
// because gtest's ASSERT macros return void and cannot stand in a function with a result.
RateSystem& openRateDialog(MenuFixture& f) {
    f.loadMenu();
    f.frames(1);
    EXPECT_TRUE(f.click("MainMenu/RateUs"));
    return *f.objects.rate;
}

}  // namespace

TEST(RateSystem, FourOrMoreStarsOpenTheStorePageFewerTheFeedbackMail) {
    struct Case {
        int stars;
        const char* opened;
    } cases[] = {{1, "mailto:help@example.org?subject=Nitro%20Run%20feedback"},
                 {3, "mailto:help@example.org?subject=Nitro%20Run%20feedback"},
                 {4, "https://store.example.org/nitro"},
                 {5, "https://store.example.org/nitro"}};
    // Each case needs its own fixture: launched keeps growing within one, and the submit button
    // stays visible once a star was touched. The counts 3 and 4 sit on the two sides of the border
    // between mail and store.
    for (const Case& c : cases) {
        MenuFixture f;
        RateSystem& r = openRateDialog(f);
        EXPECT_FALSE(f.active("RateUsBox/RateUsSubmit"));  // hidden until a star is touched
        ASSERT_TRUE(f.click("Stars/starCliked(" + std::to_string(c.stars) + ")"));
        f.frames(1);
        ASSERT_TRUE(f.click("RateUsBox/RateUsSubmit"));
        EXPECT_FALSE(r.RateUsBox->activeSelf());
        EXPECT_TRUE(r.ThanksBox->activeSelf());
        ASSERT_EQ(f.launched.size(), 1u) << c.stars;
        // Searching with rfind from position 0 can only match at the start, so this tests a
        // prefix: the mail address may go on after the subject.
        EXPECT_EQ(f.launched[0].rfind(c.opened, 0), 0u) << c.stars << ": " << f.launched[0];
    }
}

TEST(RateSystem, StarsFollowTheLastTouch) {
    MenuFixture f;
    RateSystem& r = openRateDialog(f);
    r.starCliked(5);
    EXPECT_EQ(clickedStars(r), 5);
    r.starCliked(2);
    EXPECT_EQ(clickedStars(r), 2);
    EXPECT_EQ(r.starsRated, 2);
    // Counts outside 1 to 5 are accepted too: 0 turns every star off and 9 lights just the five
    // that exist.
    r.starCliked(0);
    EXPECT_EQ(clickedStars(r), 0);
    r.starCliked(9);
    EXPECT_EQ(clickedStars(r), 5);
}

TEST(RateSystem, ReopeningClearsTheStarsButKeepsTheSubmitButton) {
    MenuFixture f;
    RateSystem& r = openRateDialog(f);
    r.starCliked(3);
    ASSERT_TRUE(f.click("RateUs/CloseRateUs"));
    ASSERT_TRUE(f.click("MainMenu/RateUs"));
    EXPECT_EQ(r.starsRated, 0);
    EXPECT_EQ(clickedStars(r), 0);
    // The button was shown by the rating of 3 and stays, although starsRated is 0 again. A visible
    // button therefore does not mean that a star is chosen.
    EXPECT_TRUE(r.SubmitButton->activeSelf());
}

TEST(OpenURL, OpensTheAddressItIsGiven) {
    MenuFixture f;
    nr::Object* o = f.engine.createObject("Link");
    auto* link = o->addComponent<nitro::OpenURL>();
    link->OpenTab("https://nitro.example.org/news");
    link->OpenTab("javascript:alert(1)");  // refused by the opener
    ASSERT_EQ(f.launched.size(), 1u);
    EXPECT_EQ(f.launched[0], "https://nitro.example.org/news");
    // Refused addresses are recorded as well: requested holds both calls, launched only the one
    // that went through.
    EXPECT_EQ(f.engine.system<nitro::LinkOpener>()->requested().size(), 2u);
}

// Headless nothing is opened, and the trace says so with the reason (it used
// to say "opened": true for a page no one saw).
TEST(OpenURL, HeadlessTheTraceSaysNotOpenedAndWhy) {
    nr::Engine engine(1);
    nr::Trace trace;
    std::vector<nlohmann::json> links;
    trace.setListener([&](const nlohmann::json& e) {
        if (e.value("ev", "") == "link") links.push_back(e);
    });
    engine.setTrace(&trace);
    EXPECT_FALSE(nitro::links(engine).open("https://nitro.example.org/news"));
    // The trace is declared after the engine and so is destroyed first. Detaching it here keeps
    // the engine from holding a pointer to a dead trace.
    engine.setTrace(nullptr);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["opened"], false);
    EXPECT_NE(links[0].value("reason", "").find("headless"), std::string::npos) << links[0].dump();
}

TEST(IconAds, SwapsAfterThreeSecondsOfScaledTime) {
    MenuFixture f;
    nr::Object* ad = f.engine.createObject("IconAds");
    nr::Object* second = f.engine.createObject("BigIcon", ad);
    second->setActive(false);
    nr::Object* small = f.engine.createObject("SmallIcon");
    auto* icons = ad->addComponent<nitro::IconAds>();
    icons->smalIconAds = small;
    // At half speed 300 frames of 1/60 s make 2.5 s of scaled time, short of the 3 s. The 62
    // frames that follow bring it to 362 / 120, about 3.02 s, and the icons swap.
    f.engine.time().setTimeScale(0.5f);  // a paused-ish game waits longer
    f.frames(5 * 60);
    EXPECT_FALSE(icons->swapped());
    EXPECT_TRUE(small->activeSelf());
    f.frames(62);
    EXPECT_TRUE(icons->swapped());
    EXPECT_FALSE(small->activeSelf());
    EXPECT_TRUE(second->activeSelf());
    icons->ClickOnAd("https://ads.example.org/app");
    EXPECT_EQ(f.launched.back(), "https://ads.example.org/app");
}

// In the menu: the icon advert shows its first picture for 3 s, then the
// advert view, which moves to the next picture every 3 s; a touch opens the
// shown advert's address. The link buttons open their own addresses.
TEST(IconAds, TheMenusAdvertCyclesItsPicturesAndLinksOpen) {
    MenuFixture f;
    f.config.iconAds = {{"ONE", "https://ads.example.org/one"},
                        {"TWO", "https://ads.example.org/two"},
                        {"THREE", "https://ads.example.org/three"}};
    f.config.linkButtons = {{"WEBSITE", "https://nitro.example.org"}};
    f.loadMenu();
    ASSERT_NE(f.objects.iconAds, nullptr);
    // Joins the paths of all pictures now visible, so two shown at once give a longer string and
    // fail the comparison. Paths beginning with M lose their first nine characters, "MainMenu/",
    // because the prefix already holds them.
    auto shown = [&] {
        std::string names;
        for (const char* p : {"MainMenu/smalIconAds", "IconAds/AdView/Icon1",
                              "IconAds/AdView/Icon2", "IconAds/AdView/Icon3"})
            if (f.active("Canvas/MainMenu/" + std::string(p).substr(p[0] == 'M' ? 9 : 0)))
                names += p;
        return names;
    };
    f.frames(2 * 60);
    EXPECT_EQ(shown(), "MainMenu/smalIconAds");
    const std::pair<double, std::string> steps[] = {{3.1, "IconAds/AdView/Icon1"},
                                                    {6.1, "IconAds/AdView/Icon2"},
                                                    {9.1, "IconAds/AdView/Icon3"},
                                                    {12.1, "IconAds/AdView/Icon1"}};
    double now = 2.0;
    for (const auto& [at, name] : steps) {
        // Adding 0.5 rounds to the nearest frame, where a plain cast could lose one to a
        // difference just below a whole number. From 2.0 to 3.1 s this gives int(66.5), 66 frames.
        // Each step lands 0.1 s after a change of picture.
        f.frames(int((at - now) * 60.0 + 0.5));
        now = at;
        EXPECT_EQ(shown(), name) << at;
    }
    // Icon1 of the view is the second advert.
    ASSERT_TRUE(f.click("AdView/Icon1/ClickOnAd"));
    EXPECT_EQ(f.launched.back(), "https://ads.example.org/two");
    ASSERT_TRUE(f.click("MainMenu/OpenTab(0)"));
    EXPECT_EQ(f.launched.back(), "https://nitro.example.org");
}
