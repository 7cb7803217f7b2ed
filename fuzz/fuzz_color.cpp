// The stored car colours: any text decodes to a colour without a fault, and
// whatever the game writes reads back exactly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "frontend/color_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Stored text, as read back from a save that may have been edited by hand.
    const glm::vec4 c = nitro::decodeColor(text);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(c[i])) std::abort();  // a decoded colour is always finite
    if (auto bytes = nitro::base64Decode(text)) {
        // Whatever decodes encodes to text that decodes to the same bytes.
        auto again = nitro::base64Decode(nitro::base64Encode(*bytes));
        if (!again || *again != *bytes) std::abort();
    }

    // The input's bytes as data to store: the encoding round-trips them.
    const std::vector<std::uint8_t> raw(data, data + size);
    auto back = nitro::base64Decode(nitro::base64Encode(raw));
    if (!back || *back != raw) std::abort();

    // The input's first 16 bytes as a colour: a finite one reads back exactly.
    if (size >= 16) {
        glm::vec4 colour;
        std::memcpy(&colour[0], data, 16);
        bool finite = true;
        for (int i = 0; i < 4; ++i) finite = finite && std::isfinite(colour[i]);
        const glm::vec4 read = nitro::decodeColor(nitro::encodeColor(colour));
        if (finite && std::memcmp(&read[0], &colour[0], 16) != 0) std::abort();
    }
    return 0;
}
