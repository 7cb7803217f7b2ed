// The GL textures of the LivePictures on screen: uploaded when a picture's
// revision changes, dropped when a picture has not been drawn for a while.
// With the window's GL context current.
#pragma once

#include <cstdint>
#include <map>

namespace nr {

class LivePicture;

class LiveTextures {
  public:
    LiveTextures() = default;
    LiveTextures(const LiveTextures&) = delete;
    LiveTextures& operator=(const LiveTextures&) = delete;
    ~LiveTextures();

    // The texture showing the picture now (0 when it is empty).
    unsigned textureFor(const LivePicture& picture, std::int64_t frame);
    // Drops the textures not drawn since frame - keepFrames.
    void prune(std::int64_t frame, std::int64_t keepFrames = 2);
    void release();

  private:
    struct Entry {
        unsigned texture = 0;
        std::uint64_t revision = 0;
        std::int64_t lastDrawn = 0;
    };
    std::map<std::uint64_t, Entry> entries_;  // by picture id
};

}  // namespace nr
