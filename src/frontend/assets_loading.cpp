// The loading screen: consent, banners, instructions every 2 s, fill bar, menu.
#include "assets_loading.h"

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "platform/core/log.h"

namespace nitro {

namespace {
constexpr double kBannerPause = 1.0;         // s, scaled, between the banners and the cycle
constexpr double kInstructionSeconds = 2.0;  // s, scaled, each instruction stays
constexpr double kTickSeconds = 0.1;         // s, scaled, between bar ticks
constexpr int kTicksPerInstruction = 20;     // kInstructionSeconds / kTickSeconds
}  // namespace

void AssetsLoadingScript::start() {
    if (prefs(engine()).getInt(keys::ConsentAccepted, 0) == 1) {
        StartDisclaimer();
        return;
    }
    nr::AdService* ad = ads(engine());
    if (!ad) {
        // Nothing can ask the question, so nothing would ever answer it.
        nr::logWarn("loading screen: no advertising service to ask for consent; loading on");
        StartDisclaimer();
        return;
    }
    nr::Handle<AssetsLoadingScript> self(this);
    ad->showConsent([self](bool) {
        if (AssetsLoadingScript* s = self.get()) s->StartDisclaimer();
    });
}

void AssetsLoadingScript::StartDisclaimer() {
    if (sequenceStarted_) return;
    if (!object().activeInHierarchy()) {
        nr::logWarn("loading screen: StartDisclaimer on an inactive loading screen ignored");
        return;
    }
    sequenceStarted_ = true;
    startRoutine(loadingSequence());
}

nr::Routine AssetsLoadingScript::loadingSequence() {
    if (nr::AdService* ad = ads(engine())) {
        ad->showBanner(nr::AdService::kBannerPlacement);
        ad->showBigBanner();
    }
    co_await nr::waitSeconds(kBannerPause);
    StartLoading();
}

void AssetsLoadingScript::StartLoading() {
    if (loadingStarted_) return;
    loadingStarted_ = true;
    if (FillBar) FillBar->setFillAmount(0.f);
    // An empty list would divide by zero and show a text that is not there:
    // it runs as one blank instruction instead.
    if (Instructions.empty()) nr::logWarn("loading screen: no instruction texts");
    const int n = Instructions.empty() ? 1 : int(Instructions.size());
    incrementvalue = 1.f / float(n * kTicksPerInstruction);
    startRoutine(instructionStep());
    startRoutine(barTicks(time().time()));
}

nr::Routine AssetsLoadingScript::instructionStep() {
    if (i < int(Instructions.size()) && ShowText) ShowText->setText(Instructions[i]);
    ++i;
    co_await nr::waitSeconds(kInstructionSeconds);
    if (i < int(Instructions.size())) {
        startRoutine(instructionStep());
        co_return;
    }
    co_await nr::waitSeconds(kInstructionSeconds);
    engine().loadScene(nextSceneIndex);
}

void AssetsLoadingScript::barset() {
    if (!FillBar) return;
    float fill = FillBar->fillAmount() + incrementvalue;
    // Sums of 1/(20 N) fall a hair short of 1; the last tick fills the bar.
    if (fill > 1.f - 1e-4f) fill = 1.f;
    FillBar->setFillAmount(fill);
}

// Ticks at fixed times from the start, so frame rounding never accumulates.
nr::Routine AssetsLoadingScript::barTicks(double startTime) {
    for (long k = 1;; ++k) {
        const double due = startTime + double(k) * kTickSeconds;
        const double wait = due - time().time();
        co_await nr::waitSeconds(wait > 0.0 ? wait : 0.0);
        barset();
    }
}

}  // namespace nitro
