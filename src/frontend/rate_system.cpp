// The rate-us dialog, link buttons and the icon advert.
#include "rate_system.h"

#include "base/game_services.h"
#include "frontend/link_opener.h"
#include "gameplay/sound_manager.h"
#include "platform/core/log.h"
#include "platform/ui/image.h"

namespace nitro {

namespace {
constexpr int kStarCount = 5;
constexpr int kStoreRatingFrom = 4;  // stars that lead to the store page
}  // namespace

void RateSystem::onEnable() {
    starsRated = 0;
    paintStars(0);
}

// The argument is a count, not a position: 3 lights children 0, 1 and 2, and 0 lights none.
void RateSystem::paintStars(int clicked) {
    if (!Stars) return;
    const auto& kids = Stars->children();
    // Both limits matter: a sixth child keeps its sprite, and a row with fewer than five children
    // is not read past its end.
    for (int k = 0; k < kStarCount && k < int(kids.size()); ++k)
        if (auto* img = kids[k]->component<nr::Image>())
            img->setSprite(k < clicked ? ClickedStar : UnclickedStar);
}

void RateSystem::starCliked(int index) {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
    if (SubmitButton) SubmitButton->setActive(true);
    starsRated = index;
    paintStars(index);
}

void RateSystem::RateUsSubmit() {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
    // The boxes change places before the service is looked up, so the player is thanked even when
    // no page or mail can be opened.
    if (RateUsBox) RateUsBox->setActive(false);
    if (ThanksBox) ThanksBox->setActive(true);
    nr::AdService* ad = ads(engine());
    if (!ad) {
        nr::logWarn("rating: no advertising service, so no store page or feedback mail");
        return;
    }
    // A submit with no star chosen (0) takes the mail branch, like 1 to 3.
    if (starsRated >= kStoreRatingFrom)
        ad->openStorePage();
    else
        ad->openFeedbackMail(ad->feedbackAddress());
}

void OpenURL::OpenTab(const std::string& URL) {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
    links(engine()).open(URL);
}

void IconAds::start() {
    startRoutine(swapAfterDelay());
}

nr::Routine IconAds::swapAfterDelay() {
    co_await nr::waitSeconds(3.0);
    if (smalIconAds) smalIconAds->setActive(false);
    if (!object().children().empty()) object().children().front()->setActive(true);
    swapped_ = true;
}

void IconAds::ClickOnAd(const std::string& path) {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
    links(engine()).open(path);
}

void IconCycle::onEnable() {
    clock_ = 0.f;
    show(0);
}

void IconCycle::update() {
    const int n = int(object().children().size());
    if (n < 2) return;
    clock_ += time().deltaTime();
    // The small tolerance lets frame times that add up to a hair under `seconds` count as the full
    // interval.
    if (clock_ + 1e-4f < seconds) return;
    // Subtracting instead of zeroing carries the surplus over, so the pace does not drift: at 3.02
    // of 3 seconds, the next picture starts with 0.02 on its clock.
    clock_ -= seconds;
    show((shown_ + 1) % n);
}

void IconCycle::show(int index) {
    shown_ = index;
    int k = 0;
    for (nr::Object* c : object().children()) c->setActive(k++ == index);
}

}  // namespace nitro
