// The brand splash: choose, play until the end or a touch, hand over.
#include "splash_video.h"

#include <array>

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/image.h"
#include "platform/ui/live_picture.h"
#include "platform/video/video_player.h"

namespace nitro {

SplashVideo::SplashVideo() : playback_(std::make_unique<video::Playback>()) {}
SplashVideo::~SplashVideo() = default;

std::string SplashVideo::chosenVideo() const {
    const std::array<std::pair<bool, const char*>, 5> flags{{
        {elbrinSplash, "Elbrin.mp4"},
        {oxaSplash, "OXA.mp4"},
        {pemblySplash, "Pembly.mp4"},
        {norvickSplash, "Norvick.mp4"},
        {uvoSplash, "UVO.mp4"},
    }};
    for (const auto& [set, file] : flags)
        if (set) return file;
    return "";
}

void SplashVideo::start() {
    const std::string file = chosenVideo();
    if (file.empty()) {
        handOver();
        return;
    }
    const std::string path = videoFolder.empty() ? file : videoFolder + "/" + file;
    // The window may open after the scene was built (a run that chose its
    // window late): what counts is whether this frame is drawn for a player.
    const bool pictures = decodePictures || !engine().headless();
    if (!playback_->open(path, pictures)) {
        nr::gameLog("splash video skipped: " + playback_->problem());
        handOver();
        return;
    }
    playing_ = true;
    // The window shows the pictures over the object's black, fitted and centred.
    if (pictures && !component<nr::LivePicture>()) object().addComponent<nr::LivePicture>();
    showPicture();
    startRoutine(play(path));
}

nr::Routine SplashVideo::play(std::string path) {
    nr::logInfo("playing splash video " + path);
    while (true) {
        co_await nr::nextFrame();
        const nr::Input* in = engine().system<nr::Input>();
        if (in && (in->touchCount() > 0 || in->mouseButtonDown(0))) {
            playback_->cancel();
            break;
        }
        if (!playback_->advance(time().unscaledDeltaTime())) break;
        showPicture();
    }
    handOver();
}

void SplashVideo::showPicture() {
    nr::LivePicture* pic = component<nr::LivePicture>();
    if (!pic) return;
    const std::vector<std::uint8_t>& px = playback_->picture();
    if (px.empty()) return;
    pic->set(px, playback_->pictureWidth(), playback_->pictureHeight());
    // The bars beside a picture of another shape than the screen take the
    // colour of its corner, so the ground runs on without a seam.
    if (nr::Image* ground = component<nr::Image>())
        ground->setColor({px[0] / 255.f, px[1] / 255.f, px[2] / 255.f, 1.f});
}

void SplashVideo::handOver() {
    if (handedOver_) return;
    handedOver_ = true;
    playing_ = false;
    if (loadingScreen) {
        loadingScreen->setActive(true);
        object().setActive(false);
    } else {
        engine().loadScene(nextSceneIndex);
    }
}

}  // namespace nitro
