// Textures made by code, by the names materials give (Material::texture):
//   asphalt       road surface: grain, wheel wear, solid edge lines and a
//                 dashed centre line (u across the road, v along it)
//   grain         neutral noise around one, for surfaces coloured per vertex
//   sand, snow    ripples; drifts with sparkles
//   windows       a facade of 4 x 4 bays (u across 16 m, v up four 3.5 m
//                 storeys): glass panes in frames; windows_lit: dark walls,
//                 about half the panes lit (draw it with "_Emission")
//   concrete, tyres, guardrail, snowwall
//                 wall faces, u along the wall, v up
//   water         swells and chop, to be scrolled
//   checker       black and white squares
//   boost_arrows  glowing chevrons pointing along +u between two rails, see-
//                 through between them (alpha); drawn unlit, for the
//                 scrolling boost pads
//   barrier       red and white bands along u
//   flame         a hot core fading out; drawn unlit
//   neon          a bright band; drawn unlit
// Any other name (or none) is plain white. Texel values may go above one, so a
// marking stays bright on a dark material colour (the road's paint lines);
// they are kept in 8 bits a channel, scaled into range (cheaper to sample on
// a software rasteriser than half floats).
#pragma once

#include <epoxy/gl.h>

#include <glm/glm.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nr::gl {

struct Texture {
    GLuint id = 0;
    bool emissive = false;  // drawn without lighting
    float scale =
        1.f;  // texels are stored divided by this (8 bits a channel), the shader multiplies back
};

// The texels of a named texture, row by row, and its size; false for names
// that have no picture (plain white).
bool proceduralTexture(const std::string& name, std::vector<glm::vec4>& texels, glm::ivec2& size,
                       bool& emissive);

class TextureLibrary {
  public:
    TextureLibrary() = default;
    ~TextureLibrary();
    TextureLibrary(const TextureLibrary&) = delete;
    TextureLibrary& operator=(const TextureLibrary&) = delete;

    // Anisotropic filtering, for hardware renderers only.
    void setAnisotropic(bool on) { anisotropic_ = on; }
    const Texture& get(const std::string& name);
    const Texture& white();
    void release(bool contextAlive = true);

  private:
    Texture upload(const std::vector<glm::vec4>& texels, glm::ivec2 size, bool emissive) const;
    bool anisotropic_ = false;
    std::map<std::string, Texture, std::less<>> textures_;
    Texture white_;
};

}  // namespace nr::gl
