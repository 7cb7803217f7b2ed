#include "audio.h"

#include "platform/core/trace.h"

namespace nr {

float AudioListener::volume = 1.f;
bool AudioListener::pause = false;

void AudioSource::traceAction(const char* action, const ClipRef& c) const {
    if (Trace* t = object().engine().trace())
        t->event("sound", {{"player", object().path()},
                           {"clip", c ? c->name : std::string()},
                           {"action", action}});
}

void AudioSource::awake() { wantPlayOnEnable_ = playOnAwake; }

void AudioSource::onEnable() {
    if (wantPlayOnEnable_) {
        wantPlayOnEnable_ = false;
        play();
    }
}

void AudioSource::onDisable() {
    if (playing_) {
        playing_ = false;
        paused_ = false;
        traceAction("stop", clip);
    }
}

void AudioSource::play() {
    if (!isActiveAndEnabled()) return;
    playing_ = true;
    paused_ = false;
    position_ = 0.0;
    traceAction("play", clip);
}

void AudioSource::stop() {
    if (!playing_) return;
    playing_ = false;
    paused_ = false;
    position_ = 0.0;
    traceAction("stop", clip);
}

void AudioSource::pause() {
    if (playing_ && !paused_) {
        paused_ = true;
        traceAction("pause", clip);
    }
}

void AudioSource::unPause() {
    if (playing_ && paused_) {
        paused_ = false;
        traceAction("unpause", clip);
    }
}

void AudioSource::playOneShot(const ClipRef& c, float volumeScale) {
    if (!c || !isActiveAndEnabled()) return;
    oneShots_.emplace_back(c, volumeScale);
    traceAction("oneshot", c);
}

void AudioSource::advance(double dt) {
    oneShots_.clear();
    if (!playing_ || paused_ || AudioListener::pause) return;
    position_ += dt * pitch;
    const double len = clip ? clip->lengthSeconds() : 0.0;
    if (len <= 0.0) return;
    if (position_ >= len) {
        if (loop) {
            while (position_ >= len) position_ -= len;
        } else {
            playing_ = false;
            position_ = 0.0;
        }
    }
}

void AudioSystem::onAudio() {
    const double dt = engine_.time().unscaledDeltaTime();
    for (AudioSource* s : engine_.findAll<AudioSource>()) s->advance(dt);
}

}  // namespace nr
