/*
 * Draws the game's sprites as vector shapes through Dear ImGui and registers them by name.
 * registerGameSprites is the way in: it hands each drawing function to the given SpriteDrawings
 * with a colour and size, then adds second names. A drawing works out its shapes as shares of the
 * canvas rectangle, so it scales freely, and appends them to the canvas's draw list from back to
 * front, since later shapes cover earlier ones. Fixed colours, such as the red valve, take their
 * alpha from the canvas colour so that they fade along with the rest.
 */
#include "look/sprites.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/ui_draw/sprite_drawings.h"
#include "platform/ui_draw/sprite_paint.h"

namespace nitro::look {

namespace {

using nr::SpriteCanvas;

using nr::kPi;
using namespace nr::paint;

// The ten corners of a five-pointed star, clockwise on screen from the top.
void starPoints(const SpriteCanvas& c, ImVec2 out[10]) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float outer = (mx.x - mn.x) * 0.5f;
    const float inner = outer * 0.45f;
    // The top tip reaches a full radius up, but the lowest tips only 0.81 of it down, so the star
    // would look too high if centred. Moving it down by 0.06 leaves 0.94 above the middle and 0.87
    // below.
    const glm::vec2 center = (mn + mx) * 0.5f + glm::vec2(0.f, outer * 0.06f);
    for (int i = 0; i < 10; ++i) {
        // Starts straight up and turns 36 degrees a step; with y pointing down, a growing angle
        // runs clockwise. Even indices are tips and odd ones inner corners, which fillStar relies
        // on.
        const float a = -kPi / 2.f + float(i) * kPi / 5.f;
        const float r = i % 2 == 0 ? outer : inner;
        out[i] = ImVec2(center.x + r * std::cos(a), center.y + r * std::sin(a));
    }
}

// Fills a star without anti-aliased seams between its triangles.
void fillStar(ImDrawList* dl, const ImVec2 p[10], ImU32 color) {
    // The centre is the mean of the five inner corners, the odd indices, each weighing a fifth.
    ImVec2 center(0.f, 0.f);
    for (int i = 0; i < 10; i += 2) {
        center.x += p[i + 1].x * 0.2f;
        center.y += p[i + 1].y * 0.2f;
    }
    // Anti-aliasing would soften every triangle's edges, also those shared inside the star, and
    // show them as lines. The flags belong to the whole draw list, so they are put back
    // afterwards.
    const ImDrawListFlags saved = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    // A star is not convex, so it is filled as ten triangles around the centre; the modulo joins
    // the last corner to the first.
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
    // Drawn after the fill, so that the smooth outline hides its hard edges.
    c.drawList->AddPolyline(p, 10, col(shade(c.color, 0.55f)), ImDrawFlags_Closed, line(c, 2.f));
}

void starEmpty(const SpriteCanvas& c) {
    ImVec2 p[10];
    starPoints(c, p);
    fillStar(c.drawList, p, col(withAlpha(shade(c.color, 0.4f), 0.45f)));
    c.drawList->AddPolyline(p, 10, col(c.color), ImDrawFlags_Closed, line(c, 2.5f));
}

// Lettering with a dark rim, fitted into the rectangle.
void lettering(const SpriteCanvas& c, const char* text, float heightShare, glm::vec2 mn,
               glm::vec2 mx) {
    if (!c.font) return;
    const glm::vec2 s = mx - mn;
    float px = s.y * heightShare;
    ImFont* font = c.font(px, true);
    if (!font || px < 1.f) return;
    ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0.f, text);
    // Text wider than 92% of the rectangle is shrunk to fit. In 512 by 192 at a share of 0.62 the
    // size starts at 119; a text 600 wide is cut to 471, at a size of about 93. It is measured
    // again because the centring below needs the new extent.
    if (size.x > s.x * 0.92f && size.x > 0.f) {
        px *= s.x * 0.92f / size.x;
        size = font->CalcTextSizeA(px, FLT_MAX, 0.f, text);
    }
    const glm::vec2 at = (mn + mx) * 0.5f - glm::vec2(size.x, size.y) * 0.5f;
    const float rim = std::max(1.f, px * 0.05f);
    const ImU32 dark = col({0.f, 0.f, 0.f, 0.85f * c.color.a});
    // The rim is eight dark copies set in a circle around the text, 45 degrees apart. Whole pixel
    // positions keep the glyphs sharp.
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * kPi / 4.f;
        c.drawList->AddText(
            font, px,
            ImVec2(std::round(at.x + rim * std::cos(a)), std::round(at.y + rim * std::sin(a))),
            dark, text);
    }
    // Comes last, to cover the middle of the dark copies.
    c.drawList->AddText(font, px, ImVec2(std::round(at.x), std::round(at.y)), col(c.color), text);
}

void countdownWord(const SpriteCanvas& c, const char* word) {
    const glm::vec2 s = c.size();
    const float r = s.y * 0.25f;
    // The plate spans 96% of the width, so the lettering, held to 92%, stays on it although it is
    // fitted to the full rectangle.
    c.drawList->AddRectFilled(v(c.min + s * glm::vec2(0.02f, 0.12f)),
                              v(c.max - s * glm::vec2(0.02f, 0.12f)),
                              col({0.03f, 0.03f, 0.06f, 0.6f * c.color.a}), r);
    lettering(c, word, 0.62f, c.min, c.max);
}

void countdownDigit(const SpriteCanvas& c, const char* digit) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float radius = (mx.x - mn.x) * 0.46f;
    const glm::vec2 center = (mn + mx) * 0.5f;
    c.drawList->AddCircleFilled(v(center), radius, col({0.03f, 0.03f, 0.06f, 0.6f * c.color.a}),
                                64);
    // The ring is centred on the disc's edge, so half its width lies outside. At a side of 192 the
    // radius is 88 and the ring 8 wide, reaching 92 of the 96 available.
    c.drawList->AddCircle(v(center), radius, col(c.color), 64, std::max(2.f, radius * 0.09f));
    lettering(c, digit, 0.8f, mn, mx);
}

void countdownGo(const SpriteCanvas& c) {
    // A burst behind the word.
    const glm::vec2 center = c.center();
    const glm::vec2 s = c.size();
    ImVec2 p[24];
    // Twelve points alternate with twelve notches. Width and height scale separately, so the burst
    // stretches with the rectangle instead of staying round.
    for (int i = 0; i < 24; ++i) {
        const float a = float(i) * kPi / 12.f;
        const float r = i % 2 == 0 ? 0.5f : 0.36f;
        p[i] = ImVec2(center.x + std::cos(a) * s.x * r, center.y + std::sin(a) * s.y * r);
    }
    ImDrawList* dl = c.drawList;
    const ImDrawListFlags saved = dl->Flags;
    // Hard edges for the same reason as in fillStar, and more so here: the fill is translucent, so
    // blended seams would show through.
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
    const glm::vec2 bodyMin{mn.x + side * 0.27f, mn.y + side * 0.3f},
        bodyMax{mx.x - side * 0.27f, mx.y - side * 0.03f};
    const float bodyR = (bodyMax.x - bodyMin.x) * 0.3f;
    // The neck runs one corner radius down into the body, which is painted later and hides the
    // join. The valve likewise overlaps the neck's top.
    dl->AddRectFilled(v({mn.x + side * 0.41f, mn.y + side * 0.13f}),
                      v({mx.x - side * 0.41f, bodyMin.y + bodyR}),
                      col(shade(c.color, 0.8f)));  // neck
    dl->AddRectFilled(v({mn.x + side * 0.36f, mn.y + side * 0.04f}),
                      v({mx.x - side * 0.36f, mn.y + side * 0.15f}),
                      col({0.8f, 0.12f, 0.1f, c.color.a}), side * 0.02f);  // valve
    dl->AddRectFilled(v(bodyMin), v(bodyMax), col(c.color), bodyR);
    // Painted before the band, which then covers the middle of the shine as a label would.
    dl->AddRectFilled(v({bodyMin.x + side * 0.04f, bodyMin.y + side * 0.06f}),
                      v({bodyMin.x + side * 0.1f, bodyMax.y - side * 0.08f}),
                      col({1.f, 1.f, 1.f, 0.35f * c.color.a}),
                      side * 0.03f);  // shine
    // The band starts 0.2 of the side below the body's top, past the corner radius of about 0.14,
    // so its square ends meet straight sides.
    const glm::vec2 bandMin{bodyMin.x, bodyMin.y + side * 0.2f},
        bandMax{bodyMax.x, bodyMin.y + side * 0.42f};
    dl->AddRectFilled(v(bandMin), v(bandMax), col({0.95f, 0.95f, 0.95f, c.color.a}));
    if (c.font) {
        const float px = (bandMax.y - bandMin.y) * 0.8f;
        if (ImFont* f = c.font(px, true)) {
            const ImVec2 ts = f->CalcTextSizeA(px, FLT_MAX, 0.f, "NOS");
            // Only ever shrinks the text. With a side of 128, 90% of the band is 53 wide, so a
            // text of 60 gets 0.88. The lower bound of 1 prevents a division by zero.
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
    // One open path: up the left leg, over the arc, down the right leg. The legs end at 0.5 of the
    // side, below the body's top at 0.45, so the body hides their ends.
    dl->PathLineTo(v({arcCenter.x - r, mn.y + side * 0.5f}));
    dl->PathArcTo(v(arcCenter), r, kPi, 2.f * kPi, 24);  // over the top (y points down)
    dl->PathLineTo(v({arcCenter.x + r, mn.y + side * 0.5f}));
    dl->PathStroke(col(shade(c.color, 0.8f)), 0, t);
    const glm::vec2 bodyMin{mn.x + side * 0.15f, mn.y + side * 0.45f},
        bodyMax{mx.x - side * 0.15f, mx.y - side * 0.05f};
    dl->AddRectFilled(v(bodyMin), v(bodyMax), col(c.color), side * 0.08f);
    const glm::vec2 hole{(mn.x + mx.x) * 0.5f, bodyMin.y + (bodyMax.y - bodyMin.y) * 0.42f};
    const ImU32 dark = col({0.1f, 0.1f, 0.12f, c.color.a});
    dl->AddCircleFilled(v(hole), side * 0.07f, dark, 20);
    // The slot starts at the circle's centre, so the two join into one keyhole.
    dl->AddRectFilled(v({hole.x - side * 0.03f, hole.y}),
                      v({hole.x + side * 0.03f, hole.y + side * 0.16f}), dark);
}

void stopwatch(const SpriteCanvas& c) {
    glm::vec2 mn, mx;
    square(c, mn, mx);
    const float side = mx.x - mn.x;
    const glm::vec2 center{(mn.x + mx.x) * 0.5f, mn.y + side * 0.56f};
    const float r = side * 0.4f;
    ImDrawList* dl = c.drawList;
    dl->AddRectFilled(v({center.x - side * 0.08f, mn.y}),
                      v({center.x + side * 0.08f, mn.y + side * 0.14f}), col(c.color));
    dl->AddCircleFilled(v(center), r, col(c.color), 32);
    // The white face leaves 22% of the radius as a coloured rim. Both hands, at 0.62 and 0.42 of
    // the radius, end inside it.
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
    // The face is moved up and left, which leaves the dark rim thicker at the lower right, as if
    // lit from the side where the highlight sits. The shift is small enough to keep some rim all
    // round.
    dl->AddCircleFilled(v(center - glm::vec2(r * 0.04f)), r * 0.86f, col(c.color), 32);
    dl->AddCircle(v(center), r * 0.58f, col(shade(c.color, 0.75f)), 32, std::max(1.f, r * 0.12f));
    dl->AddCircleFilled(v(center - glm::vec2(r * 0.3f)), r * 0.14f,
                        col({1.f, 1.f, 0.9f, c.color.a * 0.8f}), 12);
}

// The boost's frame: a thin glow at the screen's edges and streaks of speed
// rushing out from the middle, only in the outer band, so the road ahead and
// the HUD stay clear. The streaks step on every other drawn frame, which
// reads as motion; nothing else of the frame's picture depends on it.
void boostFrame(const SpriteCanvas& c) {
    const glm::vec2 s = c.size();
    // The clear end is the same colour at zero alpha, so the glow fades without changing hue.
    const ImU32 edge = col(c.color), clear = col(withAlpha(c.color, 0.f));
    const float bx = s.x * 0.08f, by = s.y * 0.1f;
    ImDrawList* dl = c.drawList;
    // Corner colours go clockwise from the upper left. The four bands overlap in the corners,
    // which glow more strongly.
    dl->AddRectFilledMultiColor(v(c.min), v({c.min.x + bx, c.max.y}), edge, clear, clear, edge);
    dl->AddRectFilledMultiColor(v({c.max.x - bx, c.min.y}), v(c.max), clear, edge, edge, clear);
    dl->AddRectFilledMultiColor(v(c.min), v({c.max.x, c.min.y + by}), edge, edge, clear, clear);
    dl->AddRectFilledMultiColor(v({c.min.x, c.max.y - by}), v(c.max), clear, clear, edge, edge);

    constexpr int kStreaks = 36;
    const glm::vec2 mid = c.center();
    const float reach = 0.5f * glm::length(s);
    // Counts drawn frames, not time, so the streaks change faster at a higher frame rate.
    const auto phase = std::uint32_t(ImGui::GetFrameCount() / 2);
    // Mixes the bits into a repeatable number from 0 to 1, so a streak keeps its shape for both
    // frames of a phase. Unsigned overflow wraps by definition.
    auto hash = [](std::uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return float(x & 0xffffU) / 65535.f;
    };
    const glm::vec4 white{1.f, 1.f, 1.f, 0.9f * c.color.a};
    dl->PushClipRect(v(c.min), v(c.max), true);  // the streaks run out past the corners
    for (int i = 0; i < kStreaks; ++i) {
        // Each streak uses three numbers, k to k + 2, so the step of 3 keeps them apart. A frame
        // uses 108 in all, fewer than the 131 a phase moves on, so neighbouring phases share none.
        const std::uint32_t k = std::uint32_t(i) * 3u + phase * 131u;
        // Each streak varies only within its own 10 degree slot, which spreads them evenly: streak
        // 5 with a hash of 0.5 points to 55 degrees.
        const float angle = (float(i) + hash(k)) / float(kStreaks) * 2.f * kPi;
        const glm::vec2 dir{std::cos(angle), std::sin(angle)};
        // On 1920 by 1080 the reach is about 1101, so tips lie 683 to 925 from the middle. The
        // upper and lower edges are only 540 away, so streaks pointing straight up or down are
        // clipped entirely.
        const float inner = reach * (0.62f + 0.22f * hash(k + 1u));
        const float outer = reach * 1.02f;
        const float half = reach * (0.002f + 0.004f * hash(k + 2u));
        const glm::vec2 across{-dir.y * half, dir.x * half};
        const glm::vec2 tip = mid + dir * inner, foot = mid + dir * outer;
        dl->AddTriangleFilled(v(tip), v(foot + across), v(foot - across), col(white));
    }
    dl->PopClipRect();
}

}  // namespace

void registerGameSprites(nr::SpriteDrawings& drawings) {
    const glm::vec4 gold{1.f, 0.8f, 0.15f, 1.f};
    auto add = [&drawings](std::string name, nr::SpriteDrawing draw,
                           glm::vec4 color = glm::vec4(1.f),
                           glm::vec2 nativeSize = glm::vec2(0.f)) {
        drawings.add(std::move(name), std::move(draw), color, nativeSize);
    };
    auto alias = [&drawings](std::string name, std::string_view existing) {
        drawings.alias(std::move(name), existing);
    };
    // bar_back is not among the drawings added below, so this alias depends on the drawings having
    // it by other means.
    alias("health_frame", "bar_back");
    add("star", starFilled, gold, {128.f, 128.f});
    alias("star_on", "star");
    alias("star_filled", "star");
    add("star_off", starEmpty, {0.6f, 0.6f, 0.6f, 1.f}, {128.f, 128.f});
    alias("star_empty", "star_off");
    add("nos_bottle", nosBottle, {0.2f, 0.55f, 1.f, 1.f}, {128.f, 128.f});
    add("lock", lock, {0.85f, 0.85f, 0.88f, 1.f}, {128.f, 128.f});
    add("coin", coin, {1.f, 0.78f, 0.15f, 1.f}, {64.f, 64.f});
    add("best_time", stopwatch, gold, {64.f, 64.f});
    // Takes the default size of zero. In this colour, the alpha of 0.5 brings the white streaks to
    // 0.45.
    add("boost_overlay", boostFrame, {0.35f, 0.8f, 1.f, 0.5f});

    add("countdown_ready", [](const SpriteCanvas& c) { countdownWord(c, "READY"); },
        {1.f, 0.85f, 0.1f, 1.f}, {512.f, 192.f});
    add("countdown_three", [](const SpriteCanvas& c) { countdownDigit(c, "3"); },
        {1.f, 0.28f, 0.2f, 1.f}, {192.f, 256.f});
    add("countdown_two", [](const SpriteCanvas& c) { countdownDigit(c, "2"); },
        {1.f, 0.6f, 0.1f, 1.f}, {192.f, 256.f});
    add("countdown_one", [](const SpriteCanvas& c) { countdownDigit(c, "1"); },
        {0.95f, 0.9f, 0.2f, 1.f}, {192.f, 256.f});
    add("countdown_go", countdownGo, {0.25f, 0.95f, 0.35f, 1.f}, {384.f, 256.f});
    // Short names for the countdown, so that either name gives the same picture.
    alias("ready", "countdown_ready");
    alias("3", "countdown_three");
    alias("2", "countdown_two");
    alias("1", "countdown_one");
    alias("go", "countdown_go");
}

}  // namespace nitro::look
