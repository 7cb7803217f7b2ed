/*
 * Reads material properties with a fallback for those not set, and builds materials and mesh
 * renderers in one call.
 */
#include "render_model.h"

namespace nr {

glm::vec4 Material::color(const std::string& prop) const {
    auto it = colors_.find(prop);
    // find() rather than operator[], so reading a missing property gives opaque white without
    // adding an entry to the map.
    return it != colors_.end() ? it->second : glm::vec4(1.f);
}

float Material::getFloat(const std::string& prop, float def) const {
    auto it = floats_.find(prop);
    return it != floats_.end() ? it->second : def;
}

MaterialRef makeMaterial(const std::string& name, glm::vec4 color, const std::string& texture) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->texture = texture;
    m->setColor("_Color", color);
    return m;
}

MeshRenderer* addMeshRenderer(Object* o, MeshKind kind, MaterialRef material) {
    auto* r = o->addComponent<MeshRenderer>();
    r->kind = kind;
    r->materials.push_back(std::move(material));
    return r;
}

}  // namespace nr
