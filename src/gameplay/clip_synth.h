// Sounds made in code: interface cues, result jingles, the car sounds (boost
// whoosh, tyre screech, impact crunch, wind) and a music loop for the menu
// and for each of the race's environments, built from tones, noise and
// simple envelopes. Same input, same samples, so runs repeat exactly.
//
// Every clip is lazy: its length is known at once, its samples are made the
// first time a sound device plays it. Runs without a device (headless) never
// make any.
#pragma once

#include <string>

#include "platform/audio/audio.h"

namespace nitro::synth {

inline constexpr int kSampleRate = 22050;

nr::ClipRef click();
nr::ClipRef transition();
nr::ClipRef levelCompleteJingle();
nr::ClipRef levelFailJingle();
// Loopable music: the menu's, and the race's for an environment (0 City,
// 1 Desert, 2 Tokyo, 3 Winter; anything else is the City's).
nr::ClipRef menuMusic();
nr::ClipRef raceMusic(int environment = 0);

// The boost: a rising whoosh as it lights, a loopable rush while it burns,
// a falling whoosh with a pop when it ends.
nr::ClipRef boostStart();
nr::ClipRef boostLoop();
nr::ClipRef boostEnd();
// Loopable tyre squeal, played while a tyre slides.
nr::ClipRef tyreScreech();
// One impact: a thud with metal and glass over it.
nr::ClipRef impactCrunch();
// Loopable wind noise, raised in level and pitch with speed.
nr::ClipRef wind();

}  // namespace nitro::synth
