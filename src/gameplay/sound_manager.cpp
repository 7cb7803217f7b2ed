// The sound manager: registration, the players by child position, volumes.
#include "sound_manager.h"

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "clip_synth.h"
#include "platform/core/log.h"

namespace nitro {

// A copy on another object than the registered one leaves before it is kept across loads or
// applies any settings.
void SoundManager_Script::awake() {
    if (!_instance) {
        _instance = this;
    } else if (&_instance->object() != &object()) {
        engine().destroy(&object());
        return;
    }
    engine().keepAcrossLoads(&object());
    applySavedSettings();
}

// Null comes back when the root has too few children, so callers test the pointer before they use
// it.
nr::AudioSource* SoundManager_Script::player(std::size_t child) const {
    const auto& kids = object().children();
    if (child >= kids.size()) return nullptr;
    return kids[child]->component<nr::AudioSource>();
}

void SoundManager_Script::applySavedSettings() {
    nr::SaveStore& p = prefs(engine());
    const bool soundOff = p.getInt(keys::AudioActive, 0) == 1;
    const bool musicOff = p.getInt(keys::MusicActive, 0) == 1;
    float master = nr::AudioListener::volume(engine());
    if (p.hasKey(keys::SavedVolume)) master = p.getFloatIn(keys::SavedVolume, 1.f, 0.f, 1.f);
    // The slider shows the stored level even while sound is off: with 0.6 saved and "AudioActive"
    // at 1 it stands at 0.6 and the listener gets 0. The silent setter keeps this refresh from
    // acting like a player's move of the slider.
    if (volumeSilder) volumeSilder->setValueWithoutNotify(master);
    nr::AudioListener::setVolume(engine(), soundOff ? 0.f : master);
    if (nr::AudioSource* music = musicPlayer()) {
        if (p.hasKey(keys::SavedMusicVolume))
            music->volume = p.getFloatIn(keys::SavedMusicVolume, 1.f, 0.f, 1.f);
        if (musicSilder) musicSilder->setValueWithoutNotify(music->volume);
        music->mute = musicOff;
    }
}

void SoundManager_Script::changeVolume() {
    if (!volumeSilder) return;
    const float v = volumeSilder->value();
    nr::AudioListener::setVolume(engine(), v);
    prefs(engine()).setFloat(keys::SavedVolume, v);
}

void SoundManager_Script::changeMusic_Vol() {
    if (!musicSilder) return;
    const float v = musicSilder->value();
    if (nr::AudioSource* music = musicPlayer()) music->volume = v;
    prefs(engine()).setFloat(keys::SavedMusicVolume, v);
}

// Sets the level without storing it here. Unlike applySavedSettings(), it moves the slider with
// the setter that notifies, so whatever listens to the slider runs as well.
void SoundManager_Script::setAudioListinerVolume(float temp) {
    nr::AudioListener::setVolume(engine(), temp);
    if (volumeSilder) volumeSilder->setValue(temp);
}

void SoundManager_Script::setAudioListinerMusic(float temp) {
    if (nr::AudioSource* music = musicPlayer()) music->volume = temp;
    if (musicSilder) musicSilder->setValue(temp);
}

// The volume given here replaces the player's current one but is not saved. Mute is left alone, so
// with music switched off the new clip starts unheard.
void SoundManager_Script::playMusic_Sound(nr::ClipRef temp, float volume) {
    nr::AudioSource* music = musicPlayer();
    if (!music) return;
    music->clip = std::move(temp);
    music->volume = volume;
    music->play();
}

void SoundManager_Script::gp_Sound_Stop() {
    if (nr::AudioSource* music = musicPlayer()) music->stop();
}

void SoundManager_Script::gp_Sound_Resume() {
    if (nr::AudioSource* music = musicPlayer()) music->play();
}

void SoundManager_Script::buttonClickSound() {
    if (nr::AudioSource* fx = effectsPlayer()) {
        // Clicks and transitions share this player, so the clip is set on every call; the other
        // sound may have been the last one.
        fx->clip = buttonClick;
        fx->play();
    }
}

void SoundManager_Script::TransionSound() {
    if (nr::AudioSource* fx = effectsPlayer()) {
        fx->clip = transitionSound;
        fx->play();
    }
}

void SoundManager_Script::levelFail_Or_CompleteSound(nr::ClipRef temp) {
    if (nr::AudioSource* jingle = jinglePlayer()) {
        jingle->clip = std::move(temp);
        jingle->play();
    }
}

void SoundManager_Script::Stop_levelFail_Or_CompleteSound() {
    if (nr::AudioSource* jingle = jinglePlayer()) jingle->stop();
}

nr::Object* SoundManager_Script::create(nr::Engine& engine, const char* name) {
    nr::Object* root = nullptr;
    {
        // Awake has to wait until the children and clips exist, because it applies the saved music
        // settings to child 0. The inner scope ends this hold before the check below, so that
        // check sees only a hold of the caller's.
        nr::Engine::HoldHooks hold(engine);
        root = engine.createObject(name);
        root->addComponent<nr::AudioListener>();
        // The order is what player() relies on: the second entry keeps position 1 filled, so
        // effects stay at 2 and jingles at 3.
        const char* players[] = {"Music", "Unused", "Effects", "Jingles"};
        for (const char* p : players) {
            nr::Object* child = engine.createObject(p, root);
            // No looping yet: the race start-up switches the music player's
            // looping on, and it stays on from then.
            child->addComponent<nr::AudioSource>();
        }
        root->children()[0]->component<nr::AudioSource>()->music = true;
        auto* sm = root->addComponent<SoundManager_Script>();
        sm->mmSound = synth::menuMusic();
        sm->gpSound = synth::raceMusic();
        sm->buttonClick = synth::click();
        sm->levelFail = synth::levelFailJingle();
        sm->levelComplete = synth::levelCompleteJingle();
        sm->transitionSound = synth::transition();
    }
    if (!engine.hooksHeld()) engine.activateTree(root);
    return root;
}

}  // namespace nitro
