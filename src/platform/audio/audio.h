// Sound as the game sees it: clips, players on objects, and the listener.
// Headless, every play/stop goes to the trace as a "sound" event; the mixer
// that plays them on the audio device reads the same state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace nr {

// A mono clip of 32-bit float samples. The game makes its clips in code,
// either at once (fill samples) or on first use (lazy): a lazy clip knows its
// length from the start, so players, the trace and headless runs use it
// without its samples ever being made; the mixer makes them the first time
// it plays the clip (on the main thread).
struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;  // a clip made at once

    // A clip whose frames samples make() returns on first use.
    static std::shared_ptr<const AudioClip> lazy(std::string name, int sampleRate,
                                                 std::size_t frames,
                                                 std::function<std::vector<float>()> make);

    std::size_t frameCount() const { return make_ ? frames_ : samples.size(); }
    float lengthSeconds() const {
        return sampleRate > 0 ? static_cast<float>(frameCount()) / sampleRate : 0.f;
    }
    // The samples, made now when the clip is lazy and not yet made. A lazy
    // clip always holds exactly frameCount() samples.
    const std::vector<float>& data() const;
    // Whether the samples exist yet (always for a clip made at once).
    bool made() const;

  private:
    std::size_t frames_ = 0;
    std::function<std::vector<float>()> make_;
    mutable std::once_flag once_;
    mutable std::vector<float> made_;
    mutable bool isMade_ = false;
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
    // Heard from where its object stands (quieter far from the listener,
    // panned to its side) on a sound device; off: as if beside the listener.
    bool spatial = false;
    // The music: still heard when a sound device mutes the effects.
    bool music = false;
    // Its plays and stops written to the trace. Off for sounds a scene makes
    // only where a sound device is open, so that a run traces the same with
    // and without one.
    bool traced = true;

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

// The ears of the scene. Master volume and pause hold for every sound of an
// engine at once, as on a phone; they belong to the engine, so a second
// engine in the process (a replay watched inside the game) has its own.
class AudioListener : public Component {
  public:
    // Of several active listeners the highest hears (the first in scene
    // order among equals): a camera that takes over the view takes the ears.
    int priority = 0;

    static float volume(const Engine& e);  // master volume 0..1, 1 until set
    static void setVolume(Engine& e, float volume);
    static bool pause(const Engine& e);  // pauses every source, off until set
    static void setPause(Engine& e, bool pause);
};

// A sound made by code as it plays (an engine, the wind): the mixer asks it
// for samples on the audio thread. Inputs the game changes once a frame
// cross over in two steps the mixer runs under its hand-over lock:
// publish() on the main thread (copy the inputs to a hand-over slot) and
// receive() on the audio thread (take them from it), so render() reads its
// own copy without locks.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
    virtual void publish() {}
    virtual void receive() {}
    // Writes frames mono samples (about -1..1). Must not allocate.
    virtual void render(float* out, int frames, int sampleRate) = 0;
};

// A player of a stream on an object. The stream is made the first time a
// sound device asks for it, so runs without a device make none. Spatial
// players are heard by their distance from the listener and panned; the
// others play beside it.
class StreamPlayer : public Component {
  public:
    float volume = 1.f;  // 0..1
    bool spatial = true;
    bool mute = false;

    // The stream, made on the first call.
    const std::shared_ptr<AudioStream>& stream();
    bool hasStream() const { return bool(stream_); }
    // Main thread, before each hand-over that includes this player: bring
    // the stream's inputs up to date.
    virtual void feed(AudioStream&) {}

  protected:
    virtual std::shared_ptr<AudioStream> makeStream() = 0;

  private:
    std::shared_ptr<AudioStream> stream_;
};

// Advances sources each frame (the audio step of the frame) and, when a
// device is open, feeds the mixer. Headless it only keeps positions.
//
// Sources register with the first audio system of the engine. A sound device
// added after a plain one takes over from it: the plain one then stands still
// and the device advances the sources registered with it, so every source
// moves on once a frame and the device sees its one-shots before they clear.
class AudioSystem : public System {
  public:
    // Takes in the sources already playing their part when it is added.
    explicit AudioSystem(Engine& engine);
    void onAudio() override;
    // Sources enabled on active objects, in the order they were enabled.
    const std::vector<AudioSource*>& sources() const { return sources_; }
    // A sound device has taken over from this system.
    bool superseded() const { return superseded_; }
    // Whether this system plays what it advances (a sound device does).
    virtual bool playsSound() const { return false; }

  protected:
    // Advances every source registered with this system by dt seconds.
    void advanceSources(double dt);

  private:
    friend class AudioSource;
    friend class AudioDevice;
    Engine& engine_;
    std::vector<AudioSource*> sources_;
    std::vector<AudioSource*> scratch_;
    bool superseded_ = false;
};

// Whether the engine has a sound device to hear its sources: sounds only a
// listener would notice need not be set up without one.
inline bool hearsSound(const Engine& e) {
    const AudioSystem* a = e.system<AudioSystem>();
    return a && (a->playsSound() || a->superseded());
}

}  // namespace nr
