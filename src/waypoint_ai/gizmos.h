// Debug shapes a component can describe for a debug overlay: wire or solid
// spheres and lines in world space. Nothing in the game reads them; they show
// where a mover is heading and where the avoidance probes.
#pragma once

#include <glm/glm.hpp>
#include <vector>

namespace nitro {

struct GizmoSphere {
    glm::vec3 center{0.f};
    float radius = 1.f;
    glm::vec4 color{1.f};
    bool wire = true;
};

struct GizmoLine {
    glm::vec3 from{0.f};
    glm::vec3 to{0.f};
    glm::vec4 color{1.f};
};

struct Gizmos {
    std::vector<GizmoSphere> spheres;
    std::vector<GizmoLine> lines;
};

inline constexpr glm::vec4 kGizmoCyan{0.f, 1.f, 1.f, 1.f};
inline constexpr glm::vec4 kGizmoRed{1.f, 0.f, 0.f, 1.f};
inline constexpr glm::vec4 kGizmoWhite{1.f, 1.f, 1.f, 1.f};

}  // namespace nitro
