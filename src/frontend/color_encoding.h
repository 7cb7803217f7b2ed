// The stored car colours ("VehicleWheelsColor" + index, "VehicleSmokeColor" +
// index): the standard Base64 text of 17 bytes, a 0 byte (the float-array
// tag) followed by red, green, blue and alpha as 32-bit IEEE floats in
// little-endian order. Absent, short or malformed text reads as (0, 0, 0, 0).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nitro {

// The colour as stored.
std::string encodeColor(glm::vec4 color);
// The stored text as a colour; (0, 0, 0, 0) when it is empty, is not Base64,
// lacks the tag, holds fewer than four floats or holds a non-finite one.
glm::vec4 decodeColor(std::string_view stored);

// Standard Base64 (A-Z a-z 0-9 + /, '=' padding).
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// nullopt for a character outside the alphabet, a bad length or bad padding.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace nitro
