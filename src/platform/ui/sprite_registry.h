// The pixel size of every sprite the interface uses, by sprite name, so an
// image can take its picture's native size without loading the picture. The
// scene data fills it; the engine owns it as a system.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/engine.h"

namespace nr {

class SpriteRegistry : public System {
  public:
    void setSize(std::string sprite, glm::vec2 sizePx) { sizes_[std::move(sprite)] = sizePx; }
    std::optional<glm::vec2> size(std::string_view sprite) const {
        auto it = sizes_.find(sprite);
        if (it == sizes_.end()) return std::nullopt;
        return it->second;
    }
    bool contains(std::string_view sprite) const { return sizes_.find(sprite) != sizes_.end(); }

  private:
    std::map<std::string, glm::vec2, std::less<>> sizes_;
};

}  // namespace nr
