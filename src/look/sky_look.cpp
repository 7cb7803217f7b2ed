// The skies: colours, sun, clouds, stars and the fog that matches them, for
// each world at each time of day, and the component that keeps them on.
#include <algorithm>
#include <cmath>

#include "look/world_look.h"
#include "platform/core/time.h"

namespace nitro::look {

namespace {

glm::vec3 c3(float r, float g, float b) {
    return {r, g, b};
}
glm::vec4 c4(glm::vec3 c) {
    return glm::vec4(c, 1.f);
}

// What the hour alone decides; skyLook adds the world's tint on top. sunSize is in radians, as it
// goes unchanged into sunSizeRad.
struct Base {
    glm::vec3 zenith, horizon, sun;
    float elevationDeg, sunSize, stars;
};

Base timeOfDay(DayTime t) {
    switch (t) {
        case DayTime::Morning:
            return {c3(0.3f, 0.55f, 0.9f),
                    c3(0.85f, 0.9f, 0.98f),
                    c3(1.f, 0.95f, 0.88f),
                    24.f,
                    0.035f,
                    0.f};
        case DayTime::Day:
            return {c3(0.22f, 0.45f, 0.85f),
                    c3(0.72f, 0.83f, 0.95f),
                    c3(1.f, 0.96f, 0.88f),
                    55.f,
                    0.03f,
                    0.f};
        case DayTime::Afternoon:
            return {c3(0.25f, 0.47f, 0.82f),
                    c3(0.86f, 0.84f, 0.8f),
                    c3(1.f, 0.88f, 0.7f),
                    30.f,
                    0.035f,
                    0.f};
        case DayTime::Sunset:
            return {c3(0.14f, 0.2f, 0.45f),
                    c3(1.f, 0.6f, 0.36f),
                    c3(1.f, 0.66f, 0.4f),
                    13.f,
                    0.06f,
                    0.f};
        // The sun's slot holds the night's light: bluish, 35 degrees up, and cut to 0.35 of its
        // strength in skyLook.
        case DayTime::Night:
            return {c3(0.01f, 0.012f, 0.04f),
                    c3(0.12f, 0.07f, 0.2f),
                    c3(0.55f, 0.6f, 0.8f),
                    35.f,
                    0.02f,
                    0.9f};
    }
    // Reached only by a value that no case names. The call goes one level deep, since Day has its
    // own case.
    return timeOfDay(DayTime::Day);
}

}  // namespace

// The order matters: the world switch tints p first, then fog and ambient are mixed from the
// tinted p. A tint added after them would leave the fog a different colour from the horizon it
// should melt into.
SkyLook skyLook(World w, DayTime t, float sunHeadingDeg, float clouds) {
    const Base b = timeOfDay(t);
    SkyLook s;
    nr::SkyParameters& p = s.sky;
    p.zenith = b.zenith;
    p.horizon = b.horizon;
    p.sunColor = b.sun;
    p.sunSizeRad = b.sunSize;
    p.stars = b.stars;
    p.clouds = clouds;
    p.cloudColor = t == DayTime::Night    ? c3(0.1f, 0.08f, 0.16f)
                   : t == DayTime::Sunset ? c3(1.f, 0.72f, 0.6f)
                                          : c3(1.f, 1.f, 1.f);
    // Each world tints its sky towards its palette and draws its own horizon.
    switch (w) {
        case World::City:
            p.silhouette = 2;
            p.silhouetteColor = glm::mix(b.horizon, c3(0.45f, 0.5f, 0.6f), 0.55f);
            p.silhouetteHeight = 0.05f;
            p.ground = c3(0.4f, 0.48f, 0.34f);
            break;
        case World::Desert:
            // The tint goes into p.horizon, while the silhouette below mixes from the untinted
            // b.horizon. By day (0.72, 0.83, 0.95) becomes about (0.83, 0.76, 0.77).
            p.horizon = glm::mix(p.horizon, c3(1.f, 0.66f, 0.5f), 0.4f);
            p.silhouette = 3;
            p.silhouetteColor = glm::mix(b.horizon, c3(0.6f, 0.3f, 0.25f), 0.6f);
            p.silhouetteHeight = 0.045f;
            p.ground = c3(0.86f, 0.6f, 0.4f);
            // Hot sand shimmers by day, less once the sun is low, not at night.
            s.heatShimmer = t == DayTime::Night                               ? 0.f
                            : (t == DayTime::Sunset || t == DayTime::Morning) ? 0.7f
                                                                              : 1.f;
            break;
        case World::Tokyo:
            p.silhouette = 2;
            p.silhouetteColor = c3(0.05f, 0.05f, 0.1f);
            p.silhouetteHeight = 0.09f;
            p.silhouetteLights = c3(1.f, 0.75f, 0.45f);
            p.horizon = glm::mix(p.horizon, c3(0.35f, 0.1f, 0.35f), 0.4f);  // the city's glow
            p.ground = c3(0.1f, 0.1f, 0.14f);
            break;
        case World::Winter:
            p.silhouette = 1;
            p.silhouetteColor = glm::mix(b.horizon, c3(0.55f, 0.62f, 0.72f), 0.6f);
            p.silhouetteHeight = 0.12f;
            p.ground = c3(0.92f, 0.94f, 0.98f);
            break;
    }
    // Has to follow the switch, as it replaces the colour mixed there. Tokyo's own is already dark
    // at every hour.
    if (t == DayTime::Night && w != World::Tokyo) p.silhouetteColor = c3(0.04f, 0.04f, 0.08f);

    // Heading 0 puts the sun towards +z and 90 towards +x; y is its height. Day's 55 degrees at
    // heading 90 gives about (0.57, 0.82, 0).
    const float el = glm::radians(b.elevationDeg), hd = glm::radians(sunHeadingDeg);
    s.sunDirection = glm::normalize(
        glm::vec3(std::sin(hd) * std::cos(el), std::sin(el), std::cos(hd) * std::cos(el)));
    const float sunStrength = t == DayTime::Night ? 0.35f : t == DayTime::Sunset ? 0.9f : 1.f;
    s.sunColor = c4(b.sun * sunStrength);
    // Fog takes the horizon's colour so far things melt into the sky.
    s.fogColor = c4(glm::mix(p.horizon, p.zenith, 0.15f));
    // Night is tested first, so a winter night gets 0.0032, not winter's 0.0028.
    s.fogDensity = t == DayTime::Night ? 0.0032f : w == World::Winter ? 0.0028f : 0.0022f;
    s.ambientSky = c4(glm::mix(p.zenith, c3(1.f, 1.f, 1.f), t == DayTime::Night ? 0.15f : 0.45f) *
                      (t == DayTime::Night ? 0.55f : 0.8f));
    s.ambientEquator = c4(p.horizon * (t == DayTime::Night ? 0.45f : 0.6f));
    s.ambientGround = c4(p.ground * 0.35f);
    // The maximum is taken per channel. The night zenith gives only about 0.09 red, so 0.34 wins;
    // in all four worlds these floors exceed the computed sky and equator, and small changes to
    // the night's colours do not reach either.
    if (t == DayTime::Night) {
        // Night in a lit world: the ambient is the city's glow, not black.
        s.ambientSky = glm::max(s.ambientSky, glm::vec4(0.34f, 0.3f, 0.5f, 1.f));
        s.ambientEquator = glm::max(s.ambientEquator, glm::vec4(0.32f, 0.22f, 0.36f, 1.f));
    }
    // With the sunset zenith only red is lifted, from about 0.42 to 0.5; green and blue already
    // lie above their floors.
    if (t == DayTime::Sunset)
        s.ambientSky = glm::max(s.ambientSky, glm::vec4(0.5f, 0.42f, 0.45f, 1.f));
    return s;
}

// Copies the sky, fog, ambient and shimmer into the engine's settings, and does nothing without
// them. The sun's direction and colour are not passed on here.
void WorldSky::apply() {
    nr::RenderSettings* rs = engine().system<nr::RenderSettings>();
    if (!rs) return;
    // A skybox that is already named keeps its name.
    if (rs->skybox.empty()) rs->skybox = "parameters";
    rs->useSkyParameters = true;
    rs->skyParameters = look.sky;
    rs->fogColor = look.fogColor;
    rs->fogDensity = look.fogDensity;
    rs->ambientSkyColor = look.ambientSky;
    rs->ambientEquatorColor = look.ambientEquator;
    rs->ambientGroundColor = look.ambientGround;
    rs->heatShimmer = look.heatShimmer;
}

// Only the shimmer is taken back; the sky, fog and ambient that apply() wrote stay.
void WorldSky::onDisable() {
    if (nr::RenderSettings* rs = engine().system<nr::RenderSettings>()) rs->heatShimmer = 0.f;
}

void TextureScroll::update() {
    nr::MeshRenderer* mr = component<nr::MeshRenderer>();
    if (!mr || !mr->material()) return;
    glm::vec2& off = mr->material()->textureOffset;
    // Unscaled time keeps the texture moving at the same pace when game time is slowed or stopped.
    off += perSecond * engine().time().unscaledDeltaTime();
    // Wrapping into 0..1 keeps the offset from growing until float steps show. It also holds for
    // negative speeds: -0.25 becomes 0.75.
    off = glm::fract(off);
}

}  // namespace nitro::look
