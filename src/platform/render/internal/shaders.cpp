// The renderer's GLSL sources, kept apart from the C++ that builds them.
#include "platform/render/internal/shaders.h"

namespace nr::shaders {

// Lighting is worked out per vertex (ambient, sun, point lights), the texture,
// the sun's shadow and the fog per pixel: llvmpipe shades every pixel on the
// CPU, and per-pixel lighting cost more than the whole frame may. Fog follows
// the depth along the view (which interpolates exactly across a triangle, so
// a ground of a few huge triangles fogs right).
const char* const kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 12) in vec4 aColor;  // per vertex (white when the mesh has none)
#ifdef INSTANCED
// Many small shapes of one kind (small parts) in one call: each
// instance brings its pose, normal matrix, colour and emission.
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec3 iNormal0;
layout(location = 8) in vec3 iNormal1;
layout(location = 9) in vec3 iNormal2;
layout(location = 10) in vec4 iColor;
layout(location = 11) in float iEmission;
flat out vec4 vColor;
flat out float vEmission;
#else
uniform mat4 uModel;
uniform mat3 uNormalMat;
#endif
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec2 uUvScale;
uniform vec2 uUvOffset;
uniform int uTwoSided;
uniform vec3 uCameraPos;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbEquator;
uniform vec3 uAmbGround;
uniform int uPointCount;
uniform vec4 uPointPosRange[4];
uniform vec3 uPointColor[4];
uniform mat4 uView;
// Gloss: a highlight of the sun and the sky's colours reflected, stronger at
// grazing angles; worked out per vertex like the rest of the light.
uniform float uGloss;
uniform vec3 uSkyZenith;
uniform vec3 uSkyHorizon;
uniform vec3 uSkyGround;
// Only what the variant's fragments read is passed on: a software
// rasteriser sets up every one of these for every triangle.
#ifdef TEXTURED
out vec2 vUv;
#endif
out vec4 vVertexColor;
#ifdef GLOSSY
out vec3 vGlossSky;  // reflected sky, no shadow blocks it
out vec3 vGlossSun;  // the sun's highlight, shadowed
#endif
#ifdef SHADOWS
out vec3 vShadow;
out vec3 vAmbient;  // light no shadow blocks
out vec3 vSun;      // sunlight before the shadow
#else
out vec3 vLight;  // ambient and sun: nothing shadows them
#endif
out float vDepth;  // metres along the view
#ifdef SPOTS
out vec3 vWorld;
out vec3 vNormal;
#endif
void main() {
#ifdef INSTANCED
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    mat3 normalMat = mat3(iNormal0, iNormal1, iNormal2);
    vColor = iColor;
    vEmission = iEmission;
#else
    mat4 model = uModel;
    mat3 normalMat = uNormalMat;
#endif
    vec4 w = model * vec4(aPos, 1.0);
    vec3 n = normalize(normalMat * aNormal);
    vec3 toCam = uCameraPos - w.xyz;
    if (uTwoSided == 1 && dot(n, toCam) < 0.0) n = -n;
    vec3 ambient = n.y >= 0.0 ? mix(uAmbEquator, uAmbSky, n.y) : mix(uAmbEquator, uAmbGround, -n.y);
    for (int i = 0; i < uPointCount; ++i) {
        vec3 d = uPointPosRange[i].xyz - w.xyz;
        float r = length(d);
        float fall = clamp(1.0 - r / max(uPointPosRange[i].w, 1e-3), 0.0, 1.0);
        ambient += uPointColor[i] * max(dot(n, d / max(r, 1e-4)), 0.0) * fall * fall;
    }
    vec3 sun = uSunColor * max(dot(n, uSunDir), 0.0);
#ifdef SHADOWS
    vAmbient = ambient;
    vSun = sun;
#else
    vLight = ambient + sun;
#endif
#ifdef GLOSSY
    // Only the glossy variant works this out: a software rasteriser runs
    // both sides of a branch for every vertex.
    {
        vec3 v = normalize(toCam);
        vec3 r = reflect(-v, n);
        float fres = 0.06 + 0.94 * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 4.0);
        vec3 sky = r.y >= 0.0 ? mix(uSkyHorizon, uSkyZenith, sqrt(r.y)) : mix(uSkyHorizon, uSkyGround, sqrt(min(-r.y * 3.0, 1.0)));
        vGlossSky = sky * fres * uGloss * 0.7;
        vGlossSun = uSunColor * pow(max(dot(r, uSunDir), 0.0), 32.0) * uGloss * 0.8;
    }
#endif
    vDepth = -(uView * w).z;
#ifdef SPOTS
    vWorld = w.xyz;
    vNormal = n;
#endif
#ifdef TEXTURED
    vUv = aUv * uUvScale + uUvOffset;
#endif
    vVertexColor = aColor;
#ifdef SHADOWS
    vec4 l = uLightViewProj * w;
    vShadow = l.xyz / l.w * 0.5 + 0.5;
#endif
    gl_Position = uViewProj * w;
}
)";

// The boost colour filter applied by the scene's own shaders as they draw,
// for frames where it is the only filter (see frame()). It is an affine change
// of each pixel's colour (tint, brightness, contrast, saturation, blended in),
// so adjusted colours blended with GL's alpha blending give the adjusted
// blend: the picture the filter pass would make, without drawing the frame
// offscreen and reading it back. Put after the #version line with the
// variant's defines; without ADJUST it is the colour as it is.
const char* const kSceneAdjust = R"(
#ifdef ADJUST
uniform float uAdjBlend;
uniform vec3 uAdjTint;
uniform vec3 uAdjParams;  // brightness, contrast, saturation
vec3 sceneAdjust(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 a = c * uAdjTint * uAdjParams.x;
    a = (a - 0.5) * uAdjParams.y + 0.5;
    a = mix(vec3(dot(a, vec3(0.299, 0.587, 0.114))), a, uAdjParams.z);
    return mix(c, clamp(a, 0.0, 1.0), uAdjBlend);
}
#else
#define sceneAdjust(c) (c)
#endif
)";

const char* const kLitFragment = R"(#version 330 core
#ifdef TEXTURED
in vec2 vUv;
#endif
in vec4 vVertexColor;
#ifdef SHADOWS
in vec3 vShadow;
in vec3 vAmbient;
in vec3 vSun;
#else
in vec3 vLight;
#endif
#ifdef GLOSSY
in vec3 vGlossSky;
in vec3 vGlossSun;
#endif
in float vDepth;
out vec4 fragColor;
#ifdef INSTANCED
flat in vec4 vColor;
flat in float vEmission;
#define uColor vColor
#define uEmission vEmission
#else
uniform vec4 uColor;
uniform float uEmission;
#endif
uniform sampler2D uTex;
uniform float uTexScale;
uniform vec3 uFogColor;
uniform vec3 uFogParams;  // density, start, end
uniform vec3 uFogMode;    // on, linear, squared: 0 or 1 each
// 1 in the opaque pass drawn for the filters: alpha carries how much the
// pixel glows (its emission, faded by the fog), which the bloom reads; 0 in
// the blended pass, where alpha is the coverage.
uniform float uGlowInAlpha;
#ifdef SHADOWS
uniform sampler2DShadow uShadowMap;
#endif
#ifdef SPOTS
// Spot lights (headlights at night), per pixel: a cone is too sharp a shape
// for the vertices of a road. Only the night's frames build this variant.
in vec3 vWorld;
in vec3 vNormal;
uniform int uSpotCount;
uniform float uSpotReach;        // metres along the view beyond which no spot reaches
uniform vec4 uSpotPosRange[4];   // position, 1 / range (1/m)
uniform vec4 uSpotDirCos[4];     // direction, cosine of the cone's half angle
uniform vec4 uSpotColorSoft[4];  // colour times intensity, 1 / (cos inner - cos outer)
vec3 spotLight() {
    vec3 sum = vec3(0.0);
    // Past every spot's reach the loop does not run (most of a far city).
    int count = vDepth < uSpotReach ? uSpotCount : 0;
    for (int i = 0; i < count; ++i) {
        vec3 d = uSpotPosRange[i].xyz - vWorld;
        float r2 = max(dot(d, d), 1e-8);
        float inv = inversesqrt(r2);
        float cone = clamp((-dot(d, uSpotDirCos[i].xyz) * inv - uSpotDirCos[i].w) * uSpotColorSoft[i].w, 0.0, 1.0);
        float fall = clamp(1.0 - r2 * inv * uSpotPosRange[i].w, 0.0, 1.0);
        // A lamp a knee high meets the road at a grazing angle: the cosine
        // is steepened so the road ahead is lit as a driver sees it.
        float facing = clamp(dot(vNormal, d) * inv * 3.0, 0.0, 1.0);
        sum += uSpotColorSoft[i].rgb * (cone * cone * fall * fall * facing);
    }
    // Bright enough for the grazing road, without burning out a wall that
    // faces the lamps from close by.
    return sum / (1.0 + 0.25 * sum);
}
#endif
void main() {
#ifdef TEXTURED
    vec4 t = texture(uTex, vUv);
    vec4 base = uColor * vVertexColor * vec4(t.rgb * uTexScale, t.a);
#else
    vec4 base = uColor * vVertexColor;
#endif
    float sh = 1.0;
#ifdef SHADOWS
    // One linear-filtered compare: the sampler blends the 2x2 texels around.
    // Outside the map's box there is no shadow.
    vec3 inside = step(vec3(0.0), vShadow) * step(vShadow, vec3(1.0));
    float lit = texture(uShadowMap, vec3(vShadow.xy, vShadow.z - 0.0015));
    sh = mix(1.0, mix(0.35, 1.0, lit), inside.x * inside.y * inside.z);
#endif
#ifdef SHADOWS
    vec3 c = base.rgb * (vAmbient + vSun * sh);
#else
    vec3 c = base.rgb * vLight;
#endif
#ifdef GLOSSY
    c += vGlossSky + vGlossSun * sh;
#endif
#ifdef SPOTS
    c += base.rgb * spotLight();
#endif
    c = mix(c, base.rgb, uEmission);
    // Fog without branches: exponential (squared or not) or linear.
    float k = uFogParams.x * vDepth;
    float fe = exp(-mix(k, k * k, uFogMode.z));
    float fl = clamp((uFogParams.z - vDepth) / max(uFogParams.z - uFogParams.y, 1e-3), 0.0, 1.0);
    float fog = mix(1.0, mix(fe, fl, uFogMode.y), uFogMode.x);
    fragColor = vec4(sceneAdjust(mix(uFogColor, c, fog)), mix(base.a, uEmission * fog, uGlowInAlpha));
}
)";

const char* const kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
#ifdef INSTANCED
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
#define uModel mat4(iModel0, iModel1, iModel2, iModel3)
#else
uniform mat4 uModel;
#endif
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPos, 1.0)); }
)";

const char* const kDepthFragment = R"(#version 330 core
void main() {}
)";

// The sky at the far plane, drawn after the opaque meshes where they left
// the depth cleared, so a software rasteriser shades only the uncovered sky.
// The view ray runs from the near to the far plane; both ends move affinely
// across the screen, so it is worked out at the corners and interpolated.
const char* const kSkyVertex = R"(#version 330 core
uniform mat4 uInvViewProj;
out vec3 vRay;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vec2 ndc = p * 2.0 - 1.0;
    vec4 a = uInvViewProj * vec4(ndc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(ndc, 1.0, 1.0);
    vRay = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(ndc, 1.0, 1.0);
}
)";

// What the sky's programs share: the hash and noise, and the height of the
// far silhouette (SILHOUETTE 1..3) round the horizon. Put after the #version
// line with the variant's defines.
const char* const kSkyCommon = R"(
uniform float uSilHeight;
// A hash without sine: a software rasteriser pays dearly for sin per pixel.
float skyHash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float skyNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(skyHash(i), skyHash(i + vec2(1.0, 0.0)), f.x),
               mix(skyHash(i + vec2(0.0, 1.0)), skyHash(i + vec2(1.0, 1.0)), f.x), f.y);
}
#ifdef SILHOUETTE
// Far peaks, towers or flat-topped hills all round the horizon, seamless in
// the direction (noise over the unit circle, not the angle); ring is the
// direction in the ground plane, normalised. The style is the program's: a
// software rasteriser works out every side of a branch for every pixel, so
// a style chosen by a uniform would cost all three.
float silhouetteHeight(vec2 ring) {
#if SILHOUETTE == 1
    float n = skyNoise(ring * 5.0) * 0.65 + skyNoise(ring * 13.0 + 4.0) * 0.35;
    return uSilHeight * (0.15 + 0.85 * n * n * 1.4);
#elif SILHOUETTE == 2
    float az = atan(ring.y, ring.x) * 40.0;
    return uSilHeight * (0.2 + 0.8 * pow(skyHash(vec2(floor(az), 3.0)), 2.0)) * step(0.12, fract(az));
#else
    float n = skyNoise(ring * 6.0) * 0.7 + skyNoise(ring * 15.0 + 2.0) * 0.3;
    return uSilHeight * (0.2 + 0.8 * smoothstep(0.5, 0.58, n));
#endif
}
#endif
)";

// One program draws the sky in one of three ways:
// - worked out per pixel (gradient, sun, clouds, stars, fog, silhouette);
// - BAKE: the same into the sky's map, without the stars and the silhouette;
// - BAKED: from the map, the stars added per pixel and the silhouette's
//   height read from its table, so the stars and the skyline keep the
//   screen's sharpness however coarse the map's texels.
// The map is one square texture: the point (u, v) in -1..1 holds the
// direction (u, kSkyMapHorizon - |u| - |v|, v), so the zenith is at the
// centre, the horizon a diamond half way out and the corners look 47 degrees
// down (past where the sky below the horizon has turned the ground's
// colour). A software rasteriser samples a plain 2D texture more cheaply than
// a cube map, which picks a face for every pixel.
const char* const kSkyFragment = R"(#version 330 core
in vec3 vRay;
out vec4 fragColor;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uSunSize;
uniform float uStars;
uniform vec3 uFogColor;
uniform float uClouds;
uniform vec3 uCloudColor;
uniform vec3 uSilColor;
uniform vec3 uSilLights;
const float kSkyMapHorizon = 0.5;
#ifdef BAKE
uniform float uMapSize;  // texels along a side
#endif
#ifdef BAKED
uniform sampler2D uSkyMap;
uniform sampler2D uSilTable;
// The silhouette's height, from a table of four rows (the ground plane's
// directions nearest +x, -x, +z, -z), each across its quarter of the
// horizon by the minor coordinate over the major one (no angle worked out).
float silhouetteFromTable(vec3 d) {
    vec2 a = max(abs(d.xz), vec2(1e-6));
    bool alongX = a.x >= a.y;
    float t = alongX ? d.z / a.x : d.x / a.y;
    float row = alongX ? (d.x > 0.0 ? 0.5 : 1.5) : (d.z > 0.0 ? 2.5 : 3.5);
    return texture(uSilTable, vec2(t * 0.5 + 0.5, row * 0.25)).r;
}
#endif
// 1 where a star shines in direction d (a unit vector), else 0.
float skyStar(vec3 d) {
    vec3 cell = floor(d * 280.0);
    return step(0.9975, fract(sin(dot(cell, vec3(12.9898, 78.233, 37.719))) * 43758.5453));
}
// How much of the sky's own colour the horizon's fog leaves.
float skyFogKeep(float h) {
#ifdef FOG
    return 1.0 - (1.0 - smoothstep(0.0, 0.3, abs(h))) * 0.85;
#else
    return 1.0;
#endif
}
void main() {
#ifdef BAKE
    vec2 m = gl_FragCoord.xy / uMapSize * 2.0 - 1.0;
    vec3 d = normalize(vec3(m.x, kSkyMapHorizon - abs(m.x) - abs(m.y), m.y));
#else
    vec3 d = normalize(vRay);
#endif
    float h = d.y;
#ifdef BAKED
    // Straight down (never seen past the ground) the point runs off the
    // map's edge, where the sky is the ground's colour.
    vec2 m = d.xz * (kSkyMapHorizon / max(abs(d.x) + abs(d.z) + d.y, 1e-4));
    vec3 c = texture(uSkyMap, m * 0.5 + 0.5).rgb;
#ifdef STARS
    c += vec3(skyStar(d) * uStars * smoothstep(0.0, 0.25, h) * skyFogKeep(h));
#endif
#else
    vec3 c = h >= 0.0 ? mix(uHorizon, uZenith, pow(h, 0.55)) : mix(uHorizon, uGround, sqrt(min(-h * 4.0, 1.0)));
#ifdef SUN
    float sd = dot(d, uSunDir);
    c += uSunColor * (smoothstep(cos(uSunSize), cos(uSunSize * 0.6), sd) + 0.3 * pow(max(sd, 0.0), 24.0));
#endif
#ifdef CLOUDS
    // A flat layer seen from below: its coordinates squeeze towards the
    // horizon, where it thins out so the skyline stays clear.
    if (h > 0.02) {
        vec2 q = d.xz / (h + 0.12) * 1.6;
        float n = skyNoise(q) * 0.65 + skyNoise(q * 2.7 + 7.1) * 0.35;
        float cover = smoothstep(1.0 - uClouds, 1.15 - uClouds * 0.5, n) * smoothstep(0.02, 0.25, h);
        c = mix(c, uCloudColor * (0.85 + 0.15 * n), cover * 0.85);
    }
#endif
#if defined(STARS) && !defined(BAKE)
    c += vec3(skyStar(d) * uStars * smoothstep(0.0, 0.25, h));
#endif
#ifdef FOG
    c = mix(c, uFogColor, (1.0 - smoothstep(0.0, 0.3, abs(h))) * 0.85);
#endif
#ifdef BAKE
    fragColor = vec4(c, 1.0);
    return;
#endif
#endif
#ifdef SILHOUETTE
    // Only near the horizon: the rest of the sky skips it.
    if (h < uSilHeight) {
        vec2 ring = normalize(d.xz + vec2(1e-5));
#ifdef BAKED
        float hs = silhouetteFromTable(d);
#else
        float hs = silhouetteHeight(ring);
#endif
        if (h < hs) {
            float depth = clamp((hs - h) / max(uSilHeight, 1e-3), 0.0, 1.0);
            vec3 s = uSilColor * (1.0 - 0.15 * depth);
#if SILHOUETTE == 2
            // Lit windows in the towers.
            float az = atan(ring.y, ring.x) * 40.0;
            vec2 w = vec2(az * 9.0, h * 900.0);
            float lit = step(0.55, fract(w.x)) * step(0.5, fract(w.y)) * step(0.6, skyHash(floor(w)));
            s += uSilLights * lit * step(0.004, hs - h);
#endif
            c = s;
        }
    }
#endif
    fragColor = vec4(sceneAdjust(c), 1.0);
}
)";

// The silhouette's table for the baked sky (see silhouetteFromTable): one
// texel per column, four rows, the height in red.
const char* const kSkyTableFragment = R"(#version 330 core
out vec4 fragColor;
uniform float uTableWidth;
void main() {
    float t = gl_FragCoord.x / uTableWidth * 2.0 - 1.0;
    int row = int(gl_FragCoord.y);
    vec2 ring = row == 0 ? vec2(1.0, t) : row == 1 ? vec2(-1.0, t) : row == 2 ? vec2(t, 1.0) : vec2(t, -1.0);
    float hs = 0.0;
#ifdef SILHOUETTE
    hs = silhouetteHeight(normalize(ring + vec2(1e-5)));
#endif
    fragColor = vec4(hs, 0.0, 0.0, 1.0);
}
)";

const char* const kParticleVertex = R"(#version 330 core
layout(location = 0) in vec4 iPosSize;
layout(location = 1) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
    vCorner = c;
    vColor = iColor;
    vec3 w = iPosSize.xyz + (uCamRight * c.x + uCamUp * c.y) * iPosSize.w * 0.5;
    gl_Position = uViewProj * vec4(w, 1.0);
}
)";

const char* const kParticleFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float r = dot(vCorner, vCorner);
    if (r > 1.0) discard;
    float a = (1.0 - r) * (1.0 - r);
    fragColor = vec4(sceneAdjust(vColor.rgb), vColor.a * a);
}
)";

const char* const kBlobVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec2 vLocal;
void main() {
    vLocal = aPos.xz * 2.0;
    gl_Position = uViewProj * (uModel * vec4(aPos, 1.0));
}
)";

const char* const kBlobFragment = R"(#version 330 core
in vec2 vLocal;
out vec4 fragColor;
uniform float uDarkness;
void main() {
    float r = length(vLocal);
    float a = uDarkness * (1.0 - smoothstep(0.45, 1.0, r));
    if (a <= 0.0) discard;
    fragColor = vec4(sceneAdjust(vec3(0.0)), a);
}
)";

}  // namespace nr::shaders
