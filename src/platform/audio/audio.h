// Sound as the game sees it: clips, players on objects, and the listener.
// Headless, every play/stop goes to the trace as a "sound" event; the mixer
// that plays them on the audio device reads the same state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace nr {

// A mono clip of 32-bit float samples. The game makes its clips in code.
struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;
    float lengthSeconds() const {
        return sampleRate > 0 ? static_cast<float>(samples.size()) / sampleRate : 0.f;
    }
};
using ClipRef = std::shared_ptr<const AudioClip>;

// A player on an object.
class AudioSource : public Component {
public:
    ClipRef clip;
    float volume = 1.f;  // 0..1
    float pitch = 1.f;   // playback rate
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;

    void play();
    void stop();
    void pause();
    void unPause();
    // Plays a clip once over whatever this source plays, at a volume factor.
    void playOneShot(const ClipRef& c, float volumeScale = 1.f);
    bool isPlaying() const { return playing_ && !paused_; }
    // Playback position of the main clip, in seconds.
    double time() const { return position_; }

    // Mixer side: advances the play position (headless) by dt seconds.
    void advance(double dt);
    const std::vector<std::pair<ClipRef, float>>& oneShots() const { return oneShots_; }
    void clearOneShots() { oneShots_.clear(); }

    void awake() override;
    void onEnable() override;
    void onDisable() override;

private:
    void traceAction(const char* action, const ClipRef& c) const;
    bool playing_ = false;
    bool paused_ = false;
    bool wantPlayOnEnable_ = false;
    double position_ = 0.0;
    std::vector<std::pair<ClipRef, float>> oneShots_;
};

// The ears of the scene. Master volume and pause are global, as on a phone.
class AudioListener : public Component {
public:
    static float volume;  // master volume 0..1
    static bool pause;    // pauses every source
};

// Advances sources each frame (the audio step of the frame) and, when a
// device is open, feeds the mixer. Headless it only keeps positions.
class AudioSystem : public System {
public:
    // Takes in the sources already playing their part when it is added.
    explicit AudioSystem(Engine& engine);
    void onAudio() override;
    // Sources enabled on active objects, in the order they were enabled.
    const std::vector<AudioSource*>& sources() const { return sources_; }

private:
    friend class AudioSource;
    Engine& engine_;
    std::vector<AudioSource*> sources_;
    std::vector<AudioSource*> scratch_;
};

}  // namespace nr
