#include "platform/render/internal/textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nr::gl {

namespace {

// Stable value noise from integer coordinates, 0..1.
float hash01(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffffu) / 65535.f;
}

// Markings are this much brighter than the surface they are painted on, so
// they read as paint on the road's dark grey.
constexpr float kPaint = 3.6f;

void asphalt(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {256, 256};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const float u = (float(x) + 0.5f) / float(size.x);
            const float v = (float(y) + 0.5f) / float(size.y);
            const float grain = 0.9f + 0.2f * hash01(x, y) + 0.06f * hash01(x / 8, y / 8);
            glm::vec3 c(grain);
            const float edge = std::min(u, 1.f - u);
            if (edge < 0.045f) {
                // Kerb: red and white blocks along the road, four per tile.
                const bool red = int(std::floor(v * 4.f)) % 2 == 0;
                c = red ? glm::vec3(kPaint, 0.35f, 0.3f) : glm::vec3(kPaint);
            } else if (edge < 0.06f) {
                c = glm::vec3(kPaint * 0.9f);  // solid edge line
            } else if (std::abs(u - 0.5f) < 0.008f && std::fmod(v, 0.5f) < 0.25f) {
                c = glm::vec3(kPaint * 0.85f);  // dashed centre line
            }
            t[std::size_t(y * size.x + x)] = glm::vec4(c, 1.f);
        }
}

void checker(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {64, 64};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const bool white = ((x / 8) + (y / 8)) % 2 == 0;
            t[std::size_t(y * size.x + x)] = white ? glm::vec4(1.f) : glm::vec4(0.05f, 0.05f, 0.05f, 1.f);
        }
}

void arrows(std::vector<glm::vec4>& t, glm::ivec2& size) {
    // u is the row's x here (texture s), v across.
    size = {128, 64};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const float u = (float(x) + 0.5f) / float(size.x);
            const float v = (float(y) + 0.5f) / float(size.y);
            // Two chevrons per tile pointing to +u.
            const float local = std::fmod(u * 2.f, 1.f);
            const float d = local - (0.6f - std::abs(v - 0.5f) * 0.8f);
            const bool on = d > 0.f && d < 0.22f;
            t[std::size_t(y * size.x + x)] =
                on ? glm::vec4(kPaint * 0.5f, kPaint * 0.5f, kPaint * 0.5f, 1.f) : glm::vec4(0.35f, 0.35f, 0.4f, 1.f);
        }
}

void barrier(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {64, 16};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const bool red = x < size.x / 2;
            const float shade = (y == 0 || y == size.y - 1) ? 0.6f : 1.f;
            t[std::size_t(y * size.x + x)] =
                red ? glm::vec4(0.85f * shade, 0.1f * shade, 0.1f * shade, 1.f) : glm::vec4(shade, shade, shade, 1.f);
        }
}

void flame(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {64, 64};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const float v = (float(y) + 0.5f) / float(size.y);
            const float u = (float(x) + 0.5f) / float(size.x);
            const float core = std::clamp(1.f - std::abs(v - 0.5f) * 2.f, 0.f, 1.f);
            const float flicker = 0.85f + 0.15f * hash01(x / 4, y / 4);
            const glm::vec3 hot(1.f, 0.95f, 0.7f), cool(0.25f, 0.45f, 1.f);
            t[std::size_t(y * size.x + x)] = glm::vec4(glm::mix(cool, hot, core * core) * flicker, 0.6f + 0.4f * u);
        }
}

void neon(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {8, 32};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const float v = (float(y) + 0.5f) / float(size.y);
            const float glow = std::exp(-std::pow((v - 0.5f) * 6.f, 2.f));
            t[std::size_t(y * size.x + x)] = glm::vec4(glm::vec3(0.3f + 1.2f * glow), 1.f);
        }
}

}  // namespace

bool proceduralTexture(const std::string& name, std::vector<glm::vec4>& texels, glm::ivec2& size, bool& emissive) {
    emissive = false;
    if (name == "asphalt") {
        asphalt(texels, size);
    } else if (name == "checker") {
        checker(texels, size);
    } else if (name == "boost_arrows") {
        arrows(texels, size);
    } else if (name == "barrier") {
        barrier(texels, size);
    } else if (name == "flame") {
        flame(texels, size);
        emissive = true;
    } else if (name == "neon") {
        neon(texels, size);
        emissive = true;
    } else {
        return false;
    }
    return true;
}

TextureLibrary::~TextureLibrary() { release(); }

Texture TextureLibrary::upload(const std::vector<glm::vec4>& texels, glm::ivec2 size, bool emissive) const {
    Texture t;
    t.emissive = emissive;
    float top = 1.f;
    for (const glm::vec4& c : texels) top = std::max({top, c.r, c.g, c.b});
    t.scale = top;
    std::vector<std::uint8_t> bytes(texels.size() * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const glm::vec4 c = glm::clamp(texels[i] / glm::vec4(top, top, top, 1.f), 0.f, 1.f);
        for (int k = 0; k < 4; ++k) bytes[i * 4 + std::size_t(k)] = std::uint8_t(std::lround(c[k] * 255.f));
    }
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    // Bilinear within the nearest mip level: trilinear costs a software
    // rasteriser twice the fetches for little gain at this texture size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Anisotropic filtering is cheap on a GPU and ruinous on llvmpipe (a
    // road seen edge-on took seconds a frame).
    if (anisotropic_ && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.f);
    return t;
}

const Texture& TextureLibrary::white() {
    if (!white_.id) white_ = upload({glm::vec4(1.f)}, {1, 1}, false);
    return white_;
}

const Texture& TextureLibrary::get(const std::string& name) {
    if (name.empty()) return white();
    auto it = textures_.find(name);
    if (it != textures_.end()) return it->second.id ? it->second : white();
    std::vector<glm::vec4> texels;
    glm::ivec2 size;
    bool emissive = false;
    Texture t;
    if (proceduralTexture(name, texels, size, emissive)) t = upload(texels, size, emissive);
    return textures_.emplace(name, t).first->second.id ? textures_[name] : white();
}

void TextureLibrary::release(bool contextAlive) {
    if (contextAlive) {
        for (auto& kv : textures_)
            if (kv.second.id) glDeleteTextures(1, &kv.second.id);
        if (white_.id) glDeleteTextures(1, &white_.id);
    }
    textures_.clear();
    white_ = Texture{};
}

}  // namespace nr::gl
