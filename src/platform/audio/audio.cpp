/*
 * Tracks what plays and how far it has got, without producing any sound here. A source joins the
 * audio system's list when enabled and leaves it when disabled; the per-frame audio step then
 * advances the listed sources. Playing, pausing and stopping change flags and position and may
 * write a trace event. Master volume and pause sit in a per-engine system that the first setter
 * creates, while getters fall back to defaults.
 */
#include "audio.h"

#include "platform/core/trace.h"

namespace nr {

namespace {

// The listener's settings of one engine, made when first set.
class ListenerSettings : public System {
  public:
    float volume = 1.f;
    bool pause = false;
};

ListenerSettings& settingsOf(Engine& e) {
    if (auto* s = e.system<ListenerSettings>()) return *s;
    return e.addSystem<ListenerSettings>();
}

}  // namespace

float AudioListener::volume(const Engine& e) {
    const auto* s = e.system<ListenerSettings>();
    return s ? s->volume : 1.f;
}

void AudioListener::setVolume(Engine& e, float volume) {
    settingsOf(e).volume = volume;
}

bool AudioListener::pause(const Engine& e) {
    const auto* s = e.system<ListenerSettings>();
    return s && s->pause;
}

void AudioListener::setPause(Engine& e, bool pause) {
    settingsOf(e).pause = pause;
}

std::shared_ptr<const AudioClip> AudioClip::lazy(std::string name, int sampleRate,
                                                 std::size_t frames,
                                                 std::function<std::vector<float>()> make) {
    auto c = std::make_shared<AudioClip>();
    c->name = std::move(name);
    c->sampleRate = sampleRate;
    c->frames_ = frames;
    c->make_ = std::move(make);
    return c;
}

const std::vector<float>& AudioClip::data() const {
    if (!make_) return samples;
    // If make_ throws, the flag stays unset and the next call tries again.
    std::call_once(once_, [this] {
        made_ = make_();
        made_.resize(frames_, 0.f);  // exactly the length the players were told
        isMade_ = true;
    });
    return made_;
}

bool AudioClip::made() const {
    return !make_ || isMade_;
}

const std::shared_ptr<AudioStream>& StreamPlayer::stream() {
    if (!stream_) stream_ = makeStream();
    return stream_;
}

void AudioSource::traceAction(const char* action, const ClipRef& c) const {
    if (!traced) return;
    if (Trace* t = object().engine().trace())
        t->event("sound", {{"player", object().path()},
                           {"clip", c ? c->name : std::string()},
                           {"action", action}});
}

// Copies playOnAwake once; onEnable uses the copy up, so disabling and enabling again does not
// restart the clip.
void AudioSource::awake() {
    wantPlayOnEnable_ = playOnAwake;
}

void AudioSource::onEnable() {
    if (auto* sys = object().engine().system<AudioSystem>()) sys->sources_.push_back(this);
    if (wantPlayOnEnable_) {
        wantPlayOnEnable_ = false;
        play();
    }
}

void AudioSource::onDisable() {
    if (auto* sys = object().engine().system<AudioSystem>()) std::erase(sys->sources_, this);
    if (playing_) {
        playing_ = false;
        paused_ = false;
        traceAction("stop", clip);
    }
}

// Calling this while already playing or paused restarts the clip from zero.
void AudioSource::play() {
    if (!isActiveAndEnabled()) return;
    playing_ = true;
    paused_ = false;
    position_ = 0.0;
    traceAction("play", clip);
}

void AudioSource::stop() {
    // A paused source still has playing_ set, so it can be stopped too.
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
    // Dropped before the pause checks, so one-shots last until the next advance even on a paused
    // source; a reader must take them before that.
    oneShots_.clear();
    if (!playing_ || paused_ || AudioListener::pause(object().engine())) return;
    position_ += dt * pitch;
    const double len = clip ? clip->lengthSeconds() : 0.0;
    // An empty clip leaves here still playing; looping on a zero length would never end below.
    if (len <= 0.0) return;
    if (position_ >= len) {
        // Subtracting keeps the overshoot: with a 2 s clip, 2.03 wraps to 0.03, so the loop does
        // not drift.
        if (loop) {
            while (position_ >= len) position_ -= len;
        } else {
            playing_ = false;
            position_ = 0.0;
        }
    }
}

AudioSystem::AudioSystem(Engine& engine) : engine_(engine) {
    // Sources enabled before this system existed found no list to join in onEnable.
    for (AudioSource* s : engine.findAll<AudioSource>())
        if (s->isActiveAndEnabled()) sources_.push_back(s);
}

void AudioSystem::onAudio() {
    // Unscaled time keeps sounds at their own pace when game time is slowed.
    if (!superseded_) advanceSources(engine_.time().unscaledDeltaTime());
}

void AudioSystem::advanceSources(double dt) {
    // A source may stop others while it advances; walk a copy.
    scratch_ = sources_;
    for (AudioSource* s : scratch_) s->advance(dt);
}

}  // namespace nr
