// The sound device: the mixer that plays the players' clips, one-shots and
// streams (sounds made by code as they play), and the system that opens the SDL audio device and
// feeds the mixer from the scene once a frame.
//
// Threads: the main thread describes what plays (Mixer::beginUpdate ...
// endUpdate, once a frame); the audio callback mixes (Mixer::mix). The two
// meet under a short lock that only copies the frame's voice list, plain data
// of fixed capacity, so the callback never allocates or frees. Clips stay
// alive on the main thread for as long as the callback may read them.
//
// A voice is known by its key across updates: the same key plays on from
// where it was (its cursor lives on the audio thread); a new key starts at
// the position given; a voice that is left out of an update stops.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/audio/audio.h"

namespace nr {

// The share of a sound each ear hears: 1 on both is the sound as it is.
struct StereoGain {
    float left = 1.f, right = 1.f;
};

// How a sound placed in space is heard by a listener: offset is where it is
// from the listener (metres, world), right the listener's right. At full
// volume within refM, then falling as refM / distance, fading to nothing over
// the last fifth of maxM; panned towards the side it is on (never fully into
// one ear, so a car beside the camera still sounds like a car).
StereoGain spatialGain(glm::vec3 offset, glm::vec3 right, float refM, float maxM);

class Mixer {
  public:
    static constexpr int kChannels = 2;            // interleaved stereo out
    static constexpr std::size_t kMaxVoices = 96;  // clips + one-shots + streams in one update
    static constexpr std::size_t kMaxOneShots = 32;

    explicit Mixer(int sampleRate = 44100);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int sampleRate() const { return sampleRate_; }

    // ---- main thread ----
    void beginUpdate();
    // A clip on a player. gain is the player's volume (0 when muted, so it
    // plays on silently); pitch the playback rate; position in seconds is
    // where a new voice starts, and where the voice moves when jump is set;
    // pan, the ears' shares of it (a player placed in space).
    void clip(std::uint64_t key, const ClipRef& clip, float gain, float pitch, bool loop,
              double positionSeconds, bool jump = false, StereoGain pan = {});
    // Plays the clip once to its end, over the updates that follow, panned
    // as it started. The oldest one-shot makes way when kMaxOneShots are playing.
    void oneShot(const ClipRef& clip, float gain, float pitch, StereoGain pan = {});
    // A stream with its left and right gains. The same key keeps the same
    // stream; its publish() runs at endUpdate and receive() on the audio
    // thread when it takes the update.
    void stream(std::uint64_t key, const std::shared_ptr<AudioStream>& stream, float gainLeft,
                float gainRight);
    // The listener's master volume (0..1) and pause, which holds every voice.
    void setMaster(float volume, bool paused);
    // Hands the update to the audio thread.
    void endUpdate();
    // One-shots still playing (as the main thread last heard).
    std::size_t oneShotCount() const { return shots_.size(); }
    // Voices left out of an update for want of room, since the start.
    std::size_t droppedVoices() const { return dropped_; }
    // Forgets what was heard: the one-shots waiting or playing are dropped,
    // and every player's clip starts again, at the next update, from where
    // that update says it is. For a sound that was not heard for a while
    // (held, or run through unheard) coming back with no burst of the past.
    void cut();
    // Another mixer heard through this one: mixed into this one's output
    // at gain (gliding to it over a buffer), under this one's master volume.
    // At gain 0 it is not mixed at all, so nothing in it moves on. Any
    // running mix() ends before the input changes; null stops it.
    void setInput(Mixer* input);
    void setInputGain(float gain);

    // ---- audio thread ----
    // Mixes frames stereo frames into out (overwriting it). Any thread may
    // call it, one at a time: tests call it directly.
    void mix(float* out, int frames);

  private:
    enum class Kind : std::uint8_t { Clip, OneShot, Stream };
    struct Voice {  // plain data, copied to the audio thread
        std::uint64_t key = 0;
        Kind kind = Kind::Clip;
        const float* samples = nullptr;
        std::uint32_t count = 0;
        int rate = 0;
        const void* clipId = nullptr;
        float gainL = 0.f, gainR = 0.f;
        float pitch = 1.f;
        bool loop = false;
        double position = 0.0;  // seconds
        std::uint32_t jumpSerial = 0;
        AudioStream* stream = nullptr;  // kept alive by the update's references
    };
    struct VoiceState {  // the audio thread's own
        std::uint64_t key = 0;
        const void* clipId = nullptr;
        double cursor = 0.0;  // in clip samples
        std::uint32_t jumpSerial = 0;
        float gainL = 0.f, gainR = 0.f;
        bool finished = false;
    };
    struct Shot {
        std::uint64_t key;
        ClipRef clip;
        float gainL, gainR, pitch;
    };

    using Ref = std::shared_ptr<const void>;  // keeps a clip or stream alive for the audio thread
    bool push(const Voice& v, Ref ref);
    void adoptSnapshot();
    void mixClip(const Voice& v, VoiceState& st, float* out, int frames);
    void mixStream(const Voice& v, VoiceState& st, float* out, int frames);
    void mixInput(float* out, int frames, float gain);

    const int sampleRate_;

    // main thread
    std::vector<Voice> building_;
    std::vector<Ref> buildingRefs_;
    std::vector<Shot> shots_;
    std::map<std::uint64_t, std::uint32_t> serials_;
    std::uint64_t nextShotKey_ = 1;
    std::uint64_t gen_ = 0;
    std::vector<std::uint64_t> drained_;
    std::vector<Ref> refsShared_, refsInUse_;
    std::uint64_t refsSharedGen_ = 0;
    float masterWanted_ = 1.f;
    bool pausedWanted_ = false;
    std::size_t dropped_ = 0;

    // shared, under mutex_
    std::mutex mutex_;
    std::vector<Voice> shared_;
    std::uint64_t sharedGen_ = 0;
    std::uint64_t pickedGen_ = 0;
    float master_ = 1.f;
    bool paused_ = false;
    float inputGain_ = 0.f;
    std::vector<std::uint64_t> finishedShared_;

    // the input, under inputMutex_ (held by mix() while it mixes the input)
    std::mutex inputMutex_;
    Mixer* input_ = nullptr;
    std::vector<float> inputScratch_;
    float inputGainNow_ = 0.f;  // audio thread: current, glides to inputGain_

    // audio thread
    std::vector<Voice> local_;
    std::vector<VoiceState> states_, statesNext_;
    std::vector<std::uint64_t> finishedLocal_;
    std::vector<float> scratch_;
    float masterGain_ = 1.f;  // current, ramps to the wanted one
};

// How the device plays and where.
struct AudioDeviceOptions {
    int sampleRate = 44100;
    int bufferFrames = 1024;            // frames per callback
    bool openDevice = true;             // false: mix only (tests call mixer().mix)
    float streamVolume = 0.35f;         // spatial streams (engines) against the clips
    float streamRefDistance = 6.f;      // metres at which a spatial stream plays at full volume
    float streamMaxDistance = 250.f;    // metres beyond which it is not heard
    std::size_t maxSpatialStreams = 8;  // the nearest spatial streams play
    float clipRefDistance = 8.f;        // metres at which a spatial clip plays at its volume
    float clipMaxDistance = 200.f;      // metres beyond which a spatial clip is silent
};

// The audio system with a device: it advances the players as the headless
// AudioSystem does (add one or the other; scenes that look for an
// AudioSystem find this one) and feeds the mixer what plays: the players'
// clips and one-shots, and every active stream player (the spatial ones
// placed against the first active listener). Without a device (none on the
// machine, or the driver failed) it logs why and goes on silently.
class AudioDevice : public AudioSystem {
  public:
    explicit AudioDevice(Engine& engine, AudioDeviceOptions options = {});
    ~AudioDevice() override;

    bool isOpen() const { return device_ != 0; }
    // Why the device is closed; empty when it is open or was not asked for.
    const std::string& error() const { return error_; }
    Mixer& mixer() { return mixer_; }

    void onAudio() override;
    bool playsSound() const override { return true; }

    // Only the music is fed to the mixer while muted: the players' other
    // clips play on silently, their one-shots are dropped and the streams
    // (engines, wind) left out.
    void setEffectsMuted(bool muted) { effectsMuted_ = muted; }
    bool effectsMuted() const { return effectsMuted_; }
    // Another engine's sound, mixed through this device (see Mixer::setInput):
    // any running callback ends first. Null stops it.
    void hearAlso(Mixer* other);

  private:
    struct Heard {
        StreamPlayer* player;
        float distance;
    };
    struct Track {  // where a player was left last frame, to spot a restart
        double position = 0.0;
        const AudioClip* clip = nullptr;
        bool seen = false;
    };
    struct Observed {
        double position;
        bool jump;
    };

    void feedStreams();
    // A source's place as heard: both ears alike unless it is spatial.
    StereoGain heardAt(const AudioSource& s) const;
    const Object* ears() const;

    Engine& engine_;
    AudioSystem* registry_ = this;  // the system the sources register with
    AudioDeviceOptions options_;
    Mixer mixer_;
    std::uint32_t device_ = 0;
    std::string error_;
    bool sdlAudio_ = false;
    std::map<std::uint64_t, Track> tracks_;
    std::vector<AudioSource*> sources_;
    std::vector<Observed> observed_;
    std::vector<Heard> heard_;
    bool effectsMuted_ = false;
};

}  // namespace nr
