// Cars as the renderer sees them, and the low-poly look they are given.
//
// A car is an object with children named "wheel_*" that each have a "visual"
// child (what the vehicle builder makes; the wheel poses its visual every
// frame, pushed by the suspension, steered and spinning). addCarVisuals gives
// such a car mesh renderers: a body in its paint with a cabin, lights and a
// spoiler, and per wheel a tyre, a rim and a spoke under the wheel's visual,
// so the wheels turn and steer with it. A car with no mesh renderer at all is
// drawn by the renderer with the same parts in a stand-in paint.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/render/render_model.h"

namespace nr {

// Whether obj is a car root (see above).
bool isCarRoot(const Object& obj);
// The car's wheel visuals, in child order.
std::vector<Object*> carWheelVisuals(const Object& car);

// One part of the look: a built-in shape posed relative to the object it
// rides on (the car root, or a wheel's visual).
struct CarPart {
    enum class Role { Paint, Glass, Tyre, Rim, HeadLight, TailLight, Trim };
    Role role = Role::Paint;
    MeshKind kind = MeshKind::Box;
    Object* attach = nullptr;
    glm::vec3 position{0.f};
    glm::quat rotation{1.f, 0.f, 0.f, 0.f};
    glm::vec3 scale{1.f};
    const char* name = "";
};

// The parts for a car, sized from its chassis box collider when it has one
// (else from where its wheels are) and the wheel radius.
std::vector<CarPart> carParts(const Object& car, float wheelRadiusM = 0.34f);

// The colour a part's role gets (the paint for Role::Paint).
glm::vec4 carPartColor(CarPart::Role role, glm::vec4 paint);

struct CarVisuals {
    MaterialRef paint;  // "_Color" is the body paint
    MaterialRef rims;   // "_Color" and "_DiffuseColor", like the garage's rim material
    MaterialRef glass, tyres, lights;
    std::vector<Object*> parts;  // the objects made, in order
};

// Adds the look to a car; wheelRadiusM is the wheels' radius in metres.
// Calling it on an object that is no car adds the body only.
CarVisuals addCarVisuals(Object* car, glm::vec4 paint, float wheelRadiusM = 0.34f);

}  // namespace nr
