/*
 * Works out which part of a rectangle a fill amount shows, and cuts triangles already in an ImGui
 * draw list down to it. The order is markDrawList, then the drawing, then clipSinceMark with the
 * pieces from radialFillPieces. The last step copies the new triangles out, rewinds the list to
 * the mark and writes the clipped ones back. straightFillRect only computes a rectangle and
 * touches no list.
 */
#include "internal/fill_clip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/core/math.h"

namespace nr {

namespace {

float deg(float d) {
    return d * kPi / 180.f;
}

// Colour stays in floats from 0 to 255, so repeated cuts blend it without rounding until pack.
struct Vert {
    glm::vec2 pos, uv;
    glm::vec4 col;
};

Vert unpack(const ImDrawVert& v) {
    const ImU32 c = v.col;
    return {{v.pos.x, v.pos.y},
            {v.uv.x, v.uv.y},
            {float((c >> IM_COL32_R_SHIFT) & 0xff), float((c >> IM_COL32_G_SHIFT) & 0xff),
             float((c >> IM_COL32_B_SHIFT) & 0xff), float((c >> IM_COL32_A_SHIFT) & 0xff)}};
}

ImU32 pack(glm::vec4 c) {
    c = glm::clamp(glm::round(c), glm::vec4(0.f), glm::vec4(255.f));
    return IM_COL32(int(c.r), int(c.g), int(c.b), int(c.a));
}

Vert lerp(const Vert& a, const Vert& b, float t) {
    return {a.pos + (b.pos - a.pos) * t, a.uv + (b.uv - a.uv) * t, a.col + (b.col - a.col) * t};
}

float cross(glm::vec2 a, glm::vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Sutherland-Hodgman against one convex polygon.
std::vector<Vert> clipPolygon(std::vector<Vert> poly, const ConvexPolygon& clip) {
    if (clip.size() < 3) return {};
    float area = 0.f;
    for (std::size_t i = 0; i < clip.size(); ++i)
        area += cross(clip[i], clip[(i + 1) % clip.size()]);
    // The sign of the area gives the winding, so inside is positive for either direction. Radial
    // pieces come in both, depending on the clockwise flag.
    const float sign = area >= 0.f ? 1.f : -1.f;
    for (std::size_t e = 0; e < clip.size() && !poly.empty(); ++e) {
        const glm::vec2 a = clip[e], b = clip[(e + 1) % clip.size()];
        auto side = [&](glm::vec2 p) { return sign * cross(b - a, p - a); };
        std::vector<Vert> out;
        out.reserve(poly.size() + 2);
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vert& p = poly[i];
            const Vert& q = poly[(i + 1) % poly.size()];
            const float sp = side(p.pos), sq = side(q.pos);
            if (sp >= 0.f) out.push_back(p);
            // The edge crosses the clip line, so sp and sq differ in sign and the divisor is not
            // zero. With sp = 3 and sq = -1 the cut lies at 3 / 4 of the way from p to q.
            if ((sp >= 0.f) != (sq >= 0.f)) out.push_back(lerp(p, q, sp / (sp - sq)));
        }
        poly.swap(out);
    }
    return poly;
}

}  // namespace

void straightFillRect(glm::vec2 min, glm::vec2 max, FillMethod method, int origin, float amount,
                      glm::vec2& outMin, glm::vec2& outMax) {
    // A NaN would pass through clamp unchanged, so anything not finite counts as 0.
    amount = std::clamp(std::isfinite(amount) ? amount : 0.f, 0.f, 1.f);
    outMin = min;
    outMax = max;
    const glm::vec2 size = max - min;
    // From y 100 to 200 with amount 0.25, origin 1 shows 100 to 125 and any other origin 175 to
    // 200. Every method except Vertical is handled as horizontal.
    if (method == FillMethod::Vertical) {
        if (origin == 1)  // from the top
            outMax.y = min.y + size.y * amount;
        else  // from the bottom (screen y points down)
            outMin.y = max.y - size.y * amount;
    } else {
        if (origin == 1)  // from the right
            outMin.x = max.x - size.x * amount;
        else
            outMax.x = min.x + size.x * amount;
    }
}

std::vector<ConvexPolygon> radialFillPieces(glm::vec2 min, glm::vec2 max, FillMethod method,
                                            int origin, bool clockwise, float amount) {
    amount = std::clamp(std::isfinite(amount) ? amount : 0.f, 0.f, 1.f);
    if (amount <= 0.f) return {};
    if (amount >= 1.f) return {{min, {max.x, min.y}, max, {min.x, max.y}}};
    // The remainder keeps the sign of a negative origin, so the second step brings it into 0 to 3
    // for the tables below: -1 becomes 3.
    origin = ((origin % 4) + 4) % 4;

    // Angles in degrees with y up (counter-clockwise positive); the centre
    // and the start direction depend on the method and origin.
    glm::vec2 center = (min + max) * 0.5f;
    float start = 0.f, range = 360.f;
    if (method == FillMethod::Radial360) {
        const float starts[4] = {-90.f, 0.f, 90.f, 180.f};  // bottom, right, top, left
        start = starts[origin];
    } else if (method == FillMethod::Radial180) {
        range = 180.f;
        const float outward[4] = {-90.f, 180.f, 90.f, 0.f};  // bottom, left, top, right edge
        const glm::vec2 edge[4] = {
            {center.x, max.y}, {min.x, center.y}, {center.x, min.y}, {max.x, center.y}};
        center = edge[origin];
        const float inward = outward[origin] + 180.f;
        // Starts along the edge itself, a quarter turn from inward. For the bottom edge inward is
        // 90, so a clockwise fill starts at 180 (left) and sweeps over the top to 0 (right).
        start = clockwise ? inward + 90.f : inward - 90.f;
    } else {
        range = 90.f;
        const float inward[4] = {45.f, -45.f, -135.f,
                                 135.f};  // bottom-left, top-left, top-right, bottom-right
        const glm::vec2 corner[4] = {
            {min.x, max.y}, {min.x, min.y}, {max.x, min.y}, {max.x, max.y}};
        center = corner[origin];
        // The table holds the corner's diagonal, and the fill starts on one of its two sides.
        // Bottom-left clockwise starts at 90 (up) and, at amount 0.5, stops at 45.
        start = clockwise ? inward[origin] + 45.f : inward[origin] - 45.f;
    }
    const float sweep = (clockwise ? -1.f : 1.f) * range * amount;
    // The outer side of a wedge is a straight chord, which for 90 degrees comes as near as 0.71 of
    // the radius. Twice the diagonal keeps even that beyond the farthest corner.
    const float radius = 2.f * glm::length(max - min) + 1.f;
    auto at = [&](float a) {
        // The sine is negated because the angles have y up and the screen has y down.
        return center + radius * glm::vec2(std::cos(deg(a)), -std::sin(deg(a)));
    };

    std::vector<ConvexPolygon> pieces;
    // Wedges of at most 90 degrees stay convex, as clipPolygon needs. Amount 0.3 of a full circle
    // sweeps 108 degrees and gives two wedges of 54.
    const int steps = std::max(1, int(std::ceil(std::fabs(sweep) / 90.f)));
    for (int s = 0; s < steps; ++s) {
        const float a0 = start + sweep * float(s) / float(steps);
        const float a1 = start + sweep * float(s + 1) / float(steps);
        pieces.push_back({center, at(a0), at(a1)});
    }
    return pieces;
}

DrawMark markDrawList(const ImDrawList& dl) {
    return {dl.VtxBuffer.Size, dl.IdxBuffer.Size, dl.CmdBuffer.Size, dl._VtxCurrentIdx};
}

bool clipSinceMark(ImDrawList& dl, const DrawMark& mark, const std::vector<ConvexPolygon>& pieces) {
    const int newVertices = dl.VtxBuffer.Size - mark.vertices;
    const int newIndices = dl.IdxBuffer.Size - mark.indices;
    if (dl.CmdBuffer.Size != mark.commands || newIndices < 0 || newVertices < 0) return false;
    // The index counter and the vertex buffer must have grown by the same number, or an index
    // could not be turned into a buffer position by subtracting the mark.
    if (dl._VtxCurrentIdx < mark.vertexIndex ||
        int(dl._VtxCurrentIdx - mark.vertexIndex) != newVertices)
        return false;
    if (newIndices == 0) return true;

    std::vector<Vert> tris;
    tris.reserve(std::size_t(newIndices));
    for (int i = mark.indices; i < dl.IdxBuffer.Size; ++i) {
        const int k = int(dl.IdxBuffer[i]) - int(mark.vertexIndex);
        if (k < 0 || k >= newVertices) return false;  // refers to older vertices: leave it alone
        // Vertices are copied out before the list is changed, so a false return from this loop
        // leaves the drawing whole.
        tris.push_back(unpack(dl.VtxBuffer[mark.vertices + k]));
    }

    // Take the picture out again...
    dl.CmdBuffer.back().ElemCount -= unsigned(newIndices);
    // Buffer sizes, index counter and write pointers go back together, since the Prim calls below
    // continue from them.
    dl.VtxBuffer.shrink(mark.vertices);
    dl.IdxBuffer.shrink(mark.indices);
    dl._VtxCurrentIdx = mark.vertexIndex;
    dl._VtxWritePtr = dl.VtxBuffer.Data + dl.VtxBuffer.Size;
    dl._IdxWritePtr = dl.IdxBuffer.Data + dl.IdxBuffer.Size;

    // ...and put back what lies inside the pieces.
    for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
        for (const ConvexPolygon& piece : pieces) {
            const std::vector<Vert> poly = clipPolygon({tris[t], tris[t + 1], tris[t + 2]}, piece);
            if (poly.size() < 3) continue;
            const int n = int(poly.size());
            // A convex polygon of n corners makes n - 2 triangles: 5 corners need 9 indices.
            dl.PrimReserve((n - 2) * 3, n);
            // Read after PrimReserve, which may restart the index counter, and before
            // PrimWriteVtx, which advances it.
            const auto base = ImDrawIdx(dl._VtxCurrentIdx);
            for (const Vert& v : poly)
                dl.PrimWriteVtx(ImVec2(v.pos.x, v.pos.y), ImVec2(v.uv.x, v.uv.y), pack(v.col));
            for (int k = 1; k + 1 < n; ++k) {
                dl.PrimWriteIdx(base);
                dl.PrimWriteIdx(ImDrawIdx(base + k));
                dl.PrimWriteIdx(ImDrawIdx(base + k + 1));
            }
        }
    }
    return true;
}

}  // namespace nr
