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

// Smooth value noise over a tile of period cells (wraps, so the tile repeats
// without a seam), 0..1.
float tileNoise(float x, float y, int period, int salt) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) {
        return hash01(((i % period) + period) % period + salt * 131,
                      ((j % period) + period) % period + salt * 71);
    };
    const float sx = fx * fx * (3.f - 2.f * fx), sy = fy * fy * (3.f - 2.f * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

template <class F>
void fill(std::vector<glm::vec4>& t, glm::ivec2& size, glm::ivec2 s, F texel) {
    size = s;
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            t[std::size_t(y * size.x + x)] =
                texel(x, y, (float(x) + 0.5f) / float(size.x), (float(y) + 0.5f) / float(size.y));
}

// The road: u runs across it (0 the left edge), v along it (one tile is one
// road width). Grain of stones and patches, solid edge lines a little inside
// the edges and a dashed centre line; kerbs are their own geometry.
void asphalt(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {256, 256}, [](int x, int y, float u, float v) {
        const float stones = 0.2f * hash01(x, y) + 0.08f * hash01(x / 3, y / 3);
        const float patches = 0.1f * tileNoise(u * 6.f, v * 6.f, 6, 1);
        glm::vec3 c(0.86f + stones + patches);
        // Darker where the wheels run, a little either side of each lane's middle.
        const float wear = std::exp(-std::pow((std::abs(u - 0.5f) - 0.25f) * 14.f, 2.f));
        c *= 1.f - 0.08f * wear;
        const float edge = std::min(u, 1.f - u);
        if (edge > 0.025f && edge < 0.045f) {
            c = glm::vec3(kPaint * 0.9f) * (0.93f + 0.07f * hash01(x, y));  // solid edge line
        } else if (std::abs(u - 0.5f) < 0.009f && std::fmod(v, 0.5f) < 0.25f) {
            c = glm::vec3(kPaint * 0.85f) * (0.93f + 0.07f * hash01(x, y));  // dashed centre line
        }
        return glm::vec4(c, 1.f);
    });
}

// A neutral grain around one, for ground that takes its colour from its
// vertices: the material colour and the vertex colours stay what they say.
void grain(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {128, 128}, [](int x, int y, float u, float v) {
        const float n = 0.75f * tileNoise(u * 8.f, v * 8.f, 8, 2) + 0.25f * hash01(x, y);
        return glm::vec4(glm::vec3(0.85f + 0.3f * n), 1.f);
    });
}

// Ripples for sand: bands that wander, lit on one flank.
void sand(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {128, 128}, [](int x, int y, float u, float v) {
        const float w = v * 10.f + 1.5f * tileNoise(u * 4.f, v * 4.f, 4, 3);
        const float ripple = 0.5f + 0.5f * std::sin(w * 6.2831853f);
        return glm::vec4(glm::vec3(0.88f + 0.16f * ripple + 0.06f * hash01(x, y)), 1.f);
    });
}

// Snow: soft drifts with a few bright sparkles.
void snow(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {128, 128}, [](int x, int y, float u, float v) {
        const float drift = tileNoise(u * 5.f, v * 5.f, 5, 4);
        const float sparkle = hash01(x * 7, y * 3) > 0.985f ? 0.5f : 0.f;
        return glm::vec4(glm::vec3(0.9f + 0.1f * drift + sparkle), 1.f);
    });
}

// A facade of four bays (u, 4 m each) by four storeys (v, 3.5 m each): glass
// panes in frames, some with blinds down. Lit: dark walls and warm or cool
// panes, about half of them on; the material draws it unlit.
void windows(std::vector<glm::vec4>& t, glm::ivec2& size, bool lit) {
    fill(t, size, {128, 128}, [lit](int x, int y, float u, float v) {
        (void)x;
        (void)y;
        const int bay = int(u * 4.f), storey = int(v * 4.f);
        const float bu = std::fmod(u * 4.f, 1.f), bv = std::fmod(v * 4.f, 1.f);
        const bool pane = bu > 0.14f && bu < 0.86f && bv > 0.22f && bv < 0.82f;
        const bool mullion = std::abs(bu - 0.5f) < 0.025f;
        const float which = hash01(bay * 7 + 3, storey * 13 + 5);
        if (!lit) {
            if (!pane || mullion) return glm::vec4(glm::vec3(1.f), 1.f);
            const float sky =
                0.55f + 0.25f * (bv - 0.22f) / 0.6f;  // lighter at the top of the pane
            const float blind = which < 0.25f ? 0.75f : 1.f;
            return glm::vec4(sky * 0.55f * blind, sky * 0.68f * blind, sky * 0.85f * blind, 1.f);
        }
        if (!pane || mullion) return glm::vec4(glm::vec3(0.1f), 1.f);
        if (which < 0.45f) return glm::vec4(0.08f, 0.09f, 0.14f, 1.f);      // dark
        if (which < 0.6f) return glm::vec4(0.55f, 0.8f, 1.1f, 1.f);         // cool
        return glm::vec4(1.25f, 0.95f, 0.6f, 1.f) * (0.8f + 0.3f * which);  // warm
    });
}

// Barriers, u along the wall (one tile as long as the wall is high), v up.
void concrete(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {64, 32}, [](int x, int y, float u, float v) {
        float c = 0.9f + 0.1f * hash01(x, y) + 0.05f * tileNoise(u * 4.f, v * 2.f, 4, 5);
        if (u < 0.03f) c *= 0.55f;             // the joint between two blocks
        if (v > 0.82f && v < 0.9f) c *= 0.7f;  // a cast groove along the top
        if (v > 0.1f && v < 0.22f) return glm::vec4(1.3f, 1.05f, 0.3f, 1.f);  // yellow safety band
        return glm::vec4(glm::vec3(c), 1.f);
    });
}

// A wall of tyre stacks seen from the side: two stacks a tile, four tyres
// high, each stack shaded round (darker towards its sides, where it turns
// away) and each tyre rounded between the dark grooves where two meet. The
// stacks' treads are painted in turn rust red and a sandy white, worn
// through to the rubber in places. No value above one: it is lit like the
// ground around it.
void tyres(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {64, 64}, [](int x, int y, float u, float v) {
        const int stack = int(u * 2.f), row = int(v * 4.f);
        const float across = std::fmod(u * 2.f, 1.f) * 2.f - 1.f;            // -1..1 over a stack
        const float up = std::fmod(v * 4.f, 1.f) * 2.f - 1.f;                // -1..1 over a tyre
        const float side = std::sqrt(std::max(0.f, 1.f - across * across));  // the stack's round
        const float bulge = std::sqrt(std::max(0.f, 1.f - up * up));         // the tyre's round
        if (side < 0.3f) return glm::vec4(0.05f, 0.045f, 0.04f, 1.f);  // the gap between stacks
        // Dark enough that a wall facing the low sun is no brighter than the
        // sand behind it.
        const glm::vec3 rubber(0.1f, 0.095f, 0.09f);
        const glm::vec3 paint = stack % 2 == 0 ? glm::vec3(0.44f, 0.13f, 0.08f)   // rust red
                                               : glm::vec3(0.52f, 0.46f, 0.38f);  // sandy white
        const float wear = tileNoise(u * 24.f, v * 24.f, 24, 9 + row);
        const bool painted = std::abs(up) < 0.6f && wear > 0.12f;
        glm::vec3 c = painted ? paint : rubber;
        const float shade = (0.45f + 0.55f * side) * (0.35f + 0.65f * bulge);
        c *= shade * (0.92f + 0.08f * hash01(x, y));
        return glm::vec4(c, 1.f);
    });
}

void guardrail(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {64, 32}, [](int x, int y, float u, float v) {
        (void)x;
        (void)y;
        if (u < 0.08f) return glm::vec4(glm::vec3(0.35f), 1.f);  // the post
        const bool beam = v > 0.45f && v < 0.8f;
        if (!beam) return glm::vec4(glm::vec3(0.22f), 1.f);
        const float ridge = 0.8f + 0.35f * std::sin((v - 0.45f) / 0.35f * 3.14159f * 2.f);
        return glm::vec4(glm::vec3(1.05f * ridge), 1.f);
    });
}

void snowwall(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {64, 32}, [](int x, int y, float u, float v) {
        const float lump = tileNoise(u * 6.f, v * 3.f, 6, 6);
        const float c = 0.82f + 0.18f * lump + 0.04f * hash01(x, y);
        const float blue = v < 0.3f ? 0.9f : 1.f;  // packed, blue-grey at the foot
        return glm::vec4(c * blue, c * blue, c, 1.f);
    });
}

// Water: long swells and small chop; the material scrolls it.
void water(std::vector<glm::vec4>& t, glm::ivec2& size) {
    fill(t, size, {128, 128}, [](int x, int y, float u, float v) {
        (void)x;
        (void)y;
        const float swell = 0.5f + 0.5f * std::sin((v + 0.15f * tileNoise(u * 3.f, v * 3.f, 3, 7)) *
                                                   6.2831853f * 4.f);
        const float chop = tileNoise(u * 16.f, v * 16.f, 16, 8);
        const float crest = swell > 0.93f ? 0.35f : 0.f;
        return glm::vec4(glm::vec3(0.8f + 0.25f * swell * chop + crest), 1.f);
    });
}

void checker(std::vector<glm::vec4>& t, glm::ivec2& size) {
    size = {64, 64};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const bool white = ((x / 8) + (y / 8)) % 2 == 0;
            t[std::size_t(y * size.x + x)] =
                white ? glm::vec4(1.f) : glm::vec4(0.05f, 0.05f, 0.05f, 1.f);
        }
}

// A boost pad, drawn glowing and see-through over the road: three chevrons
// a tile pointing along +u with a soft glow round them, a thin bright rail
// along each side and a faint wash between, so the asphalt shows through.
void arrows(std::vector<glm::vec4>& t, glm::ivec2& size) {
    // u along the pad (texture s), v across it.
    size = {96, 48};
    t.resize(std::size_t(size.x * size.y));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const float u = (float(x) + 0.5f) / float(size.x);
            const float v = (float(y) + 0.5f) / float(size.y);
            const float fromMid = std::abs(v - 0.5f);
            const float local = std::fmod(u * 3.f, 1.f);
            const float d = local - (0.62f - fromMid * 0.9f);  // 0 at a chevron's back edge
            const float inChevron = fromMid < 0.36f ? 1.f : 0.f;
            const float core = (d > 0.f && d < 0.2f) ? inChevron : 0.f;
            const float dist = d < 0.f ? -d : std::max(0.f, d - 0.2f);
            const float glow = inChevron * std::exp(-dist * dist * 260.f) * (1.f - core);
            const float edge = 0.5f - fromMid;  // 0 at the pad's side
            const float rail =
                edge < 0.05f ? 1.f : std::exp(-(edge - 0.05f) * (edge - 0.05f) * 900.f);
            const float a = std::clamp(0.1f + 0.9f * core + 0.45f * glow + 0.85f * rail, 0.f, 1.f);
            const float bright = 0.8f + 0.7f * core + 0.5f * rail;
            t[std::size_t(y * size.x + x)] = glm::vec4(glm::vec3(bright), a);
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
                red ? glm::vec4(0.85f * shade, 0.1f * shade, 0.1f * shade, 1.f)
                    : glm::vec4(shade, shade, shade, 1.f);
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
            t[std::size_t(y * size.x + x)] =
                glm::vec4(glm::mix(cool, hot, core * core) * flicker, 0.6f + 0.4f * u);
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

bool proceduralTexture(const std::string& name, std::vector<glm::vec4>& texels, glm::ivec2& size,
                       bool& emissive) {
    emissive = false;
    if (name == "asphalt") {
        asphalt(texels, size);
    } else if (name == "checker") {
        checker(texels, size);
    } else if (name == "boost_arrows") {
        arrows(texels, size);
        emissive = true;
    } else if (name == "barrier") {
        barrier(texels, size);
    } else if (name == "grain") {
        grain(texels, size);
    } else if (name == "sand") {
        sand(texels, size);
    } else if (name == "snow") {
        snow(texels, size);
    } else if (name == "windows") {
        windows(texels, size, false);
    } else if (name == "windows_lit") {
        windows(texels, size, true);
    } else if (name == "concrete") {
        concrete(texels, size);
    } else if (name == "tyres") {
        tyres(texels, size);
    } else if (name == "guardrail") {
        guardrail(texels, size);
    } else if (name == "snowwall") {
        snowwall(texels, size);
    } else if (name == "water") {
        water(texels, size);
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

TextureLibrary::~TextureLibrary() {
    release();
}

Texture TextureLibrary::upload(const std::vector<glm::vec4>& texels, glm::ivec2 size,
                               bool emissive) const {
    Texture t;
    t.emissive = emissive;
    float top = 1.f;
    for (const glm::vec4& c : texels) top = std::max({top, c.r, c.g, c.b});
    t.scale = top;
    std::vector<std::uint8_t> bytes(texels.size() * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const glm::vec4 c = glm::clamp(texels[i] / glm::vec4(top, top, top, 1.f), 0.f, 1.f);
        for (int k = 0; k < 4; ++k)
            bytes[i * 4 + std::size_t(k)] = std::uint8_t(std::lround(c[k] * 255.f));
    }
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 bytes.data());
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
