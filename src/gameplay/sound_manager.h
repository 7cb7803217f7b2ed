// The game's one sound manager: music, interface effects and result jingles
// on its child players, the master and music volumes and their saved values.
// It survives scene loads; a later scene's copy destroys itself.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/object.h"
#include "platform/ui/slider.h"

namespace nitro {

class SoundManager_Script : public nr::Component {
  public:
    static inline nr::Handle<SoundManager_Script> _instance;
    nr::Handle<nr::Slider> volumeSilder;
    nr::Handle<nr::Slider> musicSilder;
    nr::ClipRef mmSound;
    nr::ClipRef gpSound;
    nr::ClipRef buttonClick;
    nr::ClipRef levelFail;
    nr::ClipRef levelComplete;
    nr::ClipRef transitionSound;

    void awake() override;

    void changeVolume();
    void changeMusic_Vol();
    void setAudioListinerVolume(float temp);
    void setAudioListinerMusic(float temp);
    void playMusic_Sound(nr::ClipRef temp, float volume);
    void gp_Sound_Stop();
    void gp_Sound_Resume();
    void buttonClickSound();
    void levelFail_Or_CompleteSound(nr::ClipRef temp);
    void Stop_levelFail_Or_CompleteSound();
    void TransionSound();

    // The players, by child position: 0 music, 2 interface effects, 3 jingles.
    nr::AudioSource* musicPlayer() const { return player(0); }
    nr::AudioSource* effectsPlayer() const { return player(2); }
    nr::AudioSource* jinglePlayer() const { return player(3); }

    // Applies the menu's stored settings: "AudioActive" = 1 mutes everything,
    // "MusicActive" = 1 mutes the music; "savedVolume" and "savedMusicVolume"
    // are restored when stored. Run at start and whenever a setting changes.
    void applySavedSettings();

    // Builds a sound manager object with its four child players and the
    // code-made clips (see clip_synth.h). Its awake runs at once when hooks
    // are not held.
    static nr::Object* create(nr::Engine& engine, const char* name = "SoundManager");

  private:
    nr::AudioSource* player(std::size_t child) const;
};

}  // namespace nitro
