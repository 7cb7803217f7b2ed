// AdService: the advertising calls the game makes, served locally. Banners and
// interstitials are panels the interface draws from this state; a rewarded
// video is a short panel that plays for rewardedVideoSeconds of real time and
// then reports completion; the consent question waits for an answer from the
// player (or from whoever drives a headless run). Store page and feedback mail
// go through the URL opener.
//
// Every call is written to the trace as an "ad" event {"call", "placement"}.
// Events (video completed, consent answered) are delivered in the input phase
// of the next frame, never from inside the call that caused them.
// With ads off (--no-ads) banners and interstitials are not shown; rewarded
// videos still play, since the player asks for them.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/services/url_opener.h"

namespace nr {

struct AdConfig {
    bool adsEnabled = true;       // false with --no-ads
    std::string storePageUrl;     // this game's page in the app store, for rating it
    std::string feedbackAddress;  // the support e-mail address
    std::string feedbackSubject = "Nitro Run feedback";
    float rewardedVideoSeconds = 5.f;  // real seconds a rewarded video plays
    float interstitialSeconds = 3.f;   // real seconds an interstitial stays unless closed
};

class AdService final : public System {
  public:
    // Writes an int to saved progress (key, value); the consent answer goes there.
    using WriteInt = std::function<void(const std::string& key, int value)>;
    using Token = std::uint64_t;  // 0 is never handed out

    static constexpr int kBannerPlacement = 0;
    static constexpr const char* kConsentKey = "ConsentAccepted";

    AdService(Engine& engine, AdConfig config, WriteInt writeInt, UrlOpener opener = UrlOpener());

    const AdConfig& config() const { return config_; }

    // ---- banners ----
    void showBanner(int placement = kBannerPlacement);
    void hideBanner();
    // The big banner, on the right side of the screen.
    void showBigBanner();
    void hideBigBanner();
    bool bannerVisible() const { return bannerVisible_; }
    int bannerPlacement() const { return bannerPlacement_; }
    bool bigBannerVisible() const { return bigBannerVisible_; }

    // ---- interstitials ----
    void showInterstitial(int placement);
    bool interstitialShowing() const { return interstitialPlacement_ >= 0; }
    int interstitialPlacement() const { return interstitialPlacement_; }  // -1 when none
    // The player closed it.
    void closeInterstitial();

    // ---- rewarded video ----
    // False (and logged) when one is already playing.
    bool showRewardedVideo(int placement);
    bool rewardedVideoPlaying() const { return videoPlacement_ >= 0; }
    int rewardedVideoPlacement() const { return videoPlacement_; }
    float rewardedVideoSecondsLeft() const { return videoLeft_; }
    float rewardedVideoProgress() const;  // 0..1
    // The player closed it early: no reward, no completion event.
    void closeRewardedVideo();
    // Called with the placement of every rewarded video watched to its end, in
    // the order subscribed.
    Token subscribeRewardedVideoCompleted(std::function<void(int placement)> fn);
    void unsubscribeRewardedVideoCompleted(Token token);

    // ---- consent ----
    // Asks the player. On the answer "ConsentAccepted" = 1 is saved whatever it
    // is, and then onAnswer(accepted) runs in the next frame. Asking while a
    // question is open adds onAnswer to it.
    void showConsent(std::function<void(bool accepted)> onAnswer);
    bool consentPending() const { return consentPending_; }
    // The player's answer; ignored (and logged) when nothing was asked.
    void answerConsent(bool accepted);

    // ---- store and feedback ----
    bool openStorePage();
    // mailto: the address with the configured subject; false when the address
    // is not a plain mail address or the opener refuses.
    bool openFeedbackMail(const std::string& address);
    const std::string& feedbackAddress() const { return config_.feedbackAddress; }

    void onInput() override;
    void onSceneUnload() override;

  private:
    void trace(const char* call, int placement = -1,
               nlohmann::json extra = nlohmann::json::object());

    Engine& engine_;
    AdConfig config_;
    WriteInt writeInt_;
    UrlOpener opener_;

    bool bannerVisible_ = false;
    int bannerPlacement_ = kBannerPlacement;
    bool bigBannerVisible_ = false;
    int interstitialPlacement_ = -1;
    float interstitialLeft_ = 0.f;

    int videoPlacement_ = -1;
    float videoLeft_ = 0.f;
    float videoLength_ = 0.f;
    std::vector<std::pair<Token, std::function<void(int)>>> videoSubscribers_;
    Token nextToken_ = 1;

    bool consentPending_ = false;
    std::vector<std::function<void(bool)>> consentAskers_;
    std::vector<std::pair<std::function<void(bool)>, bool>>
        consentAnswers_;  // waiting for delivery
};

}  // namespace nr
