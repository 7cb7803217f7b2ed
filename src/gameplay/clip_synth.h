// Sounds made in code: short interface cues, result jingles and music loops
// built from sine and square tones with simple envelopes. Same input, same
// samples, so runs repeat exactly.
#pragma once

#include <string>

#include "platform/audio/audio.h"

namespace nitro::synth {

inline constexpr int kSampleRate = 22050;

nr::ClipRef click();
nr::ClipRef transition();
nr::ClipRef levelCompleteJingle();
nr::ClipRef levelFailJingle();
// A few seconds of loopable music; the menu and the race get different tunes.
nr::ClipRef menuMusic();
nr::ClipRef raceMusic();

}  // namespace nitro::synth
