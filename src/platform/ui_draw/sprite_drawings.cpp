/*
 * Maps sprite names to functions that paint the picture with ImGui shapes, sized to the canvas
 * rectangle. The constructor registers the built-in names, and add and alias extend or replace
 * them. At draw time the name is looked up and its function runs; an unknown name gives a plain
 * filled rectangle. draw does not call resolveColor, so the canvas must already hold the final
 * colour.
 */
#include "sprite_drawings.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/core/math.h"
#include "platform/ui_draw/sprite_paint.h"

namespace nr {

namespace {

using namespace paint;

void plain(const SpriteCanvas& c) {
    c.drawList->AddRectFilled(v(c.min), v(c.max), col(c.color));
}

void roundedPanel(const SpriteCanvas& c, float radiusUnits, glm::vec4 border, float borderUnits) {
    const glm::vec2 s = c.size();
    // The radius is held to half of each side: 16 units at scale 2 ask for 32 pixels, but a panel
    // 40 pixels high gets 20.
    const float r = std::min({radiusUnits * c.scale, s.x * 0.5f, s.y * 0.5f});
    c.drawList->AddRectFilled(v(c.min), v(c.max), col(c.color), r);
    if (borderUnits > 0.f) {
        const float t = line(c, borderUnits);
        // A stroke is centred on its path, so moving the path in by half the thickness keeps the
        // border inside the rectangle.
        c.drawList->AddRect(v(c.min + glm::vec2(t * 0.5f)), v(c.max - glm::vec2(t * 0.5f)),
                            col(border), r, 0, t);
    }
}

void button(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    // Corners follow the shorter side up to a cap: at scale 1, a 200 by 50 button gets 11 pixels,
    // and a 200 by 100 one gets 18 instead of 22.
    const float r = std::min(0.22f * std::min(s.x, s.y), 18.f * c.scale);
    ImDrawList* dl = c.drawList;
    dl->AddRectFilled(v(c.min), v(c.max), col(c.color), r);
    // Light from above: a bright top half, a darker foot.
    dl->AddRectFilled(v(c.min), v({c.max.x, c.min.y + s.y * 0.5f}),
                      col({1.f, 1.f, 1.f, 0.18f * c.color.a}), r, ImDrawFlags_RoundCornersTop);
    // The alpha of both overlays is multiplied by the button's, so they fade with it: at half
    // alpha the foot has 0.08.
    dl->AddRectFilled(v({c.min.x, c.max.y - s.y * 0.22f}), v(c.max),
                      col({0.f, 0.f, 0.f, 0.16f * c.color.a}), r, ImDrawFlags_RoundCornersBottom);
    const float t = line(c, 2.f);
    dl->AddRect(v(c.min + glm::vec2(t * 0.5f)), v(c.max - glm::vec2(t * 0.5f)),
                col(shade(c.color, 0.6f)), r, 0, t);
}

void roundButton(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    const float t = line(c, 3.f);
    // Half the ring's thickness comes off, so its outer edge just touches the shorter sides. A box
    // no bigger than the ring is thick draws nothing.
    const float radius = std::min(s.x, s.y) * 0.5f - t * 0.5f;
    if (radius <= 0.f) return;
    c.drawList->AddCircleFilled(v(c.center()), radius, col(c.color), 48);
    c.drawList->AddCircle(v(c.center()), radius, col({1.f, 1.f, 1.f, 0.75f * c.color.a}), 48, t);
}

void pill(const SpriteCanvas& c, glm::vec2 mn, glm::vec2 mx, glm::vec4 color) {
    // Half the shorter side makes the ends half circles, for upright bars as well as flat ones.
    const float r = std::min(mx.y - mn.y, mx.x - mn.x) * 0.5f;
    c.drawList->AddRectFilled(v(mn), v(mx), col(color), r);
}

void barFill(const SpriteCanvas& c) {
    pill(c, c.min, c.max, c.color);
    const glm::vec2 s = c.size();
    const float r = std::min(s.x, s.y) * 0.5f;
    // The gloss is inset to stay clear of the round ends: on a 100 by 20 bar it runs from x 5 to
    // 95 and y 2.4 to 8.4.
    c.drawList->AddRectFilled(v(c.min + glm::vec2(r * 0.5f, s.y * 0.12f)),
                              v({c.max.x - r * 0.5f, c.min.y + s.y * 0.42f}),
                              col({1.f, 1.f, 1.f, 0.22f * c.color.a}), r * 0.5f);
}

void barFrame(const SpriteCanvas& c) {
    pill(c, c.min, c.max, c.color);
    const glm::vec2 s = c.size();
    const float r = std::min(s.x, s.y) * 0.5f;
    const float t = line(c, 2.f);
    // Here the path moves outwards and the radius grows with it, so the rim lies around the
    // rectangle and leaves its inside free. Its alpha stays at 0.6 or more even when the bar is
    // fainter.
    c.drawList->AddRect(v(c.min - glm::vec2(t * 0.5f)), v(c.max + glm::vec2(t * 0.5f)),
                        col({0.92f, 0.92f, 0.92f, std::max(0.6f, c.color.a)}), r + t * 0.5f, 0, t);
}

void sliderTrack(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    // The longer side sets the direction. The track takes 30 percent of the other side within
    // limits: at scale 1, a height of 40 gives 12 pixels, and 60 gives 14 instead of 18.
    if (s.x >= s.y) {
        const float h = std::clamp(s.y * 0.3f, 2.f, 14.f * c.scale);
        pill(c, {c.min.x, c.center().y - h * 0.5f}, {c.max.x, c.center().y + h * 0.5f}, c.color);
    } else {
        const float w = std::clamp(s.x * 0.3f, 2.f, 14.f * c.scale);
        pill(c, {c.center().x - w * 0.5f, c.min.y}, {c.center().x + w * 0.5f, c.max.y}, c.color);
    }
}

void swatch(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float r = (mx.x - mn.x) * 0.18f;
    c.drawList->AddRectFilled(v(mn), v(mx), col(c.color), r);
    const float t = line(c, 2.f);
    c.drawList->AddRect(v(mn + glm::vec2(t * 0.5f)), v(mx - glm::vec2(t * 0.5f)),
                        col({1.f, 1.f, 1.f, 0.9f * c.color.a}), r, 0, t);
}

}  // namespace

SpriteDrawings::SpriteDrawings() {
    const glm::vec4 orange{0.95f, 0.55f, 0.1f, 1.f};

    add("button", button, orange);
    add("toggle", button, orange);
    add("swatch", button);  // a button shape in exactly the image's colour (paint pickers)
    add("button_round", roundButton, {0.08f, 0.08f, 0.1f, 0.55f});
    add("panel", [](const SpriteCanvas& c) { roundedPanel(c, 16.f, lighten(c.color, 0.3f), 2.f); },
        {0.09f, 0.11f, 0.16f, 0.94f});
    // The same, opaque: a full-screen menu panel hides what is behind it.
    add("panel_solid",
        [](const SpriteCanvas& c) { roundedPanel(c, 16.f, lighten(c.color, 0.3f), 2.f); },
        {0.09f, 0.11f, 0.16f, 1.f});
    add("warning",
        [](const SpriteCanvas& c) {
            roundedPanel(c, 12.f, {1.f, 1.f, 1.f, 0.85f * c.color.a}, 3.f);
        },
        {0.8f, 0.f, 0.f, 0.75f});
    for (const char* name : {"shade", "fade", "video", "loading_background"}) add(name, plain);
    add("bar", barFill);
    add("bar_fill", barFill);
    add("bar_back", barFrame, {0.1f, 0.1f, 0.1f, 0.8f});
    add("slider", sliderTrack, {0.3f, 0.3f, 0.3f, 1.f});
    add("picker", swatch);
}

void SpriteDrawings::add(std::string name, SpriteDrawing draw, glm::vec4 ownColor,
                         glm::vec2 nativeSize) {
    // An empty function is ignored and leaves an existing entry as it was; otherwise a name
    // already in the table is replaced.
    if (!draw) return;
    entries_[std::move(name)] = Entry{std::move(draw), ownColor, nativeSize};
}

bool SpriteDrawings::alias(std::string name, std::string_view existing) {
    const Entry* e = find(existing);
    if (!e) return false;
    // The alias gets its own copy, so replacing the original later does not change it.
    Entry copy = *e;
    entries_[std::move(name)] = std::move(copy);
    return true;
}

const SpriteDrawings::Entry* SpriteDrawings::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

glm::vec4 SpriteDrawings::resolveColor(const Entry* entry, glm::vec4 imageColor) {
    if (!entry) return imageColor;
    // Exact white counts as no tint and keeps the drawing's own colour; any other colour replaces
    // it. Alpha is multiplied in both cases: white at alpha 0.5 on "panel" gives the panel's
    // colour at 0.47.
    const bool white = imageColor.r == 1.f && imageColor.g == 1.f && imageColor.b == 1.f;
    const glm::vec3 rgb = white ? glm::vec3(entry->color) : glm::vec3(imageColor);
    return {rgb, entry->color.a * imageColor.a};
}

void SpriteDrawings::draw(std::string_view name, const SpriteCanvas& canvas) const {
    if (!canvas.drawList) return;
    if (const Entry* e = find(name))
        e->draw(canvas);
    else
        plain(canvas);
}

}  // namespace nr
