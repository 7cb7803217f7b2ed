/*
 * The main thread lists what should sound in each frame, and an audio callback turns the list into
 * stereo samples. onAudio() calls beginUpdate(), fills the list, then calls endUpdate(), which
 * publishes it under mutex_ with a new generation number. mix() copies the list when that number
 * has changed, pairs each voice with its playing state in adoptSnapshot(), then adds clips,
 * streams and an optional second mixer into the buffer. One-shots that have ended are reported
 * back through finishedShared_. References to clips and streams are let go in endUpdate(), on the
 * main thread.
 */
#include "mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/sdl/sdl_api.h"

namespace nr {

namespace {

// Only called once load() has given the table (a device was asked for).
const sdl::Api& sdlApi() {
    return *sdl::loaded();
}

constexpr std::uint64_t kShotKeyBit = std::uint64_t(1)
                                      << 63;  // one-shot keys never meet player keys
constexpr float kMaxPitch = 16.f;
constexpr float kClipKnee = 0.9f;  // the output is untouched below this

// A pitch that is not finite becomes 0, which mixClip() treats as a held voice and oneShot()
// refuses. Nothing below 0 gets through, so a cursor never runs backwards.
float sanePitch(float p) {
    return std::isfinite(p) ? std::clamp(p, 0.f, kMaxPitch) : 0.f;
}
// There is no upper limit here: voices may add up past 1, and softClip() bends the sum at the end
// of mix().
float saneGain(float g) {
    return std::isfinite(g) ? std::max(0.f, g) : 0.f;
}

// Leaves quiet signals alone and bends peaks smoothly under 1.
float softClip(float x) {
    const float a = std::fabs(x);
    if (a <= kClipKnee) return x;
    // Above the knee 0.1 of room is left, and tanh spreads the excess over it. Its slope is 1 at
    // the knee, so the curve joins the straight part without a corner. An input of 1.0 gives 0.9 +
    // 0.1 * tanh(1), about 0.976.
    const float room = 1.f - kClipKnee;
    const float y = kClipKnee + room * std::tanh((a - kClipKnee) / room);
    return x < 0.f ? -y : y;
}

}  // namespace

// ---- Mixer: main thread ---------------------------------------------------------

Mixer::Mixer(int sampleRate) : sampleRate_(sampleRate > 0 ? sampleRate : 44100) {
    // Room for the largest update is taken once, so that mix() can copy and swap these lists
    // without allocating. Lists that trade storage, such as finishedShared_ with drained_ and
    // states_ with statesNext_, get the same capacity because each may end up in the other's
    // place.
    building_.reserve(kMaxVoices);
    buildingRefs_.reserve(kMaxVoices);
    shared_.reserve(kMaxVoices);
    local_.reserve(kMaxVoices);
    states_.reserve(kMaxVoices);
    statesNext_.reserve(kMaxVoices);
    finishedShared_.reserve(kMaxVoices);
    drained_.reserve(kMaxVoices);
    finishedLocal_.reserve(kMaxVoices);
    scratch_.resize(1024);
}

void Mixer::beginUpdate() {
    building_.clear();
    buildingRefs_.clear();
}

bool Mixer::push(const Voice& v, Ref ref) {
    // A voice and its reference go in together or not at all, so a listed voice has an owner
    // keeping its samples alive. One-shots are pushed last, in endUpdate(), so they are the first
    // to find the list full.
    if (building_.size() >= kMaxVoices) {
        ++dropped_;
        return false;
    }
    building_.push_back(v);
    buildingRefs_.push_back(std::move(ref));
    return true;
}

StereoGain spatialGain(glm::vec3 offset, glm::vec3 right, float refM, float maxM) {
    // The near distance is at least 0.1 and the far one at least as large, which keeps the
    // divisions below away from zero even when the settings are zero or not finite.
    const float ref = std::max(0.1f, std::isfinite(refM) ? refM : 0.f);
    const float far = std::max(ref, std::isfinite(maxM) ? maxM : 0.f);
    const float d = glm::length(offset);
    if (!std::isfinite(d) || d > far) return {0.f, 0.f};
    float gain = ref / std::max(ref, d);
    // Fade out over the last fifth of the range rather than stopping dead.
    const float edge = far * 0.8f;
    // With refM 8 and maxM 200 the fade begins at 160. At 180 the gain is 8 / 180, about 0.044,
    // times (200 - 180) / 40, which gives about 0.022.
    if (d > edge && far > edge) gain *= std::max(0.f, (far - d) / (far - edge));
    float pan = 0.f;
    const float rl = glm::length(right);
    // Pan lies between -0.7 and 0.7, and only the ear turned away loses level: a sound straight to
    // the right has pan 0.7, so left gets 0.3 and right the whole gain. Almost on top of the
    // listener there is no usable direction, so pan stays at the centre.
    if (d > 0.01f && rl > 1e-6f) pan = 0.7f * glm::dot(offset / d, right / rl);
    if (!std::isfinite(pan)) pan = 0.f;
    return {gain * (pan > 0.f ? 1.f - pan : 1.f), gain * (pan < 0.f ? 1.f + pan : 1.f)};
}

void Mixer::clip(std::uint64_t key, const ClipRef& c, float gain, float pitch, bool loop,
                 double positionSeconds, bool jump, StereoGain pan) {
    if (!c || c->frameCount() == 0 || c->sampleRate <= 0) return;
    key &= ~kShotKeyBit;
    const std::vector<float>& samples = c->data();
    // A new key starts at serial 0. A jump travels as a raised serial rather than a flag, so it is
    // still noticed when the callback misses the update that first carried it.
    std::uint32_t& serial = serials_[key];
    if (jump) ++serial;
    Voice v;
    v.key = key;
    v.kind = Kind::Clip;
    v.samples = samples.data();
    v.count = std::uint32_t(std::min<std::size_t>(samples.size(), UINT32_MAX));
    v.rate = c->sampleRate;
    v.clipId = c.get();
    v.gainL = saneGain(gain * pan.left);
    v.gainR = saneGain(gain * pan.right);
    v.pitch = sanePitch(pitch);
    v.loop = loop;
    v.position = std::isfinite(positionSeconds) ? std::max(0.0, positionSeconds) : 0.0;
    v.jumpSerial = serial;
    push(v, c);
}

void Mixer::oneShot(const ClipRef& c, float gain, float pitch, StereoGain pan) {
    // Pitch 0 is refused because the cursor would stand still: the shot would never finish and
    // would hold its place in shots_.
    if (!c || c->frameCount() == 0 || c->sampleRate <= 0 || !(sanePitch(pitch) > 0.f)) return;
    c->data();  // made here, on the main thread
    // The erased shot is absent from the next update, which stops its voice. Its samples stay
    // valid until then because the reference lists hold the clip as well.
    if (shots_.size() >= kMaxOneShots) shots_.erase(shots_.begin());
    shots_.push_back(Shot{kShotKeyBit | nextShotKey_++, c, saneGain(gain * pan.left),
                          saneGain(gain * pan.right), sanePitch(pitch)});
}

void Mixer::stream(std::uint64_t key, const std::shared_ptr<AudioStream>& s, float gainLeft,
                   float gainRight) {
    if (!s) return;
    Voice v;
    v.key = key & ~kShotKeyBit;
    v.kind = Kind::Stream;
    v.clipId = s.get();
    v.gainL = saneGain(gainLeft);
    v.gainR = saneGain(gainRight);
    v.stream = s.get();
    push(v, s);
}

void Mixer::setMaster(float volume, bool paused) {
    // Both values wait on the main thread until endUpdate() copies them with the voice list, so
    // volume, pause and voices change together.
    masterWanted_ = std::isfinite(volume) ? std::clamp(volume, 0.f, 1.f) : 0.f;
    pausedWanted_ = paused;
}

void Mixer::cut() {
    shots_.clear();
    // A new serial for every clip: the next update starts each afresh.
    for (auto& [key, serial] : serials_) ++serial;
}

void Mixer::setInput(Mixer* input) {
    // mixInput() holds this mutex while it runs the other mixer, so once the lock is gained the
    // old input is no longer being read. A mixer cannot be its own input, since its mix() would
    // come back to inputMutex_ while already holding it. Starting from gain 0 lets the new input
    // glide in.
    std::lock_guard<std::mutex> lock(inputMutex_);
    input_ = input == this ? nullptr : input;
    inputGainNow_ = 0.f;
    if (input_) inputScratch_.resize(std::size_t(1024) * kChannels);  // made here, not in mix()
}

void Mixer::setInputGain(float gain) {
    // The wanted gain is guarded by mutex_, not inputMutex_, so this call need not wait for an
    // input that is being mixed.
    std::lock_guard<std::mutex> lock(mutex_);
    inputGain_ = std::isfinite(gain) ? std::clamp(gain, 0.f, 1.f) : 0.f;
}

void Mixer::endUpdate() {
    // Serials of players no longer playing are forgotten with them.
    for (auto it = serials_.begin(); it != serials_.end();) {
        const bool present = std::any_of(building_.begin(), building_.end(), [&](const Voice& v) {
            return v.key == it->first && v.kind == Kind::Clip;
        });
        it = present ? std::next(it) : serials_.erase(it);
    }

    // The one-shots the callback has played to their end are done with.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // drained_ is empty here, so the lock covers just a swap; erasing shots, which may free
        // clips, happens outside it.
        drained_.swap(finishedShared_);
    }
    for (std::uint64_t key : drained_)
        std::erase_if(shots_, [key](const Shot& s) { return s.key == key; });
    drained_.clear();
    // Each remaining shot is pushed again under its first key, so the audio thread finds its state
    // and plays on. The position stays 0 and matters only when the key is new.
    for (const Shot& s : shots_) {
        Voice v;
        v.key = s.key;
        v.kind = Kind::OneShot;
        v.samples = s.clip->data().data();
        v.count = std::uint32_t(std::min<std::size_t>(s.clip->data().size(), UINT32_MAX));
        v.rate = s.clip->sampleRate;
        v.clipId = s.clip.get();
        v.gainL = s.gainL;
        v.gainR = s.gainR;
        v.pitch = s.pitch;
        push(v, s.clip);
    }

    std::vector<Ref> released;  // freed after the lock, never under it
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // publish() here and receive() in mix() both run under mutex_, so the two sides of a
        // stream do not exchange data at the same moment.
        for (const Voice& v : building_)
            if (v.stream) v.stream->publish();
        // Say update 5 is in use and update 6 is shared. If the callback has taken 6, the
        // references of 5 are released and those of 6 become the ones in use; if not, those of 6
        // are released and 5 stays. Either way refsShared_ is left empty for the new update.
        if (pickedGen_ == sharedGen_ && refsSharedGen_ == sharedGen_) {
            // The callback took the last update: its clips are the ones in use now.
            released.swap(refsInUse_);
            refsInUse_.swap(refsShared_);
        } else {
            released.swap(refsShared_);  // never taken; the new update replaces it
        }
        shared_.assign(building_.begin(), building_.end());  // within the reserved room
        sharedGen_ = ++gen_;
        refsShared_.swap(buildingRefs_);
        refsSharedGen_ = sharedGen_;
        master_ = masterWanted_;
        paused_ = pausedWanted_;
    }
    buildingRefs_.clear();
    building_.clear();
}

// ---- Mixer: audio thread ----------------------------------------------------------

void Mixer::adoptSnapshot() {
    // One state is made per voice, in the order of local_, because mix() pairs the two by index. A
    // state carried over keeps its cursor, last gains and finished mark, so an ended one-shot that
    // is still listed does not play again.
    statesNext_.clear();
    for (const Voice& v : local_) {
        VoiceState st;
        bool found = false;
        for (const VoiceState& old : states_) {
            if (old.key != v.key) continue;
            st = old;
            found = true;
            break;
        }
        const bool restart = !found || st.clipId != v.clipId ||
                             (v.kind == Kind::Clip && st.jumpSerial != v.jumpSerial);
        if (restart) {
            st = VoiceState{};
            st.key = v.key;
            st.clipId = v.clipId;
            // Seconds become clip samples: 0.5 at a rate of 22050 is cursor 11025. A position past
            // the end wraps in a loop; otherwise it is set to the end, where mixClip() marks the
            // voice finished without a sound.
            st.cursor = v.position * double(v.rate);
            st.jumpSerial = v.jumpSerial;
            st.gainL = v.gainL;
            st.gainR = v.gainR;
            if (v.kind == Kind::Clip && v.count > 0 && st.cursor >= double(v.count))
                st.cursor = v.loop ? std::fmod(st.cursor, double(v.count)) : double(v.count);
        }
        statesNext_.push_back(st);
    }
    states_.swap(statesNext_);
}

void Mixer::mixClip(const Voice& v, VoiceState& st, float* out, int frames) {
    // This is how many clip samples pass per output frame: a 22050 Hz clip on a 44100 Hz mixer
    // moves by 0.5 at pitch 1 and by 1 at pitch 2.
    const double step = double(v.pitch) * double(v.rate) / double(sampleRate_);
    if (st.finished || v.count == 0 || !(step > 0.0)) return;  // pitch 0 holds the voice, silent
    const float g0L = st.gainL, g0R = st.gainR;
    // Gains move in a straight line from where the last buffer ended to the new values, so a
    // change does not click. The division relies on mix() having refused a frame count of 0.
    const float dL = (v.gainL - g0L) / float(frames), dR = (v.gainR - g0R) / float(frames);
    const double count = double(v.count);
    double cursor = st.cursor;
    for (int i = 0; i < frames; ++i) {
        // Checking before the read keeps idx below count. fmod, rather than one subtraction, also
        // copes with a step longer than the whole clip.
        if (cursor >= count) {
            if (!v.loop) {
                st.finished = true;
                break;
            }
            cursor = std::fmod(cursor, count);
        }
        const std::uint32_t idx = std::uint32_t(cursor);
        const float frac = float(cursor - double(idx));
        const float s0 = v.samples[idx];
        // The value is taken between two neighbours: at cursor 2.25 with samples 0.4 and 0.8 it is
        // 0.5. After the last sample a loop leans towards the first one, and other clips towards
        // silence.
        const float s1 = idx + 1 < v.count ? v.samples[idx + 1] : (v.loop ? v.samples[0] : 0.f);
        const float s = s0 + (s1 - s0) * frac;
        out[2 * i] += s * (g0L + dL * float(i));
        out[2 * i + 1] += s * (g0R + dR * float(i));
        cursor += step;
    }
    // A clip that ends exactly with the buffer is marked now, so mix() can note an ended one-shot
    // without waiting for another buffer.
    if (!v.loop && cursor >= count) st.finished = true;
    st.cursor = cursor;
    st.gainL = v.gainL;
    st.gainR = v.gainR;
}

void Mixer::mixStream(const Voice& v, VoiceState& st, float* out, int frames) {
    const float g0L = st.gainL, g0R = st.gainR;
    const float dL = (v.gainL - g0L) / float(frames), dR = (v.gainR - g0R) / float(frames);
    int done = 0;
    while (done < frames) {
        // A buffer of 2500 frames is rendered as 1024, 1024 and 452. The gain ramp counts frames
        // from the start of the whole buffer, so it runs on unbroken across the slices.
        const int n = std::min<int>(frames - done, int(scratch_.size()));
        v.stream->render(scratch_.data(), n, sampleRate_);
        for (int i = 0; i < n; ++i) {
            const float k = float(done + i);
            out[2 * (done + i)] += scratch_[std::size_t(i)] * (g0L + dL * k);
            out[2 * (done + i) + 1] += scratch_[std::size_t(i)] * (g0R + dR * k);
        }
        done += n;
    }
    st.gainL = v.gainL;
    st.gainR = v.gainR;
}

void Mixer::mixInput(float* out, int frames, float gain) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    if (!input_) return;
    if (gain == 0.f && inputGainNow_ == 0.f) return;  // unheard: the input stands still
    const int room = int(inputScratch_.size() / kChannels);
    // When the wanted gain drops to 0, one more buffer is mixed while it slides to silence; after
    // that the early return applies.
    const float g0 = inputGainNow_;
    const float dg = (gain - g0) / float(frames);
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, room);
        input_->mix(inputScratch_.data(), n);
        for (int i = 0; i < n; ++i) {
            const float g = g0 + dg * float(done + i);
            out[2 * (done + i)] += inputScratch_[std::size_t(2 * i)] * g;
            out[2 * (done + i) + 1] += inputScratch_[std::size_t(2 * i + 1)] * g;
        }
        done += n;
    }
    inputGainNow_ = gain;
}

void Mixer::mix(float* out, int frames) {
    if (!out || frames <= 0) return;
    // Voices only add to the buffer, so it must start at zero; this also makes the early return
    // for a pause silent.
    std::fill(out, out + std::size_t(frames) * kChannels, 0.f);

    bool fresh = false;
    float master = 1.f;
    bool paused = false;
    float inputGain = 0.f;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputGain = inputGain_;
        if (sharedGen_ != pickedGen_) {
            local_.assign(shared_.begin(),
                          shared_.end());  // within the reserved room: no allocation
            pickedGen_ = sharedGen_;
            fresh = true;
            for (const Voice& v : local_)
                if (v.stream) v.stream->receive();
        }
        master = master_;
        paused = paused_;
        // These keys come from the previous mix(), so the main thread learns of an ended shot one
        // buffer late at the soonest. The capacity test keeps the callback from allocating.
        for (std::uint64_t key : finishedLocal_)
            if (finishedShared_.size() < finishedShared_.capacity()) finishedShared_.push_back(key);
        finishedLocal_.clear();
    }
    // This comes before the pause check because local_ has just been replaced, and states_ must
    // match it by index when play resumes.
    if (fresh) adoptSnapshot();

    const float target = paused ? 0.f : master;
    if (paused && masterGain_ == 0.f) return;  // held: silent, and nothing moves on
    mixInput(out, frames, inputGain);

    for (std::size_t k = 0; k < local_.size(); ++k) {
        const Voice& v = local_[k];
        VoiceState& st = states_[k];
        if (v.kind == Kind::Stream) {
            mixStream(v, st, out, frames);
        } else {
            const bool wasFinished = st.finished;
            mixClip(v, st, out, frames);
            // wasFinished limits the report to the buffer in which the shot ends, though the shot
            // may stay listed for several more.
            if (v.kind == Kind::OneShot && st.finished && !wasFinished &&
                finishedLocal_.size() < finishedLocal_.capacity())
                finishedLocal_.push_back(v.key);
        }
    }

    // Master volume (and pause) glide over the buffer, so neither clicks.
    const float g0 = masterGain_;
    const float dg = (target - g0) / float(frames);
    for (int i = 0; i < frames; ++i) {
        const float g = g0 + dg * float(i);
        // The bend is applied after the master gain, to the sum of the voices, so turning the
        // volume down can bring a loud mix back into the untouched range.
        out[2 * i] = softClip(out[2 * i] * g);
        out[2 * i + 1] = softClip(out[2 * i + 1] * g);
    }
    masterGain_ = target;
}

// ---- AudioDevice ----------------------------------------------------------------

namespace {

void audioCallback(void* user, Uint8* stream, int len) {
    auto* mixer = static_cast<Mixer*>(user);
    mixer->mix(reinterpret_cast<float*>(stream), len / int(sizeof(float) * Mixer::kChannels));
}

}  // namespace

AudioDevice::AudioDevice(Engine& engine, AudioDeviceOptions options)
    : AudioSystem(engine), engine_(engine), options_(options), mixer_(options.sampleRate) {
    // Sources register with the engine's first audio system: when that is a
    // plain one added before this device, the device advances its sources
    // in its place.
    if (AudioSystem* first = engine.system<AudioSystem>(); first && first != this) {
        first->superseded_ = true;
        registry_ = first;
    }
    if (!options_.openDevice) return;
    std::string why;
    if (!sdl::load(&why)) {
        error_ = "no audio driver: " + why;
        logWarn("sound is off: " + error_);
        return;
    }
    if (sdlApi().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("no audio driver: ") + sdlApi().SDL_GetError();
        logWarn("sound is off: " + error_);
        return;
    }
    // Noted before the device is opened, so the destructor also shuts the subsystem down when
    // opening fails.
    sdlAudio_ = true;
    SDL_AudioSpec want{};
    want.freq = mixer_.sampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = Mixer::kChannels;
    want.samples = Uint16(std::clamp(options_.bufferFrames, 64, 8192));
    want.callback = audioCallback;
    want.userdata = &mixer_;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    device_ = sdlApi().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = std::string("the audio device could not be opened: ") + sdlApi().SDL_GetError();
        logWarn("sound is off: " + error_);
        return;
    }
    logInfo(std::string("sound on the '") + sdlApi().SDL_GetCurrentAudioDriver() +
            "' audio driver");
    // SDL opens a device paused; the callback starts running from here, once the mixer is set up.
    sdlApi().SDL_PauseAudioDevice(device_, 0);
}

AudioDevice::~AudioDevice() {
    if (device_ != 0) sdlApi().SDL_CloseAudioDevice(device_);  // waits for a running callback
    if (sdlAudio_) sdlApi().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::onAudio() {
    if (options_.openDevice && device_ == 0) {
        // No device after all: the players only move on, and no clip or
        // stream is made for a mixer nobody hears.
        registry_->advanceSources(engine_.time().unscaledDeltaTime());
        return;
    }
    mixer_.beginUpdate();
    sources_ = engine_.findAll<AudioSource>();
    // Before the players move on: one-shots (advancing clears them) and where
    // each player stands, which is where a sound that starts now starts.
    observed_.clear();
    for (AudioSource* s : sources_) {
        for (const auto& [clip, scale] : s->oneShots())
            if (!s->mute && !(effectsMuted_ && !s->music))
                mixer_.oneShot(clip, s->volume * scale, s->pitch, heardAt(*s));
        const std::uint64_t key = s->creationOrder();
        auto it = tracks_.find(key);
        // Anything but where the player was left last frame is a play() from
        // the start, a new clip or a stop: the sound jumps.
        const bool jump =
            it != tracks_.end() &&
            (it->second.clip != s->clip.get() || std::fabs(it->second.position - s->time()) > 1e-9);
        // observed_ runs parallel to sources_. A player left at 1.5 that now reads 0 has jumped;
        // one without a track needs no jump, since its voice starts at the given position anyway.
        observed_.push_back(Observed{s->time(), jump});
    }

    registry_->advanceSources(engine_.time().unscaledDeltaTime());

    for (auto& [key, t] : tracks_) t.seen = false;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        AudioSource* s = sources_[i];
        // The position after advancing is kept for the next frame's comparison, while the mixer is
        // given the one from before it.
        tracks_[s->creationOrder()] = Track{s->time(), s->clip.get(), true};
        const bool silent = s->mute || (effectsMuted_ && !s->music);
        if (s->isPlaying() && s->clip)
            mixer_.clip(s->creationOrder(), s->clip, silent ? 0.f : s->volume, s->pitch, s->loop,
                        observed_[i].position, observed_[i].jump, heardAt(*s));
    }
    std::erase_if(tracks_, [](const auto& kv) { return !kv.second.seen; });

    if (!effectsMuted_) feedStreams();
    mixer_.setMaster(AudioListener::volume(engine_), AudioListener::pause(engine_));
    mixer_.endUpdate();
}

void AudioDevice::hearAlso(Mixer* other) {
    mixer_.setInput(other);  // waits for a callback mixing the input
}

// The ears: the active, enabled listener of the highest priority, the first
// in scene order among equals; without one every sound plays as if beside it.
const Object* AudioDevice::ears() const {
    const AudioListener* best = nullptr;
    for (AudioListener* l : engine_.findAll<AudioListener>())
        if (l->isActiveAndEnabled() && (!best || l->priority > best->priority)) best = l;
    return best ? &best->object() : nullptr;
}

StereoGain AudioDevice::heardAt(const AudioSource& s) const {
    if (!s.spatial) return {};
    const Object* listener = ears();
    if (!listener) return {};
    return spatialGain(s.object().position() - listener->position(), listener->right(),
                       options_.clipRefDistance, options_.clipMaxDistance);
}

void AudioDevice::feedStreams() {
    const Object* ears = this->ears();
    const glm::vec3 earPos = ears ? ears->position() : glm::vec3(0.f);

    heard_.clear();
    for (StreamPlayer* p : engine_.findAll<StreamPlayer>()) {
        if (!p->isActiveAndEnabled() || p->mute) continue;
        // The distance -1 sorts these ahead of the spatial streams and exempts them from the limit
        // and the distance gain below.
        if (!p->spatial) {
            heard_.push_back({p, -1.f});  // beside the listener: always heard
            continue;
        }
        const float d = ears ? glm::length(p->object().position() - earPos) : 0.f;
        if (std::isfinite(d) && d <= options_.streamMaxDistance) heard_.push_back({p, d});
    }
    // The nearest spatial streams play; the others wait until they come closer.
    std::stable_sort(heard_.begin(), heard_.end(),
                     [](const Heard& a, const Heard& b) { return a.distance < b.distance; });
    std::size_t spatial = 0;
    const float ref = std::max(0.1f, options_.streamRefDistance);
    for (const Heard& h : heard_) {
        StreamPlayer* p = h.player;
        const float volume = std::isfinite(p->volume) ? std::clamp(p->volume, 0.f, 1.f) : 0.f;
        float gainL = volume, gainR = volume;
        if (h.distance >= 0.f) {
            if (spatial++ >= options_.maxSpatialStreams) continue;
            const float gain = volume * options_.streamVolume;
            // With the default options and volume 1, a stream 12 metres away gets 0.35 * 6 / 12 =
            // 0.175 before panning.
            const StereoGain at = ears ? spatialGain(p->object().position() - earPos, ears->right(),
                                                     ref, options_.streamMaxDistance)
                                       : StereoGain{};
            gainL = gain * at.left;
            gainR = gain * at.right;
        }
        const std::shared_ptr<AudioStream>& s = p->stream();
        if (!s) continue;
        // Feeding has to come before endUpdate(), which publishes the stream to the callback.
        p->feed(*s);
        mixer_.stream(p->creationOrder(), s, gainL, gainR);
    }
}

}  // namespace nr
