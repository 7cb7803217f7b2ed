// The fonts the interface draws with: DejaVu Sans in four faces (regular,
// bold, oblique, bold oblique), baked at the pixel sizes the screen asks for.
// Asking for a size that is not baked yet gives the nearest baked one for now
// and bakes the exact one at the next rebuild, which the renderer runs
// between frames, so text stays sharp at any window size. A rebuild keeps
// only the sizes asked for since the previous one, so resizing the window
// does not pile up fonts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace nr {

class FontCache {
  public:
    static constexpr int kMaxFonts = 48;  // beyond this, sizes share the nearest font
    static constexpr int kMaxPixels = 128;

    // Reads the font files from fontDir. The regular face is required; a
    // missing other face falls back to it.
    bool load(const std::string& fontDir);
    const std::string& error() const { return error_; }

    // The pixel size a font is baked at for a wanted size.
    static int bakedSize(float px);

    // The best font now for px screen pixels in the face; null before the
    // first rebuild. Draw with it at px: the glyphs scale the small rest.
    ImFont* font(float px, bool bold, bool italic = false);
    bool hasWishes() const { return !wished_.empty(); }
    std::size_t fontCount() const { return baked_.size(); }

    // Bakes the fonts asked for since the last rebuild into the atlas (on the
    // CPU; the caller uploads the texture). Earlier ImFont pointers are
    // invalid after.
    bool rebuild(ImFontAtlas& atlas);

  private:
    using Key = std::pair<int, int>;  // face, pixels
    int faceFor(bool bold, bool italic) const;

    std::vector<char> data_[4];
    std::map<Key, ImFont*> baked_;
    std::set<Key> wished_;
    std::set<Key> used_;
    std::string error_;
};

}  // namespace nr
