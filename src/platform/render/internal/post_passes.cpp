/*
 * Applies the camera's screen effects to a rendered scene. gatherFilters() folds the effect
 * components of the camera's object into one FilterSettings, and PostPasses::run() turns those
 * into a set of feature bits, makes a small blurred bloom picture if wanted, and draws one
 * fullscreen triangle with the composite shader compiled for exactly those bits. Variants are
 * built on first use and kept in composites_ until release(). run() writes to the framebuffer
 * bound when it is called, so the caller binds the destination first.
 */
#include "platform/render/internal/post_passes.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "platform/core/log.h"
#include "platform/services/camera.h"
#include "platform/services/screen_filters.h"

namespace nr::gl {

// One triangle from gl_VertexID alone, without a vertex buffer: ids 0, 1, 2 give vUv (0,0), (2,0),
// (0,2), so clip corners (-1,-1), (3,-1), (-1,3). The part on screen has vUv from 0 to 1, and
// there is no diagonal seam as with two triangles.
const char* const kFullscreenVertex = R"(#version 330 core
out vec2 vUv;
out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    vNdc = p * 2.0 - 1.0;
    gl_Position = vec4(vNdc, 0.0, 1.0);
}
)";

namespace {

// Each effect is compiled in only when on (see Program::build with defines).
const char* const kCompositeFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uScene;
uniform sampler2D uBloomTex;
uniform vec2 uShake;
uniform vec2 uOrigin;     // the viewport's corner in window pixels
uniform float uAspect;
uniform float uAdjBlend;
uniform vec3 uAdjTint;
uniform vec3 uAdjParams;  // brightness, contrast, saturation
uniform float uGray;
uniform vec3 uGlass;      // large, small, pattern
uniform vec3 uPost;       // bloom, vignette, grading
uniform vec3 uShimmer;    // strength, horizon (0 bottom .. 1 top), seconds

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

#ifdef GLASS
float hash(float n) { return fract(sin(n) * 43758.5453123); }

// Cracks spreading from an impact point: rays with a few rings between them.
// Returns how much crack covers p; o gets the refraction near the lines.
float cracks(vec2 p, float amount, float seed, float rays, float spread, out vec2 o) {
    o = vec2(0.0);
    vec2 c = (vec2(hash(seed * 1.7 + 0.3), hash(seed * 3.1 + 0.9)) - 0.5) * vec2(0.7 * uAspect, 0.5);
    vec2 d = p - c;
    float r = length(d);
    float a = atan(d.y, d.x);
    float sector = floor((a / 6.2831853 + 0.5) * rays);
    float jitter = (hash(sector + seed * 13.0) - 0.5) * 0.6;
    float rayAngle = ((sector + 0.5 + jitter) / rays - 0.5) * 6.2831853;
    float da = abs(sin(a - rayAngle)) * r;
    float reach = spread * (0.3 + 1.4 * amount * hash(sector * 7.0 + seed));
    float shown = step(hash(sector * 11.0 + seed), 0.25 + amount);
    float width = 0.0012 + 0.0025 * amount;
    float ray = (1.0 - smoothstep(width * 0.5, width, da)) * step(r, reach) * shown * step(0.01, r);
    float ringStep = 0.08 * spread;
    float ringIndex = floor(r / ringStep);
    float ringR = (ringIndex + 0.5) * ringStep + (hash(ringIndex + sector * 3.0 + seed) - 0.5) * ringStep * 0.4;
    float ring = (1.0 - smoothstep(width * 0.4, width, abs(r - ringR))) * step(r, reach * 0.75) *
                 step(hash(ringIndex * 5.0 + sector + seed), amount * 0.8);
    float k = max(ray, ring);
    o = (d / max(r, 1e-4)) * k * 0.006 * amount;
    return k * smoothstep(0.0, 0.15, amount) * step(0.0001, amount);
}
#endif

void main() {
    vec2 uv = vUv + uShake;
#ifdef GLASS
    vec2 p = (uv - 0.5) * vec2(uAspect, 1.0);
    vec2 o1, o2;
    float large = cracks(p, uGlass.x, uGlass.z, 16.0, 1.0, o1);
    float small = cracks(p, uGlass.y, uGlass.z + 17.0, 40.0, 0.45, o2);
    uv = clamp(uv + o1 + o2, vec2(0.0005), vec2(0.9995));
#endif
#ifdef SHIMMER
    // Heat haze: the ground just below the horizon wavers sideways, most
    // right under it and fading out towards the bottom of the picture; the
    // sky and the lower half of the road are left alone.
    float below = uShimmer.y - vUv.y;
    float haze = uShimmer.x * smoothstep(0.0, 0.012, below) * (1.0 - smoothstep(0.0, 0.2, below));
    if (haze > 0.002) {
        float t = uShimmer.z;
        float wave = sin(vUv.y * 340.0 + t * 7.3 + sin(vUv.x * 23.0 + t * 1.7) * 2.0) +
                     0.5 * sin(vUv.y * 910.0 - t * 11.0 + vUv.x * 61.0);
        uv += vec2(wave * 0.0011, wave * 0.0003) * haze;
    }
#endif
#if defined(GLASS) || defined(MOVED) || defined(SHIMMER)
    vec3 c = texture(uScene, uv).rgb;
#else
    // Drawn at the window's size and not moved: a plain fetch, no filtering.
    vec3 c = texelFetch(uScene, ivec2(gl_FragCoord.xy - uOrigin), 0).rgb;
#endif
#ifdef BLOOM
    c += texture(uBloomTex, uv).rgb * uPost.x;
#endif
#ifdef GRADING
    vec3 g = c * c * (3.0 - 2.0 * clamp(c, 0.0, 1.0)) * vec3(1.04, 1.0, 0.95);
    g = mix(vec3(luma(g)), g, 1.12);
    c = mix(c, g, clamp(uPost.z, 0.0, 1.0) * 0.6);
#endif
    c = clamp(c, 0.0, 1.0);
#ifdef ADJUST
    vec3 a = c * uAdjTint * uAdjParams.x;
    a = (a - 0.5) * uAdjParams.y + 0.5;
    a = mix(vec3(luma(a)), a, uAdjParams.z);
    a = clamp(a, 0.0, 1.0);
    c = mix(c, a, clamp(uAdjBlend, 0.0, 1.0));
#endif
#ifdef GLASS
    float crack = max(large, small * 0.7);
    c = mix(c, vec3(0.88, 0.92, 0.96), crack * 0.75);
    c *= 1.0 - 0.2 * uGlass.x * exp(-length(p) * 3.0);
#endif
#ifdef GRAY
    c = mix(c, vec3(luma(c)), clamp(uGray, 0.0, 1.0));
#endif
#ifdef VIGNETTE
    float r = length(vUv - 0.5) * 1.41421;
    c *= 1.0 - clamp(uPost.y, 0.0, 1.0) * 0.5 * smoothstep(0.45, 1.0, r);
#endif
    fragColor = vec4(c, 1.0);
}
)";

// The bright parts at an eighth of the size: sixteen filtered taps cover the
// 8x8 pixels behind each texel.
const char* const kBrightFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uTexel;  // one source pixel
void main() {
    vec4 s = vec4(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            s += texture(uSource, vUv + uTexel * vec2(float(i) * 2.0 - 3.0, float(j) * 2.0 - 3.0));
    s *= 1.0 / 16.0;
    vec3 c = s.rgb;
    // What glows (lamps, neon, lit windows, sparks: the scene's alpha) blooms
    // by its brightest channel, so a saturated sign glows in its colour; a
    // lit surface only by its luminance, so sunlit red paint or an orange
    // container does not shine like a lamp while the sun and white glare do.
    float l = mix(dot(c, vec3(0.299, 0.587, 0.114)), max(c.r, max(c.g, c.b)), clamp(s.a, 0.0, 1.0));
    fragColor = vec4(c * clamp((l - 0.8) / 0.2, 0.0, 1.0), 1.0);
}
)";

// A soft blur in one pass: nine filtered taps, each the mean of four texels.
const char* const kBlurFragment = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uStep;  // one texel
void main() {
    vec3 c = vec3(0.0);
    float w = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float k = (i == 0 ? 2.0 : 1.0) * (j == 0 ? 2.0 : 1.0);
            c += texture(uSource, vUv + uStep * vec2(float(i), float(j)) * 1.5).rgb * k;
            w += k;
        }
    fragColor = vec4(c / w, 1.0);
}
)";

// Brings spellings of an effect name together: "Color Grading", "color_grading" and "ColorGrading"
// all become "colorgrading".
std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char ch) { return ch == ' ' || ch == '_' || ch == '-'; }),
            s.end());
    return s;
}

}  // namespace

// Tests the amounts alone; tint, contrast, glass pattern or shimmer horizon change nothing while
// their amount is 0. A new effect has to be added here, or it counts as absent, in onlyAdjust() as
// well.
bool FilterSettings::any() const {
    return shakeUv != glm::vec2(0.f) || adjustBlend > 0.f || grayBlend > 0.f || glassLarge > 0.f ||
           glassSmall > 0.f || bloom > 0.f || vignette > 0.f || grading > 0.f || shimmer > 0.f;
}

// Clears the adjustment in a copy and asks whether anything else remains. True means that the
// settings ask for a plain colour change, with no shake, blur or position-dependent effect, which
// is what adjusted() computes for a single colour.
bool FilterSettings::onlyAdjust() const {
    FilterSettings without = *this;
    without.adjustBlend = 0.f;
    return adjustBlend > 0.f && !without.any();
}

glm::vec3 FilterSettings::adjusted(glm::vec3 c) const {
    // As the filter pass: the picture is clamped before it is adjusted.
    return adjustColor(glm::clamp(c, 0.f, 1.f), adjustTint, adjustBrightness, adjustContrast,
                       adjustSaturation, adjustBlend);
}

// How several components of one kind combine differs: shakes add up, the last active colour
// adjustment replaces earlier ones, and the rest keep the strongest amount. Disabled components
// are skipped. The shimmer fields are not filled here and keep their defaults.
FilterSettings gatherFilters(const Camera& camera, double t, float aspect) {
    FilterSettings f;
    const Object& o = camera.object();
    for (const EarthquakeShake* s : o.allComponents<EarthquakeShake>())
        if (s->enabled()) {
            const glm::vec2 off = s->offset(t);
            // uv spans the width and the height with the same 0 to 1, so x is divided by the
            // aspect to move equally far on screen: at 16:9 an offset of 0.02 becomes 0.01125 in u
            // and stays 0.02 in v.
            f.shakeUv += glm::vec2(off.x / std::max(aspect, 1e-3f), off.y);
        }
    for (const ColorAdjustFilter* a : o.allComponents<ColorAdjustFilter>())
        if (a->enabled() && a->blend > 0.f) {
            // Blend, tint and the other values are taken together from one component, so two
            // adjustments are not mixed into a look that neither describes.
            f.adjustBlend = std::clamp(a->blend, 0.f, 1.f);
            f.adjustTint = a->tint;
            f.adjustBrightness = a->brightness;
            f.adjustContrast = a->contrast;
            f.adjustSaturation = a->saturation;
        }
    for (const GrayscaleFilter* g : o.allComponents<GrayscaleFilter>())
        if (g->enabled()) f.grayBlend = std::max(f.grayBlend, std::clamp(g->blend, 0.f, 1.f));
    for (const BrokenGlassFilter* b : o.allComponents<BrokenGlassFilter>())
        if (b->enabled()) {
            f.glassLarge = std::max(f.glassLarge, b->largeCrackAmount());
            f.glassSmall = std::max(f.glassSmall, b->smallCrackAmount());
            // Folds the pattern into 1 to 997, for example 1000 into 4, which a float holds
            // exactly and which keeps the seed of the shader's sine-based hash small.
            f.glassPattern = float(b->pattern % 997u) + 1.f;
        }
    // Kept for the life of the program, because this function runs repeatedly and would otherwise
    // log the same name again and again. Names are stored as written, so two spellings of an
    // unknown effect are reported separately.
    static std::set<std::string> warned;
    for (const PostProcessingEffect* p : o.allComponents<PostProcessingEffect>()) {
        if (!p->enabled()) continue;
        // Values above 1 make a difference for bloom alone: the shader clamps vignette and grading
        // to 1.
        const float k = std::clamp(p->intensity, 0.f, 4.f);
        const std::string n = lower(p->name);
        if (n == "bloom")
            f.bloom = std::max(f.bloom, k);
        else if (n == "vignette")
            f.vignette = std::max(f.vignette, k);
        else if (n == "colorgrading")
            f.grading = std::max(f.grading, k);
        else if (warned.insert(p->name).second)
            logWarn("renderer: no post-processing effect is called \"" + p->name +
                    "\"; it is left out");
    }
    return f;
}

namespace {

// The bits form the key of composites_ and select the #defines. A new feature needs its own bit, a
// larger kAll, an entry in defines() and a test in run() that sets it.
enum Feature : unsigned {
    kGlass = 1,
    kBloom = 2,
    kGrading = 4,
    kAdjust = 8,
    kGray = 16,
    kVignette = 32,
    kMoved = 64,  // shaken, or drawn at another size than shown: sample filtered
    kShimmer = 128,
    kAll = 255
};

// Gives one line per set bit: kBloom | kMoved, 66, yields "#define BLOOM 1" and "#define MOVED 1".
// The names must match the #ifdefs in the composite shader.
std::string defines(unsigned features) {
    std::string d;
    const std::pair<unsigned, const char*> names[] = {
        {kGlass, "GLASS"}, {kBloom, "BLOOM"},       {kGrading, "GRADING"}, {kAdjust, "ADJUST"},
        {kGray, "GRAY"},   {kVignette, "VIGNETTE"}, {kMoved, "MOVED"},     {kShimmer, "SHIMMER"}};
    for (const auto& [bit, name] : names)
        if (features & bit) d += std::string("#define ") + name + " 1\n";
    return d;
}

}  // namespace

// Returns the variant for these bits, or null if it does not build. The map keeps ownership, so
// the pointer holds until release().
Program* PostPasses::composite(unsigned features) {
    auto it = composites_.find(features);
    if (it != composites_.end()) return it->second.get();
    auto p = std::make_unique<Program>();
    std::string why;
    if (!p->build("filters", kFullscreenVertex, kCompositeFragment, defines(features), &why)) {
        logError("renderer: " + why);
        p.reset();
    }
    // A failure is stored too, as a null entry, so a broken variant is logged once and not
    // compiled again on each frame.
    return composites_.emplace(features, std::move(p)).first->second.get();
}

bool PostPasses::build(std::string* error) {
    // Every effect at once must build; the others are made when first used.
    Program all;
    if (!all.build("filters", kFullscreenVertex, kCompositeFragment, defines(kAll), error))
        return false;
    // This program was needed for the check alone; run() gets its variants from composite().
    all.release();
    return bright_.build("bloom bright pass", kFullscreenVertex, kBrightFragment, error) &&
           blur_.build("bloom blur", kFullscreenVertex, kBlurFragment, error);
}

void PostPasses::release(bool contextAlive) {
    if (contextAlive) {
        // Entries whose build failed are null and have nothing to free.
        for (auto& kv : composites_)
            if (kv.second) kv.second->release();
        bright_.release();
        blur_.release();
        bloomA_.release();
        bloomB_.release();
    } else {
        for (auto& kv : composites_)
            if (kv.second) kv.second->forget();
        bright_.forget();
        blur_.forget();
        bloomA_.forget();
        bloomB_.forget();
    }
    // Emptying the map also drops the remembered failures, so those variants are tried again on
    // their next use.
    composites_.clear();
}

void PostPasses::run(const Target& scene, glm::ivec4 viewport, const FilterSettings& f,
                     GLuint emptyVao) {
    GLint outFbo = 0;
    // Must be read before the bloom passes bind their own targets, or the final picture would go
    // into one of those.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &outFbo);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // The core profile refuses to draw without a vertex array bound, even though the shaders read
    // no attributes.
    glBindVertexArray(emptyVao);

    const bool bloom = f.bloom > 0.f;
    if (bloom) {
        // Bright parts at an eighth of the size, blurred there: a wide glow
        // in two small passes (each pass is a wait on a software rasteriser).
        const glm::ivec2 eighth = glm::max(scene.size / 8, glm::ivec2(1));
        // A 1920 by 1080 scene gives 240 by 135. A side shorter than 8 pixels would divide to 0
        // and is held at 1.
        bloomA_.ensure(eighth, true, false);
        bloomB_.ensure(eighth, true, false);
        glActiveTexture(GL_TEXTURE0);
        bloomA_.bind();
        bright_.use();
        bright_.set("uSource", 0);
        // One pixel of the full-size scene, not of the small target: the shader's taps sit 1 and 3
        // of these to either side, between pixels, where linear filtering averages four at once.
        bright_.set("uTexel", glm::vec2(1.f) / glm::vec2(scene.size));
        glBindTexture(GL_TEXTURE_2D, scene.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        bloomB_.bind();
        blur_.use();
        blur_.set("uSource", 0);
        // Here the step is a texel of the small picture. The nine taps reach 1.5 texels out with
        // weights 4 in the middle, 2 at the sides and 1 at the corners, 16 in total.
        blur_.set("uStep", glm::vec2(1.f) / glm::vec2(eighth));
        glBindTexture(GL_TEXTURE_2D, bloomA_.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outFbo));
    // The bloom passes drew at their own size, so the destination's viewport is set again along
    // with its framebuffer.
    glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
    unsigned features = 0;
    if (f.glassLarge > 0.f || f.glassSmall > 0.f) features |= kGlass;
    if (bloom) features |= kBloom;
    if (f.grading > 0.f) features |= kGrading;
    if (f.adjustBlend > 0.f) features |= kAdjust;
    if (f.grayBlend > 0.f) features |= kGray;
    if (f.vignette > 0.f) features |= kVignette;
    if (f.shimmer > 0.f) features |= kShimmer;
    // Without shake and at equal size, scene pixels match window pixels one to one and the shader
    // fetches texels directly, with uOrigin subtracted: in a viewport starting at x = 960, the
    // fragment at 960.5 reads column 0. Otherwise the variant has to sample by uv.
    if (f.shakeUv != glm::vec2(0.f) || scene.size != glm::ivec2(viewport.z, viewport.w))
        features |= kMoved;
    Program* c = composite(features);
    // With no program for these features nothing is drawn, and the destination keeps its contents.
    if (!c) return;
    c->use();
    c->set("uScene", 0);
    c->set("uBloomTex", 1);
    c->set("uShake", f.shakeUv);
    c->set("uOrigin", glm::vec2(viewport.x, viewport.y));
    // The shader widens x by this so that glass cracks keep their shape. The floor of 1 avoids
    // dividing by an empty viewport's height.
    c->set("uAspect", float(viewport.z) / float(std::max(viewport.w, 1)));
    c->set("uAdjBlend", f.adjustBlend);
    c->set("uAdjTint", f.adjustTint);
    c->set("uAdjParams", glm::vec3(f.adjustBrightness, f.adjustContrast, f.adjustSaturation));
    c->set("uGray", f.grayBlend);
    c->set("uGlass", glm::vec3(f.glassLarge, f.glassSmall, f.glassPattern));
    // Intensity 1 adds 60% of the blurred bright parts to the scene, intensity 2 adds 120%.
    c->set("uPost", glm::vec3(bloom ? f.bloom * 0.6f : 0.f, f.vignette, f.grading));
    if (f.shimmer > 0.f) c->set("uShimmer", glm::vec3(f.shimmer, f.shimmerHorizon, f.shimmerTime));
    glActiveTexture(GL_TEXTURE1);
    // Without bloom the shader variant does not read unit 1; the scene merely takes the place of a
    // bloom picture that was not made this time.
    glBindTexture(GL_TEXTURE_2D, bloom ? bloomB_.color : scene.color);
    // Unit 0 comes second so that it is the active one afterwards.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene.color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace nr::gl
