// A picture handed over as pixels that may change every frame (a playing
// video's): the interface drawing shows it over its object's rectangle,
// fitted inside it with its proportions kept and centred, so what lies
// beneath (the object's own image) fills the bars beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/ui/rect_transform.h"

namespace nr {

class LivePicture : public Component {
  public:
    LivePicture() : id_(nextId()) {}

    // Takes a copy of width × height RGBA pixels, rows from the top. Anything
    // of another size than width × height × 4 bytes clears the picture.
    void set(const std::vector<std::uint8_t>& rgba, int width, int height) {
        if (width <= 0 || height <= 0 ||
            rgba.size() != std::size_t(width) * std::size_t(height) * 4u) {
            clear();
            return;
        }
        pixels_ = rgba;
        width_ = width;
        height_ = height;
        ++revision_;
    }
    void clear() {
        pixels_.clear();
        width_ = height_ = 0;
        ++revision_;
    }

    bool empty() const { return pixels_.empty(); }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Changes with every set or clear: a drawing uploads only what changed.
    std::uint64_t revision() const { return revision_; }
    // Different for every picture made in this run (a drawing's cache key).
    std::uint64_t id() const { return id_; }

    // The part of r the picture fills: as large as fits, proportions kept, centred.
    static Rect fit(const Rect& r, int width, int height) {
        if (width <= 0 || height <= 0 || r.size.x <= 0.f || r.size.y <= 0.f)
            return {r.min, {0.f, 0.f}};
        const float s = std::min(r.size.x / float(width), r.size.y / float(height));
        const glm::vec2 size{float(width) * s, float(height) * s};
        return {r.min + (r.size - size) * 0.5f, size};
    }

  private:
    static std::uint64_t nextId() {
        static std::uint64_t next = 0;
        return ++next;
    }

    std::vector<std::uint8_t> pixels_;
    int width_ = 0, height_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t id_;
};

}  // namespace nr
