// The sound manager and the code-made clips.
#include <gtest/gtest.h>

#include <cmath>

#include "base/game_services.h"
#include "gameplay/clip_synth.h"
#include "gameplay/sound_manager.h"
#include "platform/core/trace.h"

using nitro::SoundManager_Script;

namespace {

// Tests one sound manager in a small engine, then the clips that are built in code. SoundScene
// loads scene 1, whose builder makes the manager and two sliders, and routes the engine's trace
// into a list, so sounds can be counted as well as looked up. The tests call the manager directly
// and read back its players, the listener volume, the sliders and the saved preferences. The clip
// tests need no engine and walk through the samples themselves.
struct SoundScene {
    SoundScene() {
        nitro::addGameServices(engine);
        // Hooked up before the scene loads, so events sent during the load are kept too. The
        // lambda holds this, so a SoundScene must stay where it was built.
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        engine.setTrace(&trace);
        engine.addSystem<nr::AudioSystem>(engine);
        // The builder runs again on a reload: it makes a second manager and new sliders, and
        // points volume and music at the new ones.
        engine.registerScene(1, [this](nr::Engine& e) {
            SoundManager_Script::create(e);
            nr::Object* ui = e.createObject("Sliders");
            volume = e.createObject("volume", ui)->addComponent<nr::Slider>();
            music = e.createObject("music", ui)->addComponent<nr::Slider>();
        });
        engine.loadSceneNow(1);
        sm = SoundManager_Script::_instance.get();
        sm->volumeSilder = volume;
        sm->musicSilder = music;
    }
    // Members die in reverse order, the trace before the engine. Detaching it first keeps the
    // engine from holding a pointer to a dead trace while it shuts down.
    ~SoundScene() { engine.setTrace(nullptr); }
    // A missing key reads as "", so events of other kinds are passed over and do not throw.
    int soundEvents(const std::string& action, const std::string& clip) const {
        int n = 0;
        for (const auto& j : events)
            if (j.value("ev", "") == "sound" && j.value("action", "") == action &&
                j.value("clip", "") == clip)
                ++n;
        return n;
    }
    nr::Engine engine;
    nr::Trace trace;
    std::vector<nlohmann::json> events;
    SoundManager_Script* sm = nullptr;
    nr::Slider* volume = nullptr;
    nr::Slider* music = nullptr;
};

}  // namespace

TEST(SoundManager, TheFirstOneSurvivesLoadsAndALaterCopyIsDestroyed) {
    SoundScene s;
    s.sm->playMusic_Sound(s.sm->mmSound, 1.f);
    s.engine.frame(1.f / 60.f);
    // This pointer is used again after the reload, which works only because the first manager and
    // its players outlive it.
    nr::AudioSource* music = s.sm->musicPlayer();
    const double playedFor = music->time();
    EXPECT_GT(playedFor, 0.0);

    s.engine.loadScene(1);  // the menu again, with its own copy
    // The frames let the load happen and the second manager go before the managers are counted.
    s.engine.frame(1.f / 60.f);
    s.engine.frame(1.f / 60.f);
    EXPECT_EQ(SoundManager_Script::_instance.get(), s.sm);
    EXPECT_EQ(s.engine.findAll<SoundManager_Script>(true).size(), 1u);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_GT(music->time(), playedFor);
}

TEST(SoundManager, PlayersByChildPosition) {
    SoundScene s;
    s.sm->buttonClickSound();
    s.sm->buttonClickSound();  // restarts on the same player
    // Both clicks leave the same clip on the player, so only the trace can tell that the second
    // one started it again.
    EXPECT_EQ(s.soundEvents("play", s.sm->buttonClick->name), 2);
    EXPECT_EQ(s.sm->effectsPlayer()->clip, s.sm->buttonClick);
    s.sm->TransionSound();  // cuts the click off
    EXPECT_EQ(s.sm->effectsPlayer()->clip, s.sm->transitionSound);
    s.sm->levelFail_Or_CompleteSound(s.sm->levelComplete);
    EXPECT_TRUE(s.sm->jinglePlayer()->isPlaying());
    s.sm->Stop_levelFail_Or_CompleteSound();
    EXPECT_FALSE(s.sm->jinglePlayer()->isPlaying());
    // The effects player is the child at index 2: the order of the manager's children decides
    // which player does what.
    EXPECT_EQ(s.sm->effectsPlayer()->object().name(), s.sm->object().children()[2]->name());
}

TEST(SoundManager, ResumeStartsTheMusicFromTheBeginning) {
    SoundScene s;
    s.sm->playMusic_Sound(s.sm->gpSound, 0.2f);
    // Half a second of play moves the clock well off 0, so the 0.0 below can only come from a
    // restart. It is exact because no frame runs after the resume.
    for (int i = 0; i < 30; ++i) s.engine.frame(1.f / 60.f);
    s.sm->gp_Sound_Stop();
    EXPECT_FALSE(s.sm->musicPlayer()->isPlaying());
    s.sm->gp_Sound_Resume();
    EXPECT_TRUE(s.sm->musicPlayer()->isPlaying());
    EXPECT_DOUBLE_EQ(s.sm->musicPlayer()->time(), 0.0);
    EXPECT_EQ(s.sm->musicPlayer()->clip, s.sm->gpSound);
}

TEST(SoundManager, SlidersSetAndSaveTheVolumes) {
    SoundScene s;
    s.volume->setValue(0.f);
    s.sm->changeVolume();
    EXPECT_FLOAT_EQ(nr::AudioListener::volume(s.engine), 0.f);
    EXPECT_TRUE(nitro::prefs(s.engine).hasKey("savedVolume"));
    // The fallback of 1 differs from the saved 0, so a value that was never written cannot pass
    // for silence.
    EXPECT_FLOAT_EQ(nitro::prefs(s.engine).getFloat("savedVolume", 1.f), 0.f);

    s.music->setValue(0.4f);
    s.sm->changeMusic_Vol();
    EXPECT_FLOAT_EQ(s.sm->musicPlayer()->volume, 0.4f);
    EXPECT_FLOAT_EQ(nitro::prefs(s.engine).getFloat("savedMusicVolume", 1.f), 0.4f);

    // The other direction: a volume set from code must also move the slider.
    s.sm->setAudioListinerVolume(0.7f);
    EXPECT_FLOAT_EQ(nr::AudioListener::volume(s.engine), 0.7f);
    EXPECT_FLOAT_EQ(s.volume->value(), 0.7f);
    s.sm->setAudioListinerMusic(0.3f);
    EXPECT_FLOAT_EQ(s.sm->musicPlayer()->volume, 0.3f);
    EXPECT_FLOAT_EQ(s.music->value(), 0.3f);
}

TEST(SoundManager, TheMenusSettingsAreHonoured) {
    struct Case {
        int audioOff, musicOff;
        float expectMaster;
        bool expectMusicMuted;
    };
    // The flags work the other way round from their names: 1 turns the sound off. With AudioActive
    // at 1 the listener drops to 0 while the slider still shows the saved 0.6. With MusicActive at
    // 1 the music is muted but keeps its volume of 0.25, so both levels survive being switched
    // off.
    for (Case c : {Case{0, 0, 0.6f, false}, Case{1, 0, 0.f, false}, Case{0, 1, 0.6f, true}}) {
        SoundScene s;
        nr::SaveStore& p = nitro::prefs(s.engine);
        p.setFloat("savedVolume", 0.6f);
        p.setFloat("savedMusicVolume", 0.25f);
        p.setInt("AudioActive", c.audioOff);
        p.setInt("MusicActive", c.musicOff);
        s.sm->applySavedSettings();
        EXPECT_FLOAT_EQ(nr::AudioListener::volume(s.engine), c.expectMaster);
        EXPECT_FLOAT_EQ(s.sm->musicPlayer()->volume, 0.25f);
        EXPECT_EQ(s.sm->musicPlayer()->mute, c.expectMusicMuted);
        EXPECT_FLOAT_EQ(s.volume->value(), 0.6f);
        EXPECT_FLOAT_EQ(s.music->value(), 0.25f);
    }
}

TEST(ClipSynth, ClipsAreMadeOnFirstUseOnceAndHoldSoundBelowFullScale) {
    namespace s = nitro::synth;
    const nr::ClipRef clips[] = {s::click(),           s::transition(),   s::levelCompleteJingle(),
                                 s::levelFailJingle(), s::menuMusic(),    s::raceMusic(0),
                                 s::raceMusic(1),      s::raceMusic(2),   s::raceMusic(3),
                                 s::boostStart(),      s::boostLoop(),    s::boostEnd(),
                                 s::tyreScreech(),     s::impactCrunch(), s::wind()};
    for (const nr::ClipRef& c : clips) {
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->name.empty());
        EXPECT_GT(c->lengthSeconds(), 0.04f) << c->name;
        // Read before data() is called, so this is the length given out in advance. Equal sizes
        // also mean one sample per frame.
        const std::size_t frames = c->frameCount();
        const std::vector<float>& x = c->data();
        EXPECT_TRUE(c->made());
        EXPECT_EQ(x.size(), frames) << c->name;  // as long as the players were told
        float peak = 0.f;
        for (float v : x) {
            // Checked before the peak, because std::max(peak, NaN) returns the old peak and would
            // hide the bad sample.
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
        EXPECT_GT(peak, 0.05f) << c->name;
        EXPECT_LT(peak, 1.f) << c->name;
    }
    // The four worlds each get their own tune; anything else is the City's.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(s::raceMusic(a)->name, s::raceMusic(b)->name);
    EXPECT_EQ(s::raceMusic(7), s::raceMusic(0));
    EXPECT_GE(s::raceMusic(2)->lengthSeconds(), 3.f);
    EXPECT_EQ(s::click(), s::click());
}

// Loops are heard over and over: the jump from the last sample to the first
// must be no bigger than the steps inside the clip.
TEST(ClipSynth, LoopsJoinWithoutAClick) {
    namespace s = nitro::synth;
    for (const nr::ClipRef& c : {s::boostLoop(), s::tyreScreech(), s::wind()}) {
        const std::vector<float>& x = c->data();
        // Each clip is measured against its own largest step: with steps of up to 0.2 a jump of
        // 0.15 at the join passes, with steps of up to 0.01 it fails.
        float step = 0.f;
        for (std::size_t i = 1; i < x.size(); ++i)
            step = std::max(step, std::fabs(x[i] - x[i - 1]));
        EXPECT_LE(std::fabs(x.front() - x.back()), step) << c->name;
    }
}
