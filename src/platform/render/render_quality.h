// What each graphics quality level (QualitySettings, 0 lowest .. 3 highest)
// costs and buys. The menu's "quality 1..4" is level 0..3.
#pragma once

namespace nr {

enum class ShadowMode {
    None,  // no shadows
    Blob,  // a soft dark patch under each car
    Map,   // a shadow map from the sun around the camera
};

struct QualityProfile {
    float resolutionScale = 1.f;  // share of the window's pixels the 3D view is drawn at, 0.25..1
    ShadowMode shadows = ShadowMode::Map;
    int shadowMapSize = 1024;       // texels a side, with ShadowMode::Map
    float particleShare = 1.f;      // share of each particle system's emission drawn, 0..1
    float viewDistanceShare = 1.f;  // share of the camera's far clip drawn, 0..1
    int spotLights = 4;             // spot lights drawn (the nearest to the camera), 0..4
    bool heatShimmer = true;        // the heat haze over hot ground (RenderSettings::heatShimmer)
};

// The profile of a level; levels outside 0..3 are clamped.
QualityProfile qualityProfile(int level);

}  // namespace nr
