// Level files: any bytes are either a level or a list of problems, never a
// fault; a refusal always says what is wrong.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scenes/level_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nitro::scenes::DataProblems problems;
    auto level = nitro::scenes::parseLevel(text, "fuzz.json", 1, problems);
    if (level.has_value() != problems.ok()) std::abort();
    if (!level) {
        for (const auto& p : problems.list())
            if (p.message.empty()) std::abort();
        (void)problems.text();
        return 0;
    }
    // What the race scene asks of a level it was given.
    if (!level->geometry) std::abort();
    for (int k = 0; k < level->carCount(); ++k) (void)level->slotPlace(k);
    return 0;
}
