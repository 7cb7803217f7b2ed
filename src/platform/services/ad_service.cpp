/*
 * Keeps the state of simulated ads and turns calls into trace events, panel state and delayed
 * callbacks. Show calls only set placements and time left; onInput() counts these down in unscaled
 * time, ends what has run out and reports finished videos. Consent callbacks move through two
 * lists: askers wait for answerConsent(), which pairs each with the answer, and onInput() then
 * calls them. A placement of -1 marks an interstitial or video as not running, so shown ones need
 * a placement of 0 or more.
 */
#include "platform/services/ad_service.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/trace.h"

namespace nr {

namespace {

// Real-time sums of frame steps fall a hair short of a whole length.
constexpr float kEndTolerance = 1e-4f;

// A plain address: local@domain, nothing that would change what a mailto:
// link asks the mail program to do (no ?, &, spaces or extra headers).
bool plainMailAddress(const std::string& a) {
    const auto at = a.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= a.size() ||
        a.find('@', at + 1) != std::string::npos)
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || c == '.' || c == '-' || (i == at) || (i < at && (c == '_' || c == '+')))
            continue;
        return false;
    }
    return true;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte. A space, 0x20,
// gives %20: the high four bits pick the 2, the low four the 0. The unsigned type keeps the
// shifted value within 0..15 for bytes above 0x7F.
std::string percentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

AdService::AdService(Engine& engine, AdConfig config, WriteInt writeInt, UrlOpener opener)
    : engine_(engine),
      config_(std::move(config)),
      writeInt_(std::move(writeInt)),
      opener_(std::move(opener)) {
    // The negated test also catches NaN, which fails every comparison, so NaN and negative lengths
    // both become 0 and the countdowns start from a usable number.
    if (!(config_.rewardedVideoSeconds >= 0.f)) config_.rewardedVideoSeconds = 0.f;
    if (!(config_.interstitialSeconds >= 0.f)) config_.interstitialSeconds = 0.f;
}

// A negative placement means the call has none, and the field is left out. "call" and "placement"
// are set after extra is taken over, so they replace fields of the same name in it.
void AdService::trace(const char* call, int placement, nlohmann::json extra) {
    Trace* t = engine_.trace();
    if (!t) return;
    nlohmann::json fields = std::move(extra);
    fields["call"] = call;
    if (placement >= 0) fields["placement"] = placement;
    t->event("ad", std::move(fields));
}

// ---- banners -----------------------------------------------------------------

void AdService::showBanner(int placement) {
    trace("showBanner", placement, {{"shown", config_.adsEnabled}});
    if (!config_.adsEnabled) return;
    bannerVisible_ = true;
    bannerPlacement_ = placement;
}

void AdService::hideBanner() {
    trace("hideBanner");
    bannerVisible_ = false;
}

void AdService::showBigBanner() {
    trace("showBigBanner", -1, {{"shown", config_.adsEnabled}});
    if (!config_.adsEnabled) return;
    bigBannerVisible_ = true;
}

void AdService::hideBigBanner() {
    trace("hideBigBanner");
    bigBannerVisible_ = false;
}

// ---- interstitials -------------------------------------------------------------

void AdService::showInterstitial(int placement) {
    trace("showInterstitial", placement, {{"shown", config_.adsEnabled}});
    if (!config_.adsEnabled) return;
    // A second request while one is showing replaces its placement and restarts the countdown.
    interstitialPlacement_ = placement;
    interstitialLeft_ = config_.interstitialSeconds;
}

// Used both for the player's close and by onInput() when the time runs out; neither case writes a
// trace event.
void AdService::closeInterstitial() {
    interstitialPlacement_ = -1;
    interstitialLeft_ = 0.f;
}

// ---- rewarded video ------------------------------------------------------------

bool AdService::showRewardedVideo(int placement) {
    // Traced before the check below, so a refused request is recorded too, with shown false.
    trace("showRewardedVideo", placement, {{"shown", !rewardedVideoPlaying()}});
    if (rewardedVideoPlaying()) {
        logWarn("a rewarded video is already playing; the request for placement " +
                std::to_string(placement) + " is ignored");
        return false;
    }
    videoPlacement_ = placement;
    // The full length is kept beside the time left because rewardedVideoProgress() divides by it.
    videoLength_ = config_.rewardedVideoSeconds;
    videoLeft_ = videoLength_;
    return true;
}

float AdService::rewardedVideoProgress() const {
    if (!rewardedVideoPlaying()) return 0.f;
    // A zero-length video counts as finished until onInput() ends it, which also avoids dividing 0
    // by 0. Otherwise, 2 s left of 5 gives 1 - 0.4 = 0.6.
    if (videoLength_ <= 0.f) return 1.f;
    return std::clamp(1.f - videoLeft_ / videoLength_, 0.f, 1.f);
}

void AdService::closeRewardedVideo() {
    if (!rewardedVideoPlaying()) return;
    trace("closeRewardedVideo", videoPlacement_);
    // Resetting the placement is what withholds the reward: onInput() reports completion only for
    // a video that is still playing.
    videoPlacement_ = -1;
    videoLeft_ = 0.f;
}

AdService::Token AdService::subscribeRewardedVideoCompleted(std::function<void(int)> fn) {
    // An empty function would throw when called, so it is not stored. The 0 returned matches no
    // subscriber, and unsubscribing with it removes nothing.
    if (!fn) return 0;
    const Token t = nextToken_++;
    videoSubscribers_.emplace_back(t, std::move(fn));
    return t;
}

void AdService::unsubscribeRewardedVideoCompleted(Token token) {
    std::erase_if(videoSubscribers_, [token](const auto& s) { return s.first == token; });
}

// ---- consent ---------------------------------------------------------------------

void AdService::showConsent(std::function<void(bool)> onAnswer) {
    trace("showConsent");
    // Set even without a callback, so the question can still be answered and saved.
    consentPending_ = true;
    if (onAnswer) consentAskers_.push_back(std::move(onAnswer));
}

void AdService::answerConsent(bool accepted) {
    if (!consentPending_) {
        logWarn("consent answer with no consent question open; ignored");
        return;
    }
    trace("consentAnswered", -1, {{"accepted", accepted}});
    consentPending_ = false;
    // Saved whatever the answer: the key says the question was answered.
    if (writeInt_)
        writeInt_(kConsentKey, 1);
    else
        logWarn("no saved-progress writer for the ad service; the consent answer is not kept");
    // Nothing is called here. Each callback is queued with this answer, so a new question asked
    // before delivery gathers its own askers and cannot change it.
    for (auto& fn : consentAskers_) consentAnswers_.emplace_back(std::move(fn), accepted);
    consentAskers_.clear();
}

// ---- store and feedback --------------------------------------------------------

bool AdService::openStorePage() {
    trace("openStorePage");
    if (config_.storePageUrl.empty()) {
        logWarn("no store page address is configured for the ad service");
        return false;
    }
    return opener_.open(config_.storePageUrl);
}

bool AdService::openFeedbackMail(const std::string& address) {
    trace("openFeedbackMail");
    if (!plainMailAddress(address)) {
        // Only the first 120 bytes are logged, with control characters shown as ?, so a line break
        // in the address cannot split the log entry.
        std::string shown;
        for (char c : address.substr(0, 120))
            shown.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
        logWarn("feedback address \"" + shown + "\" is not a plain mail address; not opened");
        return false;
    }
    // The address goes in unescaped because the check above limits its characters; the subject is
    // free text and is encoded, "Nitro Run feedback" becoming Nitro%20Run%20feedback.
    std::string url = "mailto:" + address;
    if (!config_.feedbackSubject.empty())
        url += "?subject=" + percentEncode(config_.feedbackSubject);
    return opener_.open(url);
}

// ---- the frame -------------------------------------------------------------------

void AdService::onInput() {
    const float realDt = engine_.time().unscaledDeltaTime();

    if (interstitialShowing()) {
        interstitialLeft_ -= realDt;
        if (interstitialLeft_ <= kEndTolerance) closeInterstitial();
    }

    if (!consentAnswers_.empty()) {
        // The list is moved out before the calls, so a callback that asks and gets an answer at
        // once adds to the emptied member list. That answer waits for the next frame, and the
        // loop's iterators stay valid.
        auto answers = std::move(consentAnswers_);
        consentAnswers_.clear();
        for (auto& [fn, accepted] : answers) fn(accepted);
    }

    if (rewardedVideoPlaying()) {
        videoLeft_ -= realDt;
        if (videoLeft_ <= kEndTolerance) {
            // The state is cleared before subscribers run, so one of them can start the next video
            // from its callback; the placement is saved first because the reset overwrites it.
            const int placement = videoPlacement_;
            videoPlacement_ = -1;
            videoLeft_ = 0.f;
            trace("rewardedVideoCompleted", placement);
            // Subscribers may subscribe or unsubscribe while being called: walk
            // the tokens as they were, skipping any that have gone since.
            std::vector<Token> tokens;
            for (const auto& s : videoSubscribers_) tokens.push_back(s.first);
            // A subscriber added during these calls has no token in the list and first hears of
            // the next video.
            for (Token t : tokens) {
                auto it = std::find_if(videoSubscribers_.begin(), videoSubscribers_.end(),
                                       [t](const auto& s) { return s.first == t; });
                if (it == videoSubscribers_.end()) continue;
                auto fn = it->second;  // a copy: the list may change under the call
                fn(placement);
            }
        }
    }
}

// Video subscribers are not dropped here: one that belongs to a scene has to unsubscribe with its
// token before it goes away.
void AdService::onSceneUnload() {
    // Answers for components of the scene going away have nowhere to go; the
    // question itself stays open for the next scene to ask again.
    if (!consentAskers_.empty() || !consentAnswers_.empty())
        logInfo("consent callbacks dropped with the scene they belonged to");
    consentAskers_.clear();
    consentAnswers_.clear();
}

}  // namespace nr
