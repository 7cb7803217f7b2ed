#include "platform/render/internal/minimap_pass.h"

#include <algorithm>
#include <cmath>

#include "platform/services/minimap_widget.h"

namespace nr::gl {

namespace {

const char* const kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uMap;
out vec2 vMap;
void main() {
    vec4 p = uMap * (uModel * vec4(aPos, 1.0));
    vMap = p.xy;
    gl_Position = p;
}
)";

const char* const kFlatFragment = R"(#version 330 core
in vec2 vMap;
out vec4 fragColor;
uniform vec4 uColor;
void main() {
    if (dot(vMap, vMap) > 1.0) discard;
    fragColor = uColor;
}
)";

// kind 0: filled disc, 1: ring, 2: arrow pointing along the angle (0 = up).
const char* const kMarkerVertex = R"(#version 330 core
uniform vec2 uCenter;
uniform float uRadius;
out vec2 vLocal;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
    vLocal = c * 1.15;
    gl_Position = vec4(uCenter + c * 1.15 * uRadius, 0.0, 1.0);
}
)";

const char* const kMarkerFragment = R"(#version 330 core
in vec2 vLocal;
out vec4 fragColor;
uniform int uKind;
uniform float uAngle;
uniform vec4 uColor;
uniform float uPixel;  // one pixel in local units
void main() {
    float r = length(vLocal);
    float a = 0.0;
    vec3 rgb = uColor.rgb;
    if (uKind == 0) {
        a = 1.0 - smoothstep(1.0 - uPixel, 1.0 + uPixel, r);
        rgb = mix(vec3(1.0), uColor.rgb, step(r, 0.72));
    } else if (uKind == 1) {
        a = 1.0 - smoothstep(uPixel * 1.5, uPixel * 3.0, abs(r - 1.0));
    } else {
        float s = sin(uAngle), c = cos(uAngle);
        vec2 p = vec2(c * vLocal.x - s * vLocal.y, s * vLocal.x + c * vLocal.y);
        // A triangle: tip at (0, 1), base corners at (+-0.75, -0.75), notched.
        float e1 = dot(p - vec2(0.0, 1.0), normalize(vec2(1.75, 0.75)));
        float e2 = dot(p - vec2(0.0, 1.0), normalize(vec2(-1.75, 0.75)));
        float e3 = -(p.y + 0.75) + abs(p.x) * 0.45;
        float d = max(max(e1, e2), e3);
        a = 1.0 - smoothstep(-uPixel, uPixel, d);
        rgb = mix(vec3(1.0), uColor.rgb, step(d, -0.14));
    }
    if (a <= 0.0) discard;
    fragColor = vec4(rgb, uColor.a * a);
}
)";

}  // namespace

glm::mat4 minimapMatrix(const MinimapWidget& w) {
    const Object* t = w.target();
    const glm::vec3 c = t ? t->position() : glm::vec3(0.f);
    glm::vec2 right(1.f, 0.f), ahead(0.f, 1.f);
    if (t && w.rotateWithTarget) {
        glm::vec3 f = t->forward();
        f.y = 0.f;
        if (glm::dot(f, f) > 1e-6f) {
            f = glm::normalize(f);
            ahead = glm::vec2(f.x, f.z);
            right = glm::vec2(f.z, -f.x);
        }
    }
    const float inv = 1.f / std::max(w.viewRadiusM, 1e-3f);
    const float depthRange = 400.f;  // metres above and below the target kept
    // Column-major: rows are (right, 0, 0), (ahead), (height → depth).
    glm::mat4 m(0.f);
    m[0][0] = right.x * inv;
    m[2][0] = right.y * inv;
    m[0][1] = ahead.x * inv;
    m[2][1] = ahead.y * inv;
    m[1][2] = -1.f / depthRange;  // higher is nearer
    m[3][0] = -(right.x * c.x + right.y * c.z) * inv;
    m[3][1] = -(ahead.x * c.x + ahead.y * c.z) * inv;
    m[3][2] = c.y / depthRange;
    m[3][3] = 1.f;
    return m;
}

bool MinimapPass::build(std::string* error) {
    return flat_.build("minimap", kFlatVertex, kFlatFragment, error) &&
           marker_.build("minimap markers", kMarkerVertex, kMarkerFragment, error);
}

void MinimapPass::release(bool contextAlive) {
    if (contextAlive) {
        flat_.release();
        marker_.release();
    } else {
        flat_.forget();
        marker_.forget();
    }
}

void MinimapPass::shape(int kind, glm::vec2 center, float radius, float angle, glm::vec4 color, GLuint emptyVao) {
    marker_.use();
    marker_.set("uKind", kind);
    marker_.set("uCenter", center);
    marker_.set("uRadius", radius);
    marker_.set("uAngle", angle);
    marker_.set("uColor", color);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    marker_.set("uPixel", 2.f / std::max(1.f, float(vp[2]) * radius));
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void MinimapPass::draw(const MinimapWidget& widget, glm::vec4 rectPx, glm::ivec2 screenSize,
                       const std::vector<MapMesh>& meshes, const std::vector<glm::vec3>& opponents,
                       GLuint emptyVao) {
    const float side = std::floor(std::min(rectPx.z, rectPx.w));
    if (side < 8.f) return;
    const glm::vec2 centre(rectPx.x + rectPx.z * 0.5f, rectPx.y + rectPx.w * 0.5f);
    const int x = int(std::lround(centre.x - side * 0.5f));
    const int yTop = int(std::lround(centre.y - side * 0.5f));
    const int y = screenSize.y - (yTop + int(side));  // GL counts from the bottom
    glViewport(x, y, int(side), int(side));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, int(side), int(side));

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    shape(0, glm::vec2(0.f), 1.f, 0.f, glm::vec4(0.05f, 0.06f, 0.08f, 0.6f), emptyVao);

    // The track, higher parts over lower ones.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    flat_.use();
    flat_.set("uMap", minimapMatrix(widget));
    for (const MapMesh& m : meshes) {
        flat_.set("uModel", m.model);
        flat_.set("uColor", m.color);
        glBindVertexArray(m.mesh->vao);
        if (m.mesh->indexed)
            glDrawElements(GL_TRIANGLES, m.mesh->count, GL_UNSIGNED_INT, nullptr);
        else
            glDrawArrays(GL_TRIANGLES, 0, m.mesh->count);
    }
    glDisable(GL_DEPTH_TEST);

    // Cars: opponents as dots (held at the rim when off the map), the target
    // as an arrow at the centre.
    for (const glm::vec3& p : opponents) {
        glm::vec2 q = widget.mapPoint(p);
        const float len = glm::length(q);
        if (len > 0.9f) q *= 0.9f / len;
        shape(0, q, 0.075f, 0.f, widget.opponentColor, emptyVao);
    }
    float heading = 0.f;
    if (const Object* t = widget.target(); t && !widget.rotateWithTarget) {
        const glm::vec3 f = t->forward();
        heading = std::atan2(f.x, f.z);  // clockwise from north, as the marker turns
    }
    shape(2, glm::vec2(0.f), 0.11f, heading, widget.playerColor, emptyVao);
    shape(1, glm::vec2(0.f), 0.985f, 0.f, glm::vec4(1.f, 1.f, 1.f, 0.7f), emptyVao);

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, screenSize.x, screenSize.y);
}

}  // namespace nr::gl
