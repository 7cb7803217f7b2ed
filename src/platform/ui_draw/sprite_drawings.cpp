#include "sprite_drawings.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace nr {

namespace {

constexpr float kPi = 3.14159265f;

ImU32 col(glm::vec4 c) {
    c = glm::clamp(c, glm::vec4(0.f), glm::vec4(1.f));
    return IM_COL32(int(c.r * 255.f + 0.5f), int(c.g * 255.f + 0.5f), int(c.b * 255.f + 0.5f),
                    int(c.a * 255.f + 0.5f));
}
glm::vec4 shade(glm::vec4 c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
glm::vec4 lighten(glm::vec4 c, float t) { return {c.r + (1.f - c.r) * t, c.g + (1.f - c.g) * t, c.b + (1.f - c.b) * t, c.a}; }
glm::vec4 withAlpha(glm::vec4 c, float a) { return {c.r, c.g, c.b, c.a * a}; }
ImVec2 v(glm::vec2 p) { return {p.x, p.y}; }

float line(const SpriteCanvas& c, float units) { return std::max(1.f, units * c.scale); }

// The largest square centred in the rectangle.
void square(const SpriteCanvas& c, glm::vec2& mn, glm::vec2& mx) {
    const glm::vec2 s = c.size();
    const float side = std::min(s.x, s.y);
    mn = c.center() - glm::vec2(side * 0.5f);
    mx = c.center() + glm::vec2(side * 0.5f);
}

void plain(const SpriteCanvas& c) { c.drawList->AddRectFilled(v(c.min), v(c.max), col(c.color)); }

void roundedPanel(const SpriteCanvas& c, float radiusUnits, glm::vec4 border, float borderUnits) {
    const glm::vec2 s = c.size();
    const float r = std::min({radiusUnits * c.scale, s.x * 0.5f, s.y * 0.5f});
    c.drawList->AddRectFilled(v(c.min), v(c.max), col(c.color), r);
    if (borderUnits > 0.f) {
        const float t = line(c, borderUnits);
        c.drawList->AddRect(v(c.min + glm::vec2(t * 0.5f)), v(c.max - glm::vec2(t * 0.5f)), col(border), r, 0, t);
    }
}

void button(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    const float r = std::min(0.22f * std::min(s.x, s.y), 18.f * c.scale);
    ImDrawList* dl = c.drawList;
    dl->AddRectFilled(v(c.min), v(c.max), col(c.color), r);
    // Light from above: a bright top half, a darker foot.
    dl->AddRectFilled(v(c.min), v({c.max.x, c.min.y + s.y * 0.5f}), col({1.f, 1.f, 1.f, 0.18f * c.color.a}), r,
                      ImDrawFlags_RoundCornersTop);
    dl->AddRectFilled(v({c.min.x, c.max.y - s.y * 0.22f}), v(c.max), col({0.f, 0.f, 0.f, 0.16f * c.color.a}), r,
                      ImDrawFlags_RoundCornersBottom);
    const float t = line(c, 2.f);
    dl->AddRect(v(c.min + glm::vec2(t * 0.5f)), v(c.max - glm::vec2(t * 0.5f)), col(shade(c.color, 0.6f)), r, 0, t);
}

void roundButton(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    const float t = line(c, 3.f);
    const float radius = std::min(s.x, s.y) * 0.5f - t * 0.5f;
    if (radius <= 0.f) return;
    c.drawList->AddCircleFilled(v(c.center()), radius, col(c.color), 48);
    c.drawList->AddCircle(v(c.center()), radius, col({1.f, 1.f, 1.f, 0.75f * c.color.a}), 48, t);
}

void pill(const SpriteCanvas& c, glm::vec2 mn, glm::vec2 mx, glm::vec4 color) {
    const float r = std::min(mx.y - mn.y, mx.x - mn.x) * 0.5f;
    c.drawList->AddRectFilled(v(mn), v(mx), col(color), r);
}

void barFill(const SpriteCanvas& c) {
    pill(c, c.min, c.max, c.color);
    const glm::vec2 s = c.size();
    const float r = std::min(s.x, s.y) * 0.5f;
    c.drawList->AddRectFilled(v(c.min + glm::vec2(r * 0.5f, s.y * 0.12f)), v({c.max.x - r * 0.5f, c.min.y + s.y * 0.42f}),
                              col({1.f, 1.f, 1.f, 0.22f * c.color.a}), r * 0.5f);
}

void barFrame(const SpriteCanvas& c) {
    pill(c, c.min, c.max, c.color);
    const glm::vec2 s = c.size();
    const float r = std::min(s.x, s.y) * 0.5f;
    const float t = line(c, 2.f);
    c.drawList->AddRect(v(c.min - glm::vec2(t * 0.5f)), v(c.max + glm::vec2(t * 0.5f)),
                        col({0.92f, 0.92f, 0.92f, std::max(0.6f, c.color.a)}), r + t * 0.5f, 0, t);
}

void sliderTrack(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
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
    c.drawList->AddRect(v(mn + glm::vec2(t * 0.5f)), v(mx - glm::vec2(t * 0.5f)), col({1.f, 1.f, 1.f, 0.9f * c.color.a}),
                        r, 0, t);
}

// The ten corners of a five-pointed star, clockwise on screen from the top.
void starPoints(const SpriteCanvas& c, ImVec2 out[10]) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float outer = (mx.x - mn.x) * 0.5f;
    const float inner = outer * 0.45f;
    const glm::vec2 center = (mn + mx) * 0.5f + glm::vec2(0.f, outer * 0.06f);
    for (int i = 0; i < 10; ++i) {
        const float a = -kPi / 2.f + float(i) * kPi / 5.f;
        const float r = i % 2 == 0 ? outer : inner;
        out[i] = ImVec2(center.x + r * std::cos(a), center.y + r * std::sin(a));
    }
}

// Fills a star without anti-aliased seams between its triangles.
void fillStar(ImDrawList* dl, const ImVec2 p[10], ImU32 color) {
    ImVec2 center(0.f, 0.f);
    for (int i = 0; i < 10; i += 2) {
        center.x += p[i + 1].x * 0.2f;
        center.y += p[i + 1].y * 0.2f;
    }
    const ImDrawListFlags saved = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (int i = 0; i < 10; ++i) {
        const ImVec2 tri[3] = {center, p[i], p[(i + 1) % 10]};
        dl->AddConvexPolyFilled(tri, 3, color);
    }
    dl->Flags = saved;
}

void starFilled(const SpriteCanvas& c) {
    ImVec2 p[10];
    starPoints(c, p);
    fillStar(c.drawList, p, col(c.color));
    c.drawList->AddPolyline(p, 10, col(shade(c.color, 0.55f)), ImDrawFlags_Closed, line(c, 2.f));
}

void starEmpty(const SpriteCanvas& c) {
    ImVec2 p[10];
    starPoints(c, p);
    fillStar(c.drawList, p, col(withAlpha(shade(c.color, 0.4f), 0.45f)));
    c.drawList->AddPolyline(p, 10, col(c.color), ImDrawFlags_Closed, line(c, 2.5f));
}

// Lettering with a dark rim, fitted into the rectangle.
void lettering(const SpriteCanvas& c, const char* text, float heightShare, glm::vec2 mn, glm::vec2 mx) {
    if (!c.font) return;
    const glm::vec2 s = mx - mn;
    float px = s.y * heightShare;
    ImFont* font = c.font(px, true);
    if (!font || px < 1.f) return;
    ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0.f, text);
    if (size.x > s.x * 0.92f && size.x > 0.f) {
        px *= s.x * 0.92f / size.x;
        size = font->CalcTextSizeA(px, FLT_MAX, 0.f, text);
    }
    const glm::vec2 at = (mn + mx) * 0.5f - glm::vec2(size.x, size.y) * 0.5f;
    const float rim = std::max(1.f, px * 0.05f);
    const ImU32 dark = col({0.f, 0.f, 0.f, 0.85f * c.color.a});
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * kPi / 4.f;
        c.drawList->AddText(font, px, ImVec2(std::round(at.x + rim * std::cos(a)), std::round(at.y + rim * std::sin(a))),
                            dark, text);
    }
    c.drawList->AddText(font, px, ImVec2(std::round(at.x), std::round(at.y)), col(c.color), text);
}

void countdownWord(const SpriteCanvas& c, const char* word) {
    const glm::vec2 s = c.size();
    const float r = s.y * 0.25f;
    c.drawList->AddRectFilled(v(c.min + s * glm::vec2(0.02f, 0.12f)), v(c.max - s * glm::vec2(0.02f, 0.12f)),
                              col({0.03f, 0.03f, 0.06f, 0.6f * c.color.a}), r);
    lettering(c, word, 0.62f, c.min, c.max);
}

void countdownDigit(const SpriteCanvas& c, const char* digit) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float radius = (mx.x - mn.x) * 0.46f;
    const glm::vec2 center = (mn + mx) * 0.5f;
    c.drawList->AddCircleFilled(v(center), radius, col({0.03f, 0.03f, 0.06f, 0.6f * c.color.a}), 64);
    c.drawList->AddCircle(v(center), radius, col(c.color), 64, std::max(2.f, radius * 0.09f));
    lettering(c, digit, 0.8f, mn, mx);
}

void countdownGo(const SpriteCanvas& c) {
    // A burst behind the word.
    const glm::vec2 center = c.center();
    const glm::vec2 s = c.size();
    ImVec2 p[24];
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) * kPi / 12.f;
        const float r = i % 2 == 0 ? 0.5f : 0.36f;
        p[i] = ImVec2(center.x + std::cos(a) * s.x * r, center.y + std::sin(a) * s.y * r);
    }
    ImDrawList* dl = c.drawList;
    const ImDrawListFlags saved = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (int i = 0; i < 24; ++i) {
        const ImVec2 tri[3] = {v(center), p[i], p[(i + 1) % 24]};
        dl->AddConvexPolyFilled(tri, 3, col(withAlpha(c.color, 0.3f)));
    }
    dl->Flags = saved;
    lettering(c, "GO!", 0.7f, c.min, c.max);
}

void nosBottle(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float side = mx.x - mn.x;
    ImDrawList* dl = c.drawList;
    const glm::vec2 bodyMin{mn.x + side * 0.27f, mn.y + side * 0.3f}, bodyMax{mx.x - side * 0.27f, mx.y - side * 0.03f};
    const float bodyR = (bodyMax.x - bodyMin.x) * 0.3f;
    dl->AddRectFilled(v({mn.x + side * 0.41f, mn.y + side * 0.13f}), v({mx.x - side * 0.41f, bodyMin.y + bodyR}),
                      col(shade(c.color, 0.8f)));  // neck
    dl->AddRectFilled(v({mn.x + side * 0.36f, mn.y + side * 0.04f}), v({mx.x - side * 0.36f, mn.y + side * 0.15f}),
                      col({0.8f, 0.12f, 0.1f, c.color.a}), side * 0.02f);  // valve
    dl->AddRectFilled(v(bodyMin), v(bodyMax), col(c.color), bodyR);
    dl->AddRectFilled(v({bodyMin.x + side * 0.04f, bodyMin.y + side * 0.06f}),
                      v({bodyMin.x + side * 0.1f, bodyMax.y - side * 0.08f}), col({1.f, 1.f, 1.f, 0.35f * c.color.a}),
                      side * 0.03f);  // shine
    const glm::vec2 bandMin{bodyMin.x, bodyMin.y + side * 0.2f}, bandMax{bodyMax.x, bodyMin.y + side * 0.42f};
    dl->AddRectFilled(v(bandMin), v(bandMax), col({0.95f, 0.95f, 0.95f, c.color.a}));
    if (c.font) {
        const float px = (bandMax.y - bandMin.y) * 0.8f;
        if (ImFont* f = c.font(px, true)) {
            const ImVec2 ts = f->CalcTextSizeA(px, FLT_MAX, 0.f, "NOS");
            const float fit = std::min(1.f, (bandMax.x - bandMin.x) * 0.9f / std::max(1.f, ts.x));
            const glm::vec2 at = (bandMin + bandMax) * 0.5f - glm::vec2(ts.x, ts.y) * fit * 0.5f;
            dl->AddText(f, px * fit, v(glm::round(at)), col({0.75f, 0.1f, 0.1f, c.color.a}), "NOS");
        }
    }
}

void lock(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float side = mx.x - mn.x;
    ImDrawList* dl = c.drawList;
    const float t = side * 0.11f;
    const glm::vec2 arcCenter{(mn.x + mx.x) * 0.5f, mn.y + side * 0.4f};
    const float r = side * 0.22f;
    dl->PathLineTo(v({arcCenter.x - r, mn.y + side * 0.5f}));
    dl->PathArcTo(v(arcCenter), r, kPi, 2.f * kPi, 24);  // over the top (y points down)
    dl->PathLineTo(v({arcCenter.x + r, mn.y + side * 0.5f}));
    dl->PathStroke(col(shade(c.color, 0.8f)), 0, t);
    const glm::vec2 bodyMin{mn.x + side * 0.15f, mn.y + side * 0.45f}, bodyMax{mx.x - side * 0.15f, mx.y - side * 0.05f};
    dl->AddRectFilled(v(bodyMin), v(bodyMax), col(c.color), side * 0.08f);
    const glm::vec2 hole{(mn.x + mx.x) * 0.5f, bodyMin.y + (bodyMax.y - bodyMin.y) * 0.42f};
    const ImU32 dark = col({0.1f, 0.1f, 0.12f, c.color.a});
    dl->AddCircleFilled(v(hole), side * 0.07f, dark, 20);
    dl->AddRectFilled(v({hole.x - side * 0.03f, hole.y}), v({hole.x + side * 0.03f, hole.y + side * 0.16f}), dark);
}

void stopwatch(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float side = mx.x - mn.x;
    const glm::vec2 center{(mn.x + mx.x) * 0.5f, mn.y + side * 0.56f};
    const float r = side * 0.4f;
    ImDrawList* dl = c.drawList;
    dl->AddRectFilled(v({center.x - side * 0.08f, mn.y}), v({center.x + side * 0.08f, mn.y + side * 0.14f}), col(c.color));
    dl->AddCircleFilled(v(center), r, col(c.color), 32);
    dl->AddCircleFilled(v(center), r * 0.78f, col({1.f, 1.f, 1.f, c.color.a}), 32);
    const ImU32 hand = col({0.1f, 0.1f, 0.1f, c.color.a});
    const float t = std::max(1.f, side * 0.08f);
    dl->AddLine(v(center), v(center + glm::vec2(0.f, -r * 0.62f)), hand, t);
    dl->AddLine(v(center), v(center + glm::vec2(r * 0.42f, 0.f)), hand, t);
}

// A gold coin: rim, face and a raised inner ring.
void coin(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float r = (mx.x - mn.x) * 0.5f;
    const glm::vec2 center = (mn + mx) * 0.5f;
    ImDrawList* dl = c.drawList;
    dl->AddCircleFilled(v(center), r, col(shade(c.color, 0.7f)), 32);
    dl->AddCircleFilled(v(center - glm::vec2(r * 0.04f)), r * 0.86f, col(c.color), 32);
    dl->AddCircle(v(center), r * 0.58f, col(shade(c.color, 0.75f)), 32, std::max(1.f, r * 0.12f));
    dl->AddCircleFilled(v(center - glm::vec2(r * 0.3f)), r * 0.14f, col({1.f, 1.f, 0.9f, c.color.a * 0.8f}), 12);
}

void vignette(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    const ImU32 edge = col(c.color), clear = col(withAlpha(c.color, 0.f));
    const float bx = s.x * 0.18f, by = s.y * 0.22f;
    ImDrawList* dl = c.drawList;
    dl->AddRectFilledMultiColor(v(c.min), v({c.min.x + bx, c.max.y}), edge, clear, clear, edge);
    dl->AddRectFilledMultiColor(v({c.max.x - bx, c.min.y}), v(c.max), clear, edge, edge, clear);
    dl->AddRectFilledMultiColor(v(c.min), v({c.max.x, c.min.y + by}), edge, edge, clear, clear);
    dl->AddRectFilledMultiColor(v({c.min.x, c.max.y - by}), v(c.max), clear, clear, edge, edge);
}

}  // namespace

SpriteDrawings::SpriteDrawings() {
    const glm::vec4 orange{0.95f, 0.55f, 0.1f, 1.f};
    const glm::vec4 gold{1.f, 0.8f, 0.15f, 1.f};

    add("button", button, orange);
    add("toggle", button, orange);
    add("swatch", button);  // a button shape in exactly the image's colour (paint pickers)
    add("button_round", roundButton, {0.08f, 0.08f, 0.1f, 0.55f});
    add("panel", [](const SpriteCanvas& c) { roundedPanel(c, 16.f, lighten(c.color, 0.3f), 2.f); },
        {0.09f, 0.11f, 0.16f, 0.94f});
    // The same, opaque: a full-screen menu panel hides what is behind it.
    add("panel_solid", [](const SpriteCanvas& c) { roundedPanel(c, 16.f, lighten(c.color, 0.3f), 2.f); },
        {0.09f, 0.11f, 0.16f, 1.f});
    add("warning", [](const SpriteCanvas& c) { roundedPanel(c, 12.f, {1.f, 1.f, 1.f, 0.85f * c.color.a}, 3.f); },
        {0.8f, 0.f, 0.f, 0.75f});
    for (const char* name : {"shade", "fade", "video", "loading_background"}) add(name, plain);
    add("bar", barFill);
    add("bar_fill", barFill);
    add("bar_back", barFrame, {0.1f, 0.1f, 0.1f, 0.8f});
    alias("health_frame", "bar_back");
    add("slider", sliderTrack, {0.3f, 0.3f, 0.3f, 1.f});
    add("picker", swatch);
    add("star", starFilled, gold, {128.f, 128.f});
    alias("star_on", "star");
    alias("star_filled", "star");
    add("star_off", starEmpty, {0.6f, 0.6f, 0.6f, 1.f}, {128.f, 128.f});
    alias("star_empty", "star_off");
    add("nos_bottle", nosBottle, {0.2f, 0.55f, 1.f, 1.f}, {128.f, 128.f});
    add("lock", lock, {0.85f, 0.85f, 0.88f, 1.f}, {128.f, 128.f});
    add("best_time", stopwatch, gold, {64.f, 64.f});
    add("coin", coin, {1.f, 0.78f, 0.15f, 1.f}, {64.f, 64.f});
    add("boost_overlay", vignette, {0.35f, 0.8f, 1.f, 0.9f});

    add("countdown_ready", [](const SpriteCanvas& c) { countdownWord(c, "READY"); }, {1.f, 0.85f, 0.1f, 1.f},
        {512.f, 192.f});
    add("countdown_three", [](const SpriteCanvas& c) { countdownDigit(c, "3"); }, {1.f, 0.28f, 0.2f, 1.f},
        {192.f, 256.f});
    add("countdown_two", [](const SpriteCanvas& c) { countdownDigit(c, "2"); }, {1.f, 0.6f, 0.1f, 1.f},
        {192.f, 256.f});
    add("countdown_one", [](const SpriteCanvas& c) { countdownDigit(c, "1"); }, {0.95f, 0.9f, 0.2f, 1.f},
        {192.f, 256.f});
    add("countdown_go", countdownGo, {0.25f, 0.95f, 0.35f, 1.f}, {384.f, 256.f});
    alias("ready", "countdown_ready");
    alias("3", "countdown_three");
    alias("2", "countdown_two");
    alias("1", "countdown_one");
    alias("go", "countdown_go");
}

void SpriteDrawings::add(std::string name, SpriteDrawing draw, glm::vec4 ownColor, glm::vec2 nativeSize) {
    if (!draw) return;
    entries_[std::move(name)] = Entry{std::move(draw), ownColor, nativeSize};
}

bool SpriteDrawings::alias(std::string name, std::string_view existing) {
    const Entry* e = find(existing);
    if (!e) return false;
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
