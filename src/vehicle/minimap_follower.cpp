/*
 * Reads the vehicle's position and yaw each frame and writes the map camera's, with the height
 * independent of the vehicle's own.
 */
#include "vehicle/minimap_follower.h"

namespace nitro {

void MiniMap::update() {
    nr::Object* cam = miniMapCamera.get();
    nr::Object* vehicle = CurrentVehicle::object.get();
    if (!cam || !vehicle) return;
    const glm::vec3 p = vehicle->position();
    // Without a plane the height counts from y = 0.
    const float planeY = mapPlane ? mapPlane->position().y : 0.f;
    cam->setPosition({p.x, planeY + heightAbovePlane, p.z});
    cam->setEulerAngles({90.f, vehicle->eulerAngles().y, 0.f});
}

}  // namespace nitro
