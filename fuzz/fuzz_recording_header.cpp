// The header of a recording (# option, # save and # ghost lines): any text
// gives a header or a message naming a line, never a crash; a header it gives
// holds only finite floats and ghosts of levels from 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/game_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ostringstream err;
    const auto header = nitro::app::parseRecordingHeader(text, "fuzz.rec", err);
    if (!header) {
        if (err.str().find("fuzz.rec:") == std::string::npos) std::abort();
        return 0;
    }
    for (const nr::SaveEntry& e : header->save)
        if (const float* f = std::get_if<float>(&e.value); f && !std::isfinite(*f)) std::abort();
    for (const auto& [level, bytes] : header->ghosts)
        if (level < 1) std::abort();
    return 0;
}
