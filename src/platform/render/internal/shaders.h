// GLSL sources of the renderer's own programs (lit meshes, shadow depth, sky,
// particles, blob shadows). Renderer::Impl::build puts each variant's
// #defines after the #version line; the lit, sky, particle and blob fragment
// shaders also need kSceneAdjust among those defines for sceneAdjust(), and
// the sky's (and its silhouette table's) kSkyCommon after them.
#pragma once

namespace nr::shaders {

extern const char* const kLitVertex;
extern const char* const kSceneAdjust;
extern const char* const kLitFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyCommon;
extern const char* const kSkyFragment;
extern const char* const kSkyTableFragment;
extern const char* const kParticleVertex;
extern const char* const kParticleFragment;
extern const char* const kBlobVertex;
extern const char* const kBlobFragment;

}  // namespace nr::shaders
