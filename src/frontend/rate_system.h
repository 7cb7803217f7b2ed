// Rating, links and icon adverts of the front end: the rate-us dialog (four
// or five stars lead to the store page, fewer to a feedback mail), link
// buttons, and the icon advert that swaps to its second view after 3 seconds.
#pragma once

#include <string>

#include "platform/core/engine.h"
#include "platform/ui/text.h"

namespace nitro {

class RateSystem : public nr::Component {
  public:
    std::string ClickedStar;    // sprite
    std::string UnclickedStar;  // sprite
    nr::Handle<nr::Text> contentText;
    int starsRated = 0;            // 0..5
    nr::Handle<nr::Object> Stars;  // its first five children are the stars, left to right
    nr::Handle<nr::Object> RateUsBox;
    nr::Handle<nr::Object> ThanksBox;
    nr::Handle<nr::Object> SubmitButton;

    // Each time the dialog is shown: no star chosen.
    void onEnable() override;

    void starCliked(int index);
    void RateUsSubmit();

  private:
    void paintStars(int clicked);
};

// A button that opens the address it is given.
class OpenURL : public nr::Component {
  public:
    void OpenTab(const std::string& URL);
};

class IconAds : public nr::Component {
  public:
    nr::Handle<nr::Object> smalIconAds;  // shown first; the object's first child after it

    void start() override;
    void ClickOnAd(const std::string& path);

    bool swapped() const { return swapped_; }

  private:
    nr::Routine swapAfterDelay();
    bool swapped_ = false;
};

// The advert view's pictures: one of its children shown at a time, the next
// every `seconds` of scaled time, round and round.
class IconCycle : public nr::Component {
  public:
    float seconds = 3.f;

    void onEnable() override;
    void update() override;
    int shown() const { return shown_; }

  private:
    void show(int index);
    int shown_ = 0;
    float clock_ = 0.f;
};

}  // namespace nitro
