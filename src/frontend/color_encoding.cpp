// Base64 of a tagged float array: the stored form of the car colours.
#include "color_encoding.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace nitro {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kFloatArrayTag = 0;

// Inverse of kAlphabet. '=' gives -1 like any foreign character, so base64Decode has to deal with
// padding before it calls this.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void putFloat(std::vector<std::uint8_t>& out, float f) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    // Shifting puts the lowest byte first whatever the machine's own byte order: 1.0f has the bits
    // 0x3F800000 and goes out as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
}

float getFloat(const std::uint8_t* p) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= std::uint32_t(p[b]) << (8 * b);
    return std::bit_cast<float>(bits);
}

}  // namespace

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Rounds up to whole groups of four characters: the 17 bytes of a colour need (17 + 2) / 3 * 4
    // = 24.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // 0, 1 or 2 bytes are left over. A colour's 17 bytes leave 2 after five full groups, so its
    // text ends in a single '='.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v =
            (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    // Empty text passes this test and decodes to an empty vector, not nullopt; decodeColor turns
    // it down by its size.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::array<int, 4> s{};
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only at the end of the last group, at most two.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                s[k] = 0;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            s[k] = sextet(c);
            if (s[k] < 0) return std::nullopt;
        }
        const std::uint32_t v = (std::uint32_t(s[0]) << 18) | (std::uint32_t(s[1]) << 12) |
                                (std::uint32_t(s[2]) << 6) | std::uint32_t(s[3]);
        // Four sextets make 24 bits, and each '=' drops one byte from the end. "QQ==" gives
        // sextets 16, 16, 0, 0, so v is 0x410000 and only the byte 0x41 is kept.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::string encodeColor(glm::vec4 color) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(17);
    bytes.push_back(kFloatArrayTag);
    for (int c = 0; c < 4; ++c) putFloat(bytes, color[c]);
    return base64Encode(bytes);
}

glm::vec4 decodeColor(std::string_view stored) {
    const glm::vec4 none(0.f);
    const auto bytes = base64Decode(stored);
    // The size test must come before the tag is read, as the vector may be empty. Bytes after the
    // first 17 are ignored.
    if (!bytes || bytes->size() < 17 || (*bytes)[0] != kFloatArrayTag) return none;
    glm::vec4 c;
    for (int k = 0; k < 4; ++k) {
        c[k] = getFloat(bytes->data() + 1 + 4 * k);
        // One NaN or infinite channel rejects the whole colour, so none reaches a material.
        if (!std::isfinite(c[k])) return none;
    }
    return c;
}

}  // namespace nitro
