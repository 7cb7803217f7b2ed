// The game-wide texts and names (game.json): any bytes are either the game's
// data or a list of problems, never a fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scenes/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nitro::scenes::DataProblems problems;
    auto info = nitro::scenes::parseGameInfo(text, "game.json", problems);
    if (info.has_value() != problems.ok()) std::abort();
    if (!info) {
        for (const auto& p : problems.list())
            if (p.message.empty()) std::abort();
        (void)problems.text();
        return 0;
    }
    (void)info->text("nosOffer", "");
    return 0;
}
