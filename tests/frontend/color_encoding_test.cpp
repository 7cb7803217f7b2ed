// The stored colour encoding: Base64 of a tagged little-endian float array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/color_encoding.h"

using nitro::decodeColor;
using nitro::encodeColor;

// Pins the text form of a colour, which saved games depend on, and the Base64 layer below it. A
// colour is a zero tag byte and four floats of 4 bytes, 17 bytes in all, which makes 24 characters
// with one padding sign. Decoding undoes this and gives a zero vector for text it cannot accept.
TEST(ColorEncoding, KnownColoursEncodeToTheStoredText) {
    EXPECT_EQ(encodeColor({1.f, 1.f, 1.f, 1.f}), "AAAAgD8AAIA/AACAPwAAgD8=");
    EXPECT_EQ(encodeColor({1.f, 0.f, 0.f, 1.f}), "AAAAgD8AAAAAAAAAAAAAgD8=");
    EXPECT_EQ(encodeColor({0.8f, 0.8f, 0.8f, 0.2f}), "AM3MTD/NzEw/zcxMP83MTD4=");
}

// Compared with == on purpose: floats are stored whole, so nothing is rounded, and channels above
// 1 are not clamped.
TEST(ColorEncoding, RoundTripIsExact) {
    const glm::vec4 colours[] = {
        {0.f, 0.f, 0.f, 0.f}, {0.123f, 0.456f, 0.789f, 0.2f}, {1.1f, 0.f, 1.05f, 1.f}};
    for (glm::vec4 c : colours) EXPECT_EQ(decodeColor(encodeColor(c)), c);
}

TEST(ColorEncoding, ShortOrMalformedTextReadsAsNoColour) {
    const glm::vec4 none(0.f);
    // Three floats only: 13 bytes.
    const std::string threeFloats =
        nitro::base64Encode({0, 0, 0, 128, 63, 0, 0, 128, 63, 0, 0, 128, 63});
    // The length is right at 17 bytes, but the tag is 1 instead of 0.
    std::vector<std::uint8_t> wrongTag{1, 0, 0,   128, 63, 0, 0,   128, 63,
                                       0, 0, 128, 63,  0,  0, 128, 63};
    // Well formed, yet a single NaN channel rejects the whole colour.
    const std::string nan = encodeColor({0.f, 0.f, std::numeric_limits<float>::quiet_NaN(), 1.f});
    const char* texts[] = {"",
                           "A",
                           "AAAA",
                           "AAAAgD8=",
                           "not base64 at all!",
                           "AAAAgD8AAIA/AACAPwAAgD8",
                           "AAAAgD8AAIA/AACA=wAAgD8="};
    for (const char* t : texts) EXPECT_EQ(decodeColor(t), none) << '"' << t << '"';
    EXPECT_EQ(decodeColor(threeFloats), none);
    EXPECT_EQ(decodeColor(nitro::base64Encode(wrongTag)), none);
    EXPECT_EQ(decodeColor(nan), none);
}

// Five floats make 21 bytes; the fifth, 9, is ignored.
TEST(ColorEncoding, LongerArraysGiveTheirFirstFourFloats) {
    std::vector<std::uint8_t> bytes{0};
    const float values[] = {0.25f, 0.5f, 0.75f, 1.f, 9.f};
    for (float f : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Lowest byte first on any host: 1.f is 0x3F800000 and becomes 00 00 80 3F.
        for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(bits >> (8 * b)));
    }
    EXPECT_EQ(decodeColor(nitro::base64Encode(bytes)), glm::vec4(0.25f, 0.5f, 0.75f, 1.f));
}

TEST(Base64, PaddingAndAlphabet) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {{{}, ""},
                 {{'f'}, "Zg=="},
                 {{'f', 'o'}, "Zm8="},
                 {{'f', 'o', 'o'}, "Zm9v"},
                 {{0xfb, 0xff}, "+/8="}};
    for (const Case& c : cases) {
        EXPECT_EQ(nitro::base64Encode(c.bytes), c.text);
        EXPECT_EQ(nitro::base64Decode(c.text), c.bytes);
    }
    // Refused in turn: a length that is no multiple of 4, three padding signs, and data after
    // padding.
    EXPECT_FALSE(nitro::base64Decode("Zg=").has_value());
    EXPECT_FALSE(nitro::base64Decode("Z===").has_value());
    EXPECT_FALSE(nitro::base64Decode("Zg==Zm9v").has_value());
}
