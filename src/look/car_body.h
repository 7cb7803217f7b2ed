// A car's body shape as a few numbers, and the smooth body mesh lofted from
// them. The side profile (bonnet, windscreen, roof, rear window, boot) and the
// plan outline (rounded nose and tail, the cabin drawn in) are sampled at
// stations along the car; each station's cross-section is a bevelled shell
// from the sill to the shoulder and, over the cabin, the glasshouse up to the
// roof. Wheel arches are cut into the sides over each axle. The glass,
// lights' housings and the underside are zones of per-vertex colour on the
// one mesh (multiplied with the paint), so a body is one draw.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/render_model.h"

namespace nitro::look {

enum class BodyStyle { Coupe, Muscle, Hatch, Suv, Supercar, Pickup, Rally };

// The style's name in cars.json ("coupe", "muscle", "hatch", "suv",
// "supercar", "pickup", "rally"), and back.
std::optional<BodyStyle> bodyStyleNamed(std::string_view name);
const char* bodyStyleName(BodyStyle s);

// What a style adds on top of the body.
struct BodyExtras {
    bool spoiler = false;    // a wing on stalks over the boot
    bool roofScoop = false;  // an intake on the roof
    bool bullBar = false;    // a frame in front of the grille
    bool bedOpen = false;    // an open load bed behind the cabin (the pickup)
};

// Proportions, in metres from the ground unless said otherwise; the length
// and width come from the car's chassis. Fractions along the car run from the
// tail (0) to the nose (1).
struct CarBodyShape {
    BodyStyle style = BodyStyle::Coupe;
    float sillM = 0.28f;       // underside of the body, 0.05..1
    float noseM = 0.62f;       // bonnet height at the front, 0.2..2
    float beltM = 0.82f;       // shoulder line, where the glass starts, 0.3..2.5
    float roofM = 1.28f;       // roof top, above the belt, 0.5..3
    float tailM = 0.8f;        // boot lid at the back, 0.2..2.5
    float cabinStart = 0.28f;  // rear window's foot, 0..1
    float cabinEnd = 0.66f;    // windscreen's foot, above cabinStart, 0..1
    float roofStart = 0.36f;   // roof's rear edge, cabinStart..roofEnd
    float roofEnd = 0.56f;     // roof's front edge, roofStart..cabinEnd
    float cabinTaper = 0.16f;  // share of the width the glasshouse is drawn in, 0..0.45
    float noseRound = 0.5f;    // how round the plan's nose and tail are, 0..1
    BodyExtras extras;
};

// The style's own proportions and extras (what cars.json's "body" starts from).
CarBodyShape styleShape(BodyStyle s);

// Where the body sits: its length and width, the axles (z of the rear and
// front wheel centres, their track half-width) and the wheel radius.
struct BodyFrame {
    float lengthM = 4.3f;
    float widthM = 1.8f;
    float centerZ = 0.f;  // the body's middle along the car
    float groundY = 0.f;  // the ground under the car at rest, car frame
    float rearAxleZ = -1.35f, frontAxleZ = 1.35f;
    float wheelRadiusM = 0.34f;
};

// Vertex colours of the zones (multiplied with the paint in the shader).
struct BodyZones {
    static constexpr glm::vec4 kGlass{0.05f, 0.06f, 0.08f, 1.f};
    static constexpr glm::vec4 kUnder{0.08f, 0.08f, 0.09f, 1.f};
};

// The profile's top (bonnet, glass, roof, boot) at fraction u, metres.
float profileTopM(const CarBodyShape& s, float u);
// The plan's half-width share (1 = full width) at fraction u.
float planHalfShare(const CarBodyShape& s, float u);

// The body mesh in the car's frame (+z forward, +y up), closed (its faces
// wind outwards, so the renderer culls the far side). farForm: the same
// body for a car far from the camera, a few pixels long: fewer stations
// along it and no underside.
nr::MeshData buildCarBody(const CarBodyShape& shape, const BodyFrame& frame, bool farForm = false);

// Problems with a shape, each "field: reason" (empty: fine).
std::vector<std::string> shapeProblems(const CarBodyShape& s);

}  // namespace nitro::look
