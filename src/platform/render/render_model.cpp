#include "render_model.h"

namespace nr {

glm::vec4 Material::color(const std::string& prop) const {
    auto it = colors_.find(prop);
    return it != colors_.end() ? it->second : glm::vec4(1.f);
}

float Material::getFloat(const std::string& prop, float def) const {
    auto it = floats_.find(prop);
    return it != floats_.end() ? it->second : def;
}

}  // namespace nr
