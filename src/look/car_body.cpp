#include "look/car_body.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace nitro::look {

namespace {

constexpr int kStations = 18;       // along the car, denser at the ends
constexpr int kFarStations = 13;    // the far form's
constexpr int kRing = 10;           // points of a half cross-section, bottom centre to top centre
constexpr float kArchShare = 1.2f;  // arch radius over the wheel radius

float smooth01(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / std::max(e1 - e0, 1e-5f), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

// Height of the body below the glass (boot lid, shoulder, bonnet) at u.
float deckM(const CarBodyShape& s, float u) {
    if (u < s.cabinStart) return s.tailM + (s.beltM - s.tailM) * smooth01(0.f, s.cabinStart, u);
    if (u > s.cabinEnd) return s.beltM + (s.noseM - s.beltM) * smooth01(s.cabinEnd, 1.f, u);
    return s.beltM;
}

// Height of the glasshouse's top at u (below the deck outside the cabin).
float glassTopM(const CarBodyShape& s, float u) {
    if (u <= s.cabinStart || u >= s.cabinEnd) return 0.f;
    if (u < s.roofStart) {
        const float t = (u - s.cabinStart) / std::max(s.roofStart - s.cabinStart, 1e-4f);
        return s.beltM + (s.roofM - s.beltM) * std::sqrt(t);  // rear window, rounded into the roof
    }
    if (u > s.roofEnd) {
        const float t = (s.cabinEnd - u) / std::max(s.cabinEnd - s.roofEnd, 1e-4f);
        return s.beltM + (s.roofM - s.beltM) * std::sqrt(t);  // windscreen
    }
    return s.roofM;
}

struct RingPoint {
    glm::vec2 p;  // x (>= 0), y
};

}  // namespace

std::optional<BodyStyle> bodyStyleNamed(std::string_view n) {
    static const std::pair<const char*, BodyStyle> kNames[] = {
        {"coupe", BodyStyle::Coupe},       {"muscle", BodyStyle::Muscle},
        {"hatch", BodyStyle::Hatch},       {"suv", BodyStyle::Suv},
        {"supercar", BodyStyle::Supercar}, {"pickup", BodyStyle::Pickup},
        {"rally", BodyStyle::Rally}};
    for (const auto& [name, style] : kNames)
        if (n == name) return style;
    return std::nullopt;
}

const char* bodyStyleName(BodyStyle s) {
    switch (s) {
        case BodyStyle::Coupe:
            return "coupe";
        case BodyStyle::Muscle:
            return "muscle";
        case BodyStyle::Hatch:
            return "hatch";
        case BodyStyle::Suv:
            return "suv";
        case BodyStyle::Supercar:
            return "supercar";
        case BodyStyle::Pickup:
            return "pickup";
        case BodyStyle::Rally:
            return "rally";
    }
    return "coupe";
}

CarBodyShape styleShape(BodyStyle st) {
    CarBodyShape s;
    s.style = st;
    switch (st) {
        case BodyStyle::Coupe:
            break;
        case BodyStyle::Muscle:
            s.noseM = 0.78f, s.beltM = 0.9f, s.roofM = 1.3f, s.tailM = 0.88f;
            s.cabinStart = 0.26f, s.cabinEnd = 0.58f, s.roofStart = 0.32f, s.roofEnd = 0.5f;
            s.cabinTaper = 0.2f, s.noseRound = 0.15f;
            s.extras.roofScoop = false;
            s.extras.spoiler = true;
            break;
        case BodyStyle::Hatch:
            s.noseM = 0.66f, s.beltM = 0.9f, s.roofM = 1.42f, s.tailM = 0.95f;
            s.cabinStart = 0.03f, s.cabinEnd = 0.68f, s.roofStart = 0.1f, s.roofEnd = 0.55f;
            s.cabinTaper = 0.12f, s.noseRound = 0.6f;
            break;
        case BodyStyle::Suv:
            s.sillM = 0.42f, s.noseM = 0.98f, s.beltM = 1.1f, s.roofM = 1.72f, s.tailM = 1.12f;
            s.cabinStart = 0.04f, s.cabinEnd = 0.7f, s.roofStart = 0.08f, s.roofEnd = 0.6f;
            s.cabinTaper = 0.08f, s.noseRound = 0.25f;
            s.extras.bullBar = true;
            break;
        case BodyStyle::Supercar:
            s.sillM = 0.2f, s.noseM = 0.48f, s.beltM = 0.72f, s.roofM = 1.1f, s.tailM = 0.76f;
            s.cabinStart = 0.32f, s.cabinEnd = 0.72f, s.roofStart = 0.42f, s.roofEnd = 0.58f;
            s.cabinTaper = 0.26f, s.noseRound = 0.85f;
            s.extras.spoiler = true;
            s.extras.roofScoop = true;
            break;
        case BodyStyle::Pickup:
            s.sillM = 0.4f, s.noseM = 0.98f, s.beltM = 1.06f, s.roofM = 1.66f, s.tailM = 1.02f;
            s.cabinStart = 0.42f, s.cabinEnd = 0.72f, s.roofStart = 0.45f, s.roofEnd = 0.63f;
            s.cabinTaper = 0.1f, s.noseRound = 0.2f;
            s.extras.bedOpen = true;
            s.extras.bullBar = true;
            break;
        case BodyStyle::Rally:
            s.sillM = 0.34f, s.noseM = 0.7f, s.beltM = 0.92f, s.roofM = 1.42f, s.tailM = 0.9f;
            s.cabinStart = 0.14f, s.cabinEnd = 0.66f, s.roofStart = 0.22f, s.roofEnd = 0.54f;
            s.cabinTaper = 0.14f, s.noseRound = 0.5f;
            s.extras.spoiler = true;
            s.extras.roofScoop = true;
            break;
    }
    return s;
}

float profileTopM(const CarBodyShape& s, float u) {
    return std::max(deckM(s, u), glassTopM(s, u));
}

float planHalfShare(const CarBodyShape& s, float u) {
    constexpr float kEnd = 0.14f;  // share of the length the rounding takes at each end
    const float t =
        std::max(std::max(0.f, (kEnd - u) / kEnd), std::max(0.f, (u - (1.f - kEnd)) / kEnd));
    const float k = 0.12f + 0.4f * std::clamp(s.noseRound, 0.f, 1.f);
    return 1.f - k * (1.f - std::sqrt(std::max(0.f, 1.f - t * t)));
}

std::vector<std::string> shapeProblems(const CarBodyShape& s) {
    std::vector<std::string> out;
    auto text = [](float v) {
        std::ostringstream o;
        o << v;
        return o.str();
    };
    auto range = [&](const char* name, float v, float lo, float hi) {
        if (!(v >= lo && v <= hi))
            out.push_back(std::string(name) + ": must be a number from " + text(lo) + " to " +
                          text(hi) + ", got " + text(v));
    };
    range("sillM", s.sillM, 0.05f, 1.f);
    range("noseM", s.noseM, 0.2f, 2.f);
    range("beltM", s.beltM, 0.3f, 2.5f);
    range("roofM", s.roofM, 0.5f, 3.f);
    range("tailM", s.tailM, 0.2f, 2.5f);
    range("cabinStart", s.cabinStart, 0.f, 1.f);
    range("cabinEnd", s.cabinEnd, 0.f, 1.f);
    range("roofStart", s.roofStart, 0.f, 1.f);
    range("roofEnd", s.roofEnd, 0.f, 1.f);
    range("cabinTaper", s.cabinTaper, 0.f, 0.45f);
    range("noseRound", s.noseRound, 0.f, 1.f);
    if (!out.empty()) return out;
    if (s.noseM <= s.sillM) out.push_back("noseM: must be above sillM");
    if (s.tailM <= s.sillM) out.push_back("tailM: must be above sillM");
    if (s.beltM <= s.sillM) out.push_back("beltM: must be above sillM");
    if (s.roofM <= s.beltM + 0.1f) out.push_back("roofM: must be at least 0.1 above beltM");
    if (!(s.cabinStart < s.roofStart && s.roofStart <= s.roofEnd && s.roofEnd < s.cabinEnd))
        out.push_back("cabinStart: must have cabinStart < roofStart <= roofEnd < cabinEnd");
    return out;
}

nr::MeshData buildCarBody(const CarBodyShape& s, const BodyFrame& f, bool farForm) {
    nr::MeshData m;
    const int stations = farForm ? kFarStations : kStations;
    // The far form leaves out the bands under the sills: a camera above
    // the road never sees them from a distance.
    const int firstBand = farForm ? 2 : 0;
    const float L = std::max(f.lengthM, 0.5f), W = std::max(f.widthM, 0.3f);
    const float z0 = f.centerZ - L * 0.5f;
    const float wheelY = f.groundY + f.wheelRadiusM;
    const float archR = f.wheelRadiusM * kArchShare;

    std::vector<float> us(static_cast<std::size_t>(stations), 0.f);
    for (int i = 0; i < stations; ++i)
        us[std::size_t(i)] = 0.5f - 0.5f * std::cos(3.14159265f * float(i) / float(stations - 1));

    // The half cross-sections, one per station, in the car's frame.
    std::vector<std::array<RingPoint, kRing>> rings(static_cast<std::size_t>(stations));
    std::vector<float> cabinAt(static_cast<std::size_t>(stations));
    for (int i = 0; i < stations; ++i) {
        const float u = us[std::size_t(i)], z = z0 + u * L;
        const float hw = W * 0.5f * planHalfShare(s, u);
        const float sill = f.groundY + s.sillM;
        const float deck = f.groundY + deckM(s, u);
        const float glass = glassTopM(s, u);
        const float top = glass > 0.f ? f.groundY + glass : deck;
        const float c = std::clamp((top - deck) / 0.15f, 0.f, 1.f);  // 1 inside the cabin
        cabinAt[std::size_t(i)] = c;
        // Over an axle the lower side lifts into the arch.
        float low = sill + 0.05f;
        for (float axle : {f.rearAxleZ, f.frontAxleZ}) {
            const float dz = z - axle;
            if (std::abs(dz) < archR)
                low = std::max(low, wheelY + std::sqrt(archR * archR - dz * dz));
        }
        low = std::min(low, deck - 0.12f);
        const float side =
            std::min(std::max(low + 0.05f, sill + (deck - sill) * 0.45f), deck - 0.07f);
        const float inG = hw * (1.f - s.cabinTaper * 0.45f), topG = hw * (1.f - s.cabinTaper);
        auto& r = rings[std::size_t(i)];
        r[0] = {{0.f, sill}};
        // The lower sides tuck in, so the tyres show below them from behind.
        r[1] = {{hw * 0.6f, sill}};
        r[2] = {{hw * 0.92f, low}};
        r[3] = {{hw, side}};
        r[4] = {{hw * 0.99f, deck - 0.05f}};
        r[5] = {{hw * 0.93f, deck}};
        r[6] = {{hw * 0.82f + (inG - hw * 0.82f) * c, deck + 0.01f}};
        r[7] = {{hw * 0.6f + (topG - hw * 0.6f) * c, deck + 0.015f + (top - 0.05f - deck) * c}};
        r[8] = {{hw * 0.3f + (topG * 0.86f - hw * 0.3f) * c, deck + 0.02f + (top - deck) * c}};
        r[9] = {{0.f, deck + 0.025f + (top + 0.02f - deck) * c}};
    }
    auto pos = [&](int i, int j, float side) {
        const RingPoint& p = rings[std::size_t(i)][std::size_t(j)];
        return glm::vec3(side * p.p.x, p.p.y, z0 + us[std::size_t(i)] * L);
    };
    // The colour of band j (ring point j to j+1) between stations i and i+1.
    auto zone = [&](int i, int j) -> glm::vec4 {
        const float u = 0.5f * (us[std::size_t(i)] + us[std::size_t(i + 1)]);
        const bool cabin = cabinAt[std::size_t(i)] > 0.3f || cabinAt[std::size_t(i + 1)] > 0.3f;
        // A strip that reaches past the roof's edge is window (the rear
        // window and the windscreen get at least one strip).
        const bool roof = us[std::size_t(i)] >= s.roofStart && us[std::size_t(i + 1)] <= s.roofEnd;
        // The strip at the roof's middle holds the pillar between the side windows.
        const float roofMid = 0.5f * (s.roofStart + s.roofEnd);
        const bool midPillar = us[std::size_t(i)] <= roofMid && us[std::size_t(i + 1)] > roofMid;
        if (j <= 1) return BodyZones::kUnder;
        if (j == 2) return {0.72f, 0.72f, 0.74f, 1.f};  // baked shade low on the sides
        // The glasshouse: side windows below a painted frame (j 7, the roof's
        // edge and the pillars beside the rear window and the windscreen),
        // the rear window and the windscreen between them.
        if (cabin && j == 6 && !midPillar) return BodyZones::kGlass;
        if (cabin && j == 8 && !roof) return BodyZones::kGlass;
        if (s.extras.bedOpen && j >= 6 && u < s.cabinStart - 0.02f && u > 0.03f)
            return {0.3f, 0.3f, 0.32f, 1.f};
        return glm::vec4(1.f);
    };

    // Each band runs the car's length as one strip: its vertices are shared
    // by neighbouring stations, and doubled only where the zone changes.
    auto vertex = [&](int si, int sj, int j, float side, glm::vec4 col) {
        const glm::vec3 p = pos(si, sj, side);
        const glm::vec3 along =
            pos(std::min(si + 1, stations - 1), sj, side) - pos(std::max(si - 1, 0), sj, side);
        const glm::vec3 across = pos(si, j + 1, side) - pos(si, j, side);
        glm::vec3 n = glm::cross(across, along) * side;
        n = glm::dot(n, n) > 1e-12f ? glm::normalize(n) : glm::vec3(0.f, 1.f, 0.f);
        m.vertices.push_back(p);
        m.normals.push_back(n);
        m.uvs.push_back({float(si) / float(stations - 1), float(sj) / float(kRing - 1)});
        m.colors.push_back(col);
    };
    for (float side : {1.f, -1.f}) {
        for (int j = firstBand; j + 1 < kRing; ++j) {
            std::uint32_t prev = 0;  // the pair at station i for strip i
            glm::vec4 prevCol(-1.f);
            for (int i = 0; i + 1 < stations; ++i) {
                const glm::vec4 col = zone(i, j);
                if (col != prevCol) {
                    prev = std::uint32_t(m.vertices.size());
                    vertex(i, j, j, side, col);
                    vertex(i, j + 1, j, side, col);
                    prevCol = col;
                }
                const auto next = std::uint32_t(m.vertices.size());
                vertex(i + 1, j, j, side, col);
                vertex(i + 1, j + 1, j, side, col);
                // prev: (i, j), (i, j+1); next: (i+1, j), (i+1, j+1);
                // counter-clockwise seen from outside.
                if (side > 0.f)
                    m.indices.insert(m.indices.end(),
                                     {prev, prev + 1, next, prev + 1, next + 1, next});
                else
                    m.indices.insert(m.indices.end(),
                                     {prev, next, prev + 1, prev + 1, next, next + 1});
                prev = next;
            }
        }
    }
    // The nose and tail faces: fans over the whole cross-section.
    for (int end : {0, stations - 1}) {
        const float dir = end == 0 ? -1.f : 1.f;
        const auto& r = rings[std::size_t(end)];
        const float z = z0 + us[std::size_t(end)] * L;
        const glm::vec3 centre(0.f, 0.5f * (r[0].p.y + r[kRing - 1].p.y), z);
        const auto c = std::uint32_t(m.vertices.size());
        m.vertices.push_back(centre);
        m.normals.push_back({0.f, 0.f, dir});
        m.uvs.push_back({0.5f, 0.5f});
        m.colors.push_back(glm::vec4(1.f));
        std::vector<glm::vec3> loop;
        for (int j = 0; j < kRing; ++j)
            loop.push_back({r[std::size_t(j)].p.x, r[std::size_t(j)].p.y, z});
        for (int j = kRing - 2; j >= 1; --j)
            loop.push_back({-r[std::size_t(j)].p.x, r[std::size_t(j)].p.y, z});
        const auto first = std::uint32_t(m.vertices.size());
        for (const glm::vec3& p : loop) {
            m.vertices.push_back(p);
            const glm::vec3 out = glm::vec3(p.x - centre.x, p.y - centre.y, 0.f);
            m.normals.push_back(glm::normalize(glm::vec3(0.f, 0.f, dir) + 0.25f * out));
            m.uvs.push_back({0.5f, 0.5f});
            m.colors.push_back(p.y < r[1].p.y + 0.03f ? BodyZones::kUnder : glm::vec4(1.f));
        }
        const auto n = std::uint32_t(loop.size());
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t a = first + k, b = first + (k + 1) % n;
            if (dir > 0.f)
                m.indices.insert(m.indices.end(), {c, a, b});
            else
                m.indices.insert(m.indices.end(), {c, b, a});
        }
    }
    m.closed = true;
    return m;
}

}  // namespace nitro::look
