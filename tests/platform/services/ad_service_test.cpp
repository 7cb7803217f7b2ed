// The local ad service: trace of every call, the rewarded video's completion,
// the consent answer and --no-ads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/trace.h"
#include "platform/services/ad_service.h"

namespace nr {
namespace {

// Runs an AdService inside a real Engine and checks it by what it leaves behind: trace events,
// saved integers and the addresses handed to the opener. make() connects these recorders and adds
// the service; a test then calls it and steps the engine with run(), because a video's completion
// and a consent answer are delivered by a later frame, not by the call that causes them. The
// recorders fill in call order, so an index into ads is the position of a call within the test.
class AdServiceTest : public ::testing::Test {
  protected:
    // Overwrites the addresses and video length in the given config, so a caller can only vary the
    // other fields, such as adsEnabled.
    AdService& make(AdConfig config = {}) {
        config.storePageUrl = "https://example.org/store/apps/details?id=nitro";
        config.feedbackAddress = "support@example.org";
        // Two seconds is 120 frames at the default step of run(); the frame counts in the tests
        // depend on it.
        config.rewardedVideoSeconds = 2.f;
        trace.setListener([this](const nlohmann::json& ev) {
            if (ev.value("ev", "") == "ad") ads.push_back(ev);
        });
        engine.setTrace(&trace);
        return engine.addSystem<AdService>(
            engine, config, [this](const std::string& k, int v) { saved[k] = v; },
            UrlOpener([this](const std::vector<std::string>& argv) {
                // Keeps the second argument, the address; at() throws if the service passes fewer
                // than two.
                opened.push_back(argv.at(1));
                return true;
            }));
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& ev : ads) out.push_back(ev.at("call"));
        return out;
    }
    void run(int frames, float dt = 1.f / 60.f) {
        for (int i = 0; i < frames; ++i) engine.frame(dt);
    }

    Engine engine;
    Trace trace;
    std::vector<nlohmann::json> ads;
    std::map<std::string, int> saved;
    std::vector<std::string> opened;
};

TEST_F(AdServiceTest, EveryCallIsTracedWithItsPlacement) {
    AdService& ad = make();
    ad.showBanner(0);
    ad.showBigBanner();
    ad.showInterstitial(4);
    ad.hideBigBanner();
    ad.hideBanner();
    ad.showRewardedVideo(6);
    ad.showConsent({});
    ad.answerConsent(true);
    ad.openStorePage();
    ad.openFeedbackMail(ad.feedbackAddress());
    EXPECT_EQ(calls(), (std::vector<std::string>{"showBanner", "showBigBanner", "showInterstitial",
                                                 "hideBigBanner", "hideBanner", "showRewardedVideo",
                                                 "showConsent", "consentAnswered", "openStorePage",
                                                 "openFeedbackMail"}));
    // Positions follow the calls above: 0 is showBanner, 2 showInterstitial, 5 showRewardedVideo.
    EXPECT_EQ(ads[0].at("placement"), 0);
    EXPECT_EQ(ads[2].at("placement"), 4);
    EXPECT_EQ(ads[5].at("placement"), 6);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "https://example.org/store/apps/details?id=nitro",
                          "mailto:support@example.org?subject=Nitro%20Run%20feedback"}));
}

// Completion comes from the frame after the video's length in real time, to
// every subscriber in order, whatever the time scale; a closed video pays nothing.
TEST_F(AdServiceTest, RewardedVideoCompletesAfterItsLengthInRealTime) {
    AdService& ad = make();
    std::vector<std::string> got;
    const auto first =
        ad.subscribeRewardedVideoCompleted([&](int p) { got.push_back("a" + std::to_string(p)); });
    // When this first runs, the other subscriber has already been called, so "a6" still comes
    // before "b6". From then on this is the only subscriber left.
    const auto second = ad.subscribeRewardedVideoCompleted([&](int p) {
        got.push_back("b" + std::to_string(p));
        ad.unsubscribeRewardedVideoCompleted(first);  // changes to the list under the call are safe
    });
    // At this scale 120 frames add only 0.00002 s of scaled time, so a completion here can only
    // come from the real clock.
    engine.time().setTimeScale(0.00001f);
    ASSERT_TRUE(ad.showRewardedVideo(6));
    EXPECT_FALSE(ad.showRewardedVideo(6));  // one at a time
    // 119 frames are about 1.98 s, one frame short of the end.
    run(119);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(ad.rewardedVideoPlaying());
    EXPECT_NEAR(ad.rewardedVideoProgress(), 119.f / 120.f, 1e-3f);
    run(1);
    EXPECT_EQ(got, (std::vector<std::string>{"a6", "b6"}));
    EXPECT_FALSE(ad.rewardedVideoPlaying());
    EXPECT_EQ(calls().back(), "rewardedVideoCompleted");

    // Closed half way, after 60 of 120 frames. The 120 frames that follow pass the original end,
    // so a late completion would add a third entry.
    ad.showRewardedVideo(6);
    run(60);
    ad.closeRewardedVideo();
    run(120);
    EXPECT_EQ(got.size(), 2u);

    // Nobody is subscribed now, so a video that plays to its end leaves the list as it was.
    ad.unsubscribeRewardedVideoCompleted(second);
    ad.showRewardedVideo(6);
    run(130);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(AdServiceTest, NoAdsTurnsOffBannersAndInterstitialsButNotRewardedVideos) {
    AdConfig config;
    config.adsEnabled = false;
    AdService& ad = make(config);
    int rewards = 0;
    ad.subscribeRewardedVideoCompleted([&](int) { ++rewards; });
    ad.showBanner();
    ad.showBigBanner();
    ad.showInterstitial(2);
    EXPECT_FALSE(ad.bannerVisible());
    EXPECT_FALSE(ad.bigBannerVisible());
    EXPECT_FALSE(ad.interstitialShowing());
    EXPECT_EQ(calls().size(), 3u);  // still traced
    // The trace event tells a suppressed interstitial apart by its "shown" field.
    EXPECT_EQ(ads[2].at("shown"), false);
    ad.showRewardedVideo(6);
    run(121);
    EXPECT_EQ(rewards, 1);
}

// The answer is saved as "ConsentAccepted" = 1 whichever it is, and handed to
// the asker in the next frame.
TEST_F(AdServiceTest, ConsentAnswerIsSavedAndDeliveredNextFrame) {
    for (bool accepted : {true, false}) {
        // Both passes save the same key and value, so the first must be cleared for the second to
        // prove anything.
        saved.clear();
        AdService& ad = make();
        std::vector<bool> answers;
        ad.answerConsent(true);  // nothing asked: ignored
        EXPECT_TRUE(saved.empty());
        ad.showConsent([&](bool a) { answers.push_back(a); });
        EXPECT_TRUE(ad.consentPending());
        // Frames alone do not settle the question; it stays pending until answerConsent().
        run(5);
        EXPECT_TRUE(answers.empty());
        ad.answerConsent(accepted);
        EXPECT_FALSE(ad.consentPending());
        // Saving happens inside answerConsent(), one frame before the asker hears of it.
        EXPECT_EQ(saved, (std::map<std::string, int>{{"ConsentAccepted", 1}}));
        EXPECT_TRUE(answers.empty());
        run(1);
        EXPECT_EQ(answers, std::vector<bool>{accepted});
    }
}

TEST_F(AdServiceTest, FeedbackMailTakesOnlyAPlainAddress) {
    AdService& ad = make();
    // Covers an empty address, a missing or second @, extra mail fields after ? or &, a space and
    // a line break.
    for (const char* bad : {"", "nobody", "a@b@c", "x@y.org?cc=all@z.org", "x@y.org&body=hi",
                            "me @y.org", "x@y.org\nBcc:z@w"})
        EXPECT_FALSE(ad.openFeedbackMail(bad)) << bad;
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(ad.openFeedbackMail("first.last+nr@mail.example.org"));
    ASSERT_EQ(opened.size(), 1u);
    // Position 0 means the link starts with this text, so the dot and plus sign pass through
    // unescaped.
    EXPECT_EQ(opened[0].rfind("mailto:first.last+nr@mail.example.org?subject=", 0), 0u);
}

}  // namespace
}  // namespace nr
