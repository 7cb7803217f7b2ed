// The look of a car: the lofted body (car_body.h) in its paint with its
// bumpers, grille and the style's extras, the lights, and per wheel a tyre
// with its sidewall and brake disc and a spoked rim in the rim colour.
//
// A car is an object with children named "wheel_*" that each have a "visual"
// child (what the vehicle builder makes; the wheel poses its visual every
// frame, pushed by the suspension, steered and spinning). The wheel parts ride
// under each visual, so they turn, steer and bounce with it. The body is one
// custom mesh, each wheel one (in the rim material), the lights built-in boxes, which
// the renderer draws many at a time; meshes are shared by the cars that have
// the same shape. Only a game that draws builds any of this: headless runs
// skip it (see race_scene.cpp).
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "look/car_body.h"
#include "platform/render/render_model.h"

namespace nitro::look {

// Whether obj is a car root (see above).
bool isCarRoot(const nr::Object& obj);
// The car's wheel visuals, in child order.
std::vector<nr::Object*> carWheelVisuals(const nr::Object& car);

class CarDetail;

struct CarVisuals {
    nr::MaterialRef paint;  // "_Color" is the body paint
    nr::MaterialRef rims;   // "_Color" and "_DiffuseColor", like the garage's rim material
    nr::MaterialRef lights, tailLights, reverseLights;
    nr::Object* body = nullptr;
    std::vector<nr::Object*> parts;      // the objects made, in order
    std::vector<glm::vec3> exhaustsM;    // tail-pipe ends, car frame
    std::vector<glm::vec3> tailLightsM;  // tail-light centres, car frame
    std::vector<glm::vec3> headLightsM;  // head-light centres, car frame
    BodyFrame frame;                     // where the body was fitted
    CarDetail* detail = nullptr;         // switches the body and wheels to their far forms
};

// A car far from the camera drawn through is drawn in its far forms: the
// body with fewer stations and no underside, its small trim left out, the
// wheels with fewer sides and their face in flat rings instead of spokes
// and a brake disc (at that distance a wheel is a few pixels across). Near
// the camera again it takes its full forms back; a margin keeps a car at
// the edge from switching back and forth. Drawing only.
class CarDetail : public nr::Component {
  public:
    static constexpr float kFarFromM = 32.f;  // the car's middle this far from the camera
    static constexpr float kMarginM = 3.f;    // back to the full forms this much nearer

    struct Forms {
        nr::Handle<nr::Object> object;  // holds the mesh renderer
        std::shared_ptr<const nr::MeshData> near, far;
    };
    std::vector<Forms> parts;  // the body and the wheels
    glm::vec3 centerM{0.f};    // the body's middle, car frame

    void lateUpdate() override;
    bool far() const { return far_; }

  private:
    void show(bool far);
    bool far_ = false;
};

// The colour the tail lights show: dim, brighter when braking.
glm::vec4 tailLightColor(bool braking);
// The reverse lights' colour (off: dark glass).
glm::vec4 reverseLightColor(bool on);

// Adds the look to a car; wheelRadiusM is the wheels' radius in metres. rims,
// when given, is the material the rims use (the garage's, which it paints);
// else one is made. Calling it on an object that is no car adds the body only.
CarVisuals addCarVisuals(nr::Object* car, glm::vec4 paint, float wheelRadiusM = 0.34f,
                         const CarBodyShape& shape = CarBodyShape{},
                         nr::MaterialRef rims = nullptr);

}  // namespace nitro::look
