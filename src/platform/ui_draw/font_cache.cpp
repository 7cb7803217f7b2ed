#include "internal/font_cache.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace nr {

namespace {

const char* const kFaceFiles[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                   "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"};

// Latin with its accents, punctuation, the euro, arrows and stars.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC,
    0x2190, 0x2193, 0x2212, 0x2212, 0x2605, 0x2606, 0x2713, 0x2717, 0,
};

bool readFile(const std::string& path, std::vector<char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !out.empty();
}

}  // namespace

bool FontCache::load(const std::string& fontDir) {
    for (int f = 0; f < 4; ++f) {
        const std::string path = fontDir + "/" + kFaceFiles[f];
        if (!readFile(path, data_[f]) && f == 0) {
            error_ = "cannot read the interface font " + path;
            return false;
        }
    }
    return true;
}

int FontCache::bakedSize(float px) {
    if (!std::isfinite(px) || px < 6.f) return 6;
    if (px <= 32.f) return int(std::lround(px));
    if (px <= 64.f) return 2 * int(std::lround(px / 2.f));
    return std::min(kMaxPixels, 4 * int(std::lround(px / 4.f)));
}

int FontCache::faceFor(bool bold, bool italic) const {
    const int face = (bold ? 1 : 0) + (italic ? 2 : 0);
    if (!data_[face].empty()) return face;
    if (italic && bold && !data_[1].empty()) return 1;
    return 0;
}

ImFont* FontCache::font(float px, bool bold, bool italic) {
    const int face = faceFor(bold, italic);
    const Key key{face, bakedSize(px)};
    if (auto it = baked_.find(key); it != baked_.end()) {
        used_.insert(key);
        return it->second;
    }
    if (used_.size() + wished_.size() < std::size_t(kMaxFonts)) wished_.insert(key);

    // The nearest baked size, in the same face when there is one.
    ImFont* best = nullptr;
    float bestScore = 1e9f;
    for (const auto& [k, f] : baked_) {
        const float score = std::fabs(std::log(float(k.second) / float(key.second))) +
                            (k.first == face ? 0.f : 10.f);
        if (score < bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

bool FontCache::rebuild(ImFontAtlas& atlas) {
    std::set<Key> keys = wished_;
    keys.insert(used_.begin(), used_.end());
    if (keys.empty()) keys.insert({0, 16});
    wished_.clear();
    used_.clear();  // from now on, what is drawn says what the next rebuild keeps
    baked_.clear();
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;
    for (const Key& k : keys) {
        ImFontConfig cfg;
        // The atlas copies the file for each font it is not given to own;
        // the copies are freed once baked (below), ours stay for rebuilds.
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = k.second < 28 ? 2 : 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %dpx", kFaceFiles[k.first], k.second);
        std::vector<char>& data = data_[k.first];
        ImFont* f = nullptr;
        if (data.empty()) {  // no font files: the built-in font, so text still shows
            cfg.SizePixels = float(k.second);
            f = atlas.AddFontDefault(&cfg);
        } else {
            f = atlas.AddFontFromMemoryTTF(data.data(), int(data.size()), float(k.second), &cfg,
                                           kGlyphRanges);
        }
        if (f) baked_[k] = f;
    }
    if (!atlas.Build()) {
        error_ = "the interface fonts could not be baked";
        baked_.clear();
        return false;
    }
    // Baked glyphs need no font file: drop the atlas's copy of it for each
    // font (a megabyte a size otherwise). The next rebuild starts from Clear.
    for (ImFontConfig& c : atlas.ConfigData)
        if (c.FontDataOwnedByAtlas && c.FontData) {
            ImGui::MemFree(c.FontData);
            c.FontData = nullptr;
            c.FontDataOwnedByAtlas = false;
        }
    return true;
}

}  // namespace nr
