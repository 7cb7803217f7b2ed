#include "ui_renderer.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>

#include "internal/fill_clip.h"
#include "internal/font_cache.h"
#include "internal/live_textures.h"
#include "internal/text_layout.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/sdl/sdl_api.h"
#include "platform/ui/image.h"
#include "platform/ui/layout.h"
#include "platform/ui/line_picture.h"
#include "platform/ui/live_picture.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite_registry.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "platform/window/window.h"

namespace nr {

namespace {

// Whether a GL context is current through SDL; with SDL never loaded (no
// window was opened) none can be.
bool glContextCurrent() {
    const sdl::Api* api = sdl::loaded();
    return api && api->SDL_GL_GetCurrentContext();
}

constexpr int kMouse = INT_MIN;  // the mouse's pointer id; fingers use their own
const glm::vec4 kAccent{0.95f, 0.55f, 0.1f, 1.f};
constexpr double kRebakeInterval = 0.2;  // seconds of real time between font bakes

ImU32 col(glm::vec4 c) {
    c = glm::clamp(c, glm::vec4(0.f), glm::vec4(1.f));
    return IM_COL32(int(c.r * 255.f + 0.5f), int(c.g * 255.f + 0.5f), int(c.b * 255.f + 0.5f),
                    int(c.a * 255.f + 0.5f));
}
ImVec2 v(glm::vec2 p) {
    return {p.x, p.y};
}

// Keeps our ImGui context current for a scope and puts back whichever was.
class ContextScope {
  public:
    explicit ContextScope(ImGuiContext* c) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(c);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }

  private:
    ImGuiContext* previous_;
};

// The product of the local y scales from the object up to its root canvas:
// what a panel's pop-in tween does to its texts.
float objectScale(const Object& o) {
    float s = 1.f;
    const Canvas* root = rootCanvas(o);
    for (const Object* p = &o; p && root && p != &root->object(); p = p->parent())
        s *= std::fabs(p->localScale().y);
    return std::isfinite(s) ? s : 0.f;
}

}  // namespace

glm::vec4 UiRenderer::tinted(glm::vec4 c, Look look) {
    switch (look) {
        case Look::Hover:
            return {glm::mix(glm::vec3(c), glm::vec3(1.f), 0.12f), c.a};
        case Look::Pressed:
            return {glm::vec3(c) * 0.75f, c.a};
        case Look::Greyed: {
            const float lum = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
            return {glm::mix(glm::vec3(c), glm::vec3(lum), 0.75f) * 0.8f, c.a * 0.6f};
        }
        case Look::Normal:
            break;
    }
    return c;
}

UiRenderer::UiRenderer(Engine& engine, SDL_Window* window, UiRendererOptions options)
    : engine_(engine),
      window_(window),
      options_(std::move(options)),
      fonts_(std::make_unique<FontCache>()),
      live_(std::make_unique<LiveTextures>()),
      taps_(engine) {
    IMGUI_CHECKVERSION();
    // A window is SDL's: its library is in the process already, and the
    // table is there for the size and context queries below.
    if (window_) sdl::load();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;

    if (!fonts_->load(options_.fontDir))
        logWarn(fonts_->error() + "; the interface uses the built-in font");
    // The sizes the interface's labels use, at this window's scale, so the
    // first frame is drawn with them.
    const glm::vec2 screen = screenSize();
    const float scale =
        screen.x > 0.f && screen.y > 0.f ? std::sqrt(screen.x / 1280.f * screen.y / 720.f) : 1.f;
    for (float size : {14.f, 16.f, 20.f, 22.f, 24.f, 26.f, 28.f, 32.f, 36.f, 40.f, 44.f, 56.f})
        fonts_->font(size * scale, false);
    for (float size : {24.f, 32.f, 40.f}) fonts_->font(size * scale, true);
    fonts_->rebuild(*io.Fonts);

    if (!window_) {
        error_ = "no window to draw the interface in";
    } else if (!glContextCurrent()) {
        error_ = "no OpenGL context is current for the interface";
    } else {
        backend_ = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!backend_) error_ = "the interface drawing could not start on this OpenGL";
    }
    ready_ = backend_;
    if (!ready_) logWarn("the interface is not drawn: " + error_);
    // Systems go in the order they were added, the window before us: free
    // the backend while its context is still there.
    Window* w = engine_.system<Window>();
    if (ready_ && w && w->sdlWindow() == window_) {
        std::weak_ptr<bool> alive = alive_;
        w->addCloseHook([this, alive] {
            if (!alive.lock()) return;
            ContextScope scope(context_);
            releaseGpu();
        });
    }
    ImGui::SetCurrentContext(previous);
}

UiRenderer::~UiRenderer() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    // The window usually went first and freed the GPU side through its close
    // hook; with no context left there is nothing more to free there.
    if (glContextCurrent()) releaseGpu();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

glm::vec2 UiRenderer::screenSize() const {
    if (!window_) return glm::vec2(0.f);
    int w = 0, h = 0;
    if (const sdl::Api* api = sdl::loaded()) api->SDL_GL_GetDrawableSize(window_, &w, &h);
    return glm::vec2(float(w), float(h));
}

void UiRenderer::showNotice(std::string text) {
    if (text.empty() || std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;
    notices_.push_back(std::move(text));
}

void UiRenderer::onSceneUnload() {
    pointers_.clear();
    taps_.clear();
    hovered_.reset();
}

// ---- pointers --------------------------------------------------------------------

void UiRenderer::pointerDown(int id, glm::vec2 p, glm::vec2 screen) {
    taps_.pointerDown(id, p, screen);
    Pointer& ptr = pointers_[id];
    ptr = Pointer{};
    ptr.position = p;
    Selectable* s = selectableAt(engine_, p, screen);
    if (s && s->acceptsInput()) {
        ptr.pressed = Handle<Component>(s);
        if (auto* slider = dynamic_cast<Slider*>(s)) ptr.slider = Handle<Slider>(slider);
    }
}

void UiRenderer::pointerMove(int id, glm::vec2 p, glm::vec2 screen) {
    auto it = pointers_.find(id);
    if (it == pointers_.end()) return;
    it->second.position = p;
    Slider* slider = it->second.slider.get();
    if (!slider || !slider->acceptsInput()) return;
    const auto track = canvasRect(slider->object(), screen);
    Canvas* canvas = rootCanvas(slider->object());
    if (!track || !canvas) return;
    const float v = slider->valueAt(canvas->screenToCanvas(p, screen), *track);
    if (v == slider->value()) return;
    // Through the input queue, as a tap's click, so a recording repeats it.
    if (Input* in = engine_.system<Input>())
        in->push(SlideEvent{slider->object().path(), v});
    else
        slider->setValue(v);
}

void UiRenderer::pointerUp(int id, glm::vec2 p, glm::vec2 screen) {
    pointers_.erase(id);
    Selectable* tapped = taps_.pointerUp(id, p, screen);
    if (!tapped) return;
    Input* in = engine_.system<Input>();
    if (!in) return;
    std::string path = tapped->object().path();
    // A touch screen may report the same tap as a touch and as the mouse:
    // one widget takes one click a frame.
    if (std::find(clickedThisFrame_.begin(), clickedThisFrame_.end(), path) !=
        clickedThisFrame_.end())
        return;
    clickedThisFrame_.push_back(path);
    in->push(ClickEvent{std::move(path)});
}

void UiRenderer::onInput() {
    Input* in = engine_.system<Input>();
    const glm::vec2 screen = screenSize();
    if (!in || screen.x < 1.f || screen.y < 1.f) return;
    clickedThisFrame_.clear();

    // Until the mouse reports anything its position is a made-up (0, 0):
    // no hover there on a touch screen.
    mouseSeen_ = mouseSeen_ || in->mousePosition() != glm::vec2(0.f) || in->mouseButton(0) ||
                 in->mouseButtonDown(0);
    mouse_ = mouseSeen_ ? in->mousePosition() : glm::vec2(-1.f);
    if (in->replaying()) {
        // A recording's presses are its own clicks and holds: its pointers press nothing.
        pointers_.clear();
        taps_.clear();
        hovered_ = mouseSeen_ ? Handle<Component>(selectableAt(engine_, mouse_, screen))
                              : Handle<Component>();
        return;
    }
    if (in->mouseButtonDown(0)) pointerDown(kMouse, mouse_, screen);
    pointerMove(kMouse, mouse_, screen);
    if (in->mouseButtonUp(0)) pointerUp(kMouse, mouse_, screen);

    for (const Touch& t : in->touches()) {
        const glm::vec2 p = t.position;
        if (t.phase == TouchPhase::Began) pointerDown(t.fingerId, p, screen);
        pointerMove(t.fingerId, p, screen);
        if (t.phase == TouchPhase::Ended) pointerUp(t.fingerId, p, screen);
    }
    // A pointer whose finger vanished without ending lets go.
    for (auto it = pointers_.begin(); it != pointers_.end();) {
        const bool alive =
            it->first == kMouse
                ? (in->mouseButton(0) || in->mouseButtonDown(0))
                : std::any_of(in->touches().begin(), in->touches().end(),
                              [&](const Touch& t) { return t.fingerId == it->first; });
        if (alive) {
            ++it;
        } else {
            taps_.pointerCancel(it->first);
            it = pointers_.erase(it);
        }
    }

    hovered_ =
        mouseSeen_ ? Handle<Component>(selectableAt(engine_, mouse_, screen)) : Handle<Component>();
}

Object* UiRenderer::objectAt(glm::vec2 p) const {
    const glm::vec2 screen = screenSize();
    Object* hit = nullptr;
    forEachInDrawOrder(engine_, [&](Object& o, Canvas& canvas) {
        bool drawn = false;
        for (const Image* img : o.allComponents<Image>()) drawn = drawn || img->enabled();
        if (!drawn) return;
        const auto r = canvasRect(o, screen);
        if (r && r->contains(canvas.screenToCanvas(p, screen))) hit = &o;
    });
    return hit;
}

std::vector<Object*> UiRenderer::heldObjects() const {
    std::vector<Object*> out;
    for (const auto& [id, ptr] : pointers_)
        if (Object* o = objectAt(ptr.position)) out.push_back(o);
    return out;
}

// ---- drawing ---------------------------------------------------------------------

UiRenderer::Look UiRenderer::lookOf(const Selectable* s) const {
    if (!s->interactable() || !s->enabled()) return Look::Greyed;
    const glm::vec2 screen = screenSize();
    for (const auto& [id, ptr] : pointers_) {
        if (ptr.pressed.get() != s) continue;
        if (ptr.slider || selectableAt(engine_, ptr.position, screen) == s) return Look::Pressed;
    }
    if (hovered_.get() == s) return Look::Hover;
    return Look::Normal;
}

void UiRenderer::wishFonts(glm::vec2 screen) {
    forEachInDrawOrder(engine_, [&](Object& o, Canvas& canvas) {
        const auto texts = o.allComponents<Text>();
        if (texts.empty()) return;
        const float scale = canvas.scaleFactor(screen);  // fonts are baked for the resting size
        for (const Text* t : texts)
            if (t->enabled())
                for (const TextRun& r : t->runs()) fonts_->font(r.size * scale, r.bold, r.italic);
    });
}

void UiRenderer::drawImage(ImDrawList* dl, const Image& img, const Rect& r, float scale,
                           float objectScale, Look look) {
    const SpriteDrawings::Entry* entry = sprites_.find(img.sprite());
    const glm::vec4 color = tinted(SpriteDrawings::resolveColor(entry, img.color()), look);
    if (!(color.a > 0.002f)) return;

    glm::vec2 mn = r.min, mx = r.max();
    if (img.preserveAspect) {
        glm::vec2 native = entry ? entry->nativeSize : glm::vec2(0.f);
        if (const auto* registry = engine_.system<SpriteRegistry>())
            if (auto size = registry->size(img.sprite())) native = *size;
        if (native.x > 0.f && native.y > 0.f && r.size.x > 0.f && r.size.y > 0.f) {
            const float k = std::min(r.size.x / native.x, r.size.y / native.y);
            const glm::vec2 fitted = native * k;
            mn = r.center() - fitted * 0.5f;
            mx = r.center() + fitted * 0.5f;
        }
    }
    SpriteCanvas canvas;
    canvas.drawList = dl;
    canvas.min = mn;
    canvas.max = mx;
    canvas.color = color;
    canvas.scale = scale;
    canvas.font = [this, objectScale](float px, bool bold) {
        return fonts_->font(objectScale > 0.f ? px / objectScale : px, bold);
    };

    const float amount = img.fillAmount();
    if (img.type != ImageType::Filled || amount >= 1.f) {
        sprites_.draw(img.sprite(), canvas);
        return;
    }
    if (amount <= 0.f) return;
    if (img.fillMethod == FillMethod::Horizontal || img.fillMethod == FillMethod::Vertical) {
        glm::vec2 fmin, fmax;
        straightFillRect(mn, mx, img.fillMethod, img.fillOrigin, amount, fmin, fmax);
        dl->PushClipRect(v(fmin), v(fmax), true);
        sprites_.draw(img.sprite(), canvas);
        dl->PopClipRect();
        return;
    }
    const DrawMark mark = markDrawList(*dl);
    sprites_.draw(img.sprite(), canvas);
    clipSinceMark(
        *dl, mark,
        radialFillPieces(mn, mx, img.fillMethod, img.fillOrigin, img.fillClockwise, amount));
}

void UiRenderer::drawSlider(ImDrawList* dl, const Slider& s, const Rect& r, float scale,
                            Look look) {
    const float t = std::clamp(s.normalizedValue(), 0.f, 1.f);
    const bool horizontal =
        s.direction == SliderDirection::LeftToRight || s.direction == SliderDirection::RightToLeft;
    const glm::vec4 accent = tinted(kAccent, look);
    const float across = horizontal ? r.size.y : r.size.x;
    const float along = horizontal ? r.size.x : r.size.y;
    if (across <= 0.f || along <= 0.f) return;
    const float bar = std::clamp(across * 0.3f, 2.f, 14.f * scale);
    const float knob = std::clamp(across * 0.45f, 4.f, 18.f * scale);
    const glm::vec2 c = r.center();
    glm::vec2 from, at;
    if (horizontal) {
        const bool reversed = s.direction == SliderDirection::RightToLeft;
        from = {reversed ? r.max().x : r.min.x, c.y};
        at = {reversed ? r.max().x - along * t : r.min.x + along * t, c.y};
        dl->AddRectFilled(v({std::min(from.x, at.x), c.y - bar * 0.5f}),
                          v({std::max(from.x, at.x), c.y + bar * 0.5f}), col(accent), bar * 0.5f);
    } else {
        const bool reversed = s.direction == SliderDirection::TopToBottom;
        from = {c.x, reversed ? r.min.y : r.max().y};
        at = {c.x, reversed ? r.min.y + along * t : r.max().y - along * t};
        dl->AddRectFilled(v({c.x - bar * 0.5f, std::min(from.y, at.y)}),
                          v({c.x + bar * 0.5f, std::max(from.y, at.y)}), col(accent), bar * 0.5f);
    }
    dl->AddCircleFilled(v(at), knob, col(tinted({0.97f, 0.97f, 0.97f, 1.f}, look)), 32);
    dl->AddCircle(v(at), knob, col(glm::vec4(glm::vec3(accent) * 0.7f, accent.a)), 32,
                  std::max(1.f, 2.f * scale));
}

void UiRenderer::drawToggle(ImDrawList* dl, const Toggle& t, const Rect& r, float scale,
                            Look look) {
    const float side = std::min(r.size.y * 0.62f, r.size.x * 0.4f);
    if (side <= 1.f) return;
    const float margin = (r.size.y - side) * 0.5f;
    const glm::vec2 mn{r.min.x + margin, r.min.y + margin};
    const glm::vec2 mx = mn + glm::vec2(side);
    const glm::vec4 box = tinted({0.97f, 0.97f, 0.97f, 0.95f}, look);
    dl->AddRectFilled(v(mn), v(mx), col(box), side * 0.18f);
    dl->AddRect(v(mn), v(mx), col({0.15f, 0.15f, 0.15f, box.a}), side * 0.18f, 0,
                std::max(1.f, 2.f * scale));
    if (t.isOn()) {
        const ImVec2 tick[3] = {v(mn + side * glm::vec2(0.22f, 0.52f)),
                                v(mn + side * glm::vec2(0.42f, 0.72f)),
                                v(mn + side * glm::vec2(0.8f, 0.28f))};
        dl->AddPolyline(tick, 3, col({0.1f, 0.55f, 0.2f, box.a}), 0, std::max(2.f, side * 0.14f));
    }
}

void UiRenderer::drawText(ImDrawList* dl, const Text& t, const Rect& r, float scale,
                          float objectScale, bool greyed) {
    // A text growing with its panel's tween draws with the font of its
    // resting size, scaled: no bake a frame while the tween runs.
    const FontPicker pick = [this, objectScale](float px, bool bold, bool italic) {
        return fonts_->font(objectScale > 0.f ? px / objectScale : px, bold, italic);
    };
    const TextBlock block = layoutText(t.runs(), r, t.alignment, scale, pick);
    const bool outlined = t.outlineColor.a > 0.002f && t.outlineWidth > 0.f;
    const float rim = std::max(1.f, std::round(t.outlineWidth * scale));
    for (const PlacedText& p : block.pieces) {
        if (!p.font) continue;
        glm::vec4 c = p.color;
        if (greyed) c.a *= 0.6f;
        if (!(c.a > 0.002f)) continue;
        if (outlined) {
            glm::vec4 o = t.outlineColor;
            o.a *= c.a;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        dl->AddText(p.font, p.px, v(p.pos + glm::vec2(float(dx), float(dy)) * rim),
                                    col(o), p.text.data(), p.text.data() + p.text.size());
        }
        dl->AddText(p.font, p.px, v(p.pos), col(c), p.text.data(), p.text.data() + p.text.size());
    }
}

void UiRenderer::drawObject(ImDrawList* dl, Object& o, Canvas& canvas, glm::vec2 screen) {
    const auto r = screenRect(o, screen);
    if (!r || (r->size.x <= 0.f && r->size.y <= 0.f)) return;
    const float own = objectScale(o);
    const float scale = canvas.scaleFactor(screen) * own;
    const Selectable* sel = o.component<Selectable>();
    const Look look = sel ? lookOf(sel) : Look::Normal;
    for (const Image* img : o.allComponents<Image>())
        if (img->enabled()) drawImage(dl, *img, *r, scale, own, look);
    if (const auto* pic = o.component<LivePicture>(); pic && pic->enabled() && !pic->empty())
        if (const unsigned tex = live_->textureFor(*pic, engine_.time().frameCount())) {
            // Rows from the top, as the screen's y runs.
            const Rect f = LivePicture::fit(*r, pic->width(), pic->height());
            dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex)), v(f.min),
                         v(f.max()));
        }
    if (const auto* lines = o.component<LinePicture>();
        lines && lines->enabled() && lines->points.size() >= 2) {
        std::vector<ImVec2> pts;
        pts.reserve(lines->points.size());
        for (glm::vec2 p : lines->points) pts.push_back(v(r->min + p * r->size));
        const glm::vec4 c = tinted(lines->color, look);
        dl->AddPolyline(pts.data(), int(pts.size()), col(c), lines->closed ? ImDrawFlags_Closed : 0,
                        std::max(1.f, lines->widthPx * scale));
    }
    if (const auto* slider = o.component<Slider>(); slider && slider->enabled())
        drawSlider(dl, *slider, *r, scale, look);
    if (const auto* toggle = o.component<Toggle>(); toggle && toggle->enabled())
        drawToggle(dl, *toggle, *r, scale, look);
    for (const Text* t : o.allComponents<Text>())
        if (t->enabled()) drawText(dl, *t, *r, scale, own, look == Look::Greyed);
}

void UiRenderer::drawNotices(ImDrawList* dl, glm::vec2 screen) {
    if (notices_.empty()) return;
    float px = std::max(14.f, 20.f * screen.y / 720.f);
    const float band = px * 1.8f;
    for (std::size_t i = 0; i < notices_.size(); ++i) {
        const std::string& text = notices_[i];
        ImFont* font = fonts_->font(px, true);
        const float top = band * float(i);
        dl->AddRectFilled(ImVec2(0.f, top), ImVec2(screen.x, top + band),
                          col({0.f, 0.f, 0.f, 0.78f}));
        if (!font) continue;
        float size = px;
        ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.f, text.c_str());
        if (ts.x > screen.x * 0.96f && ts.x > 0.f) {  // a long reason shrinks to fit the line
            size *= screen.x * 0.96f / ts.x;
            ts = font->CalcTextSizeA(size, FLT_MAX, 0.f, text.c_str());
        }
        const ImVec2 at(std::round((screen.x - ts.x) * 0.5f),
                        std::round(top + (band - ts.y) * 0.5f));
        dl->AddText(font, size, at, col({1.f, 0.85f, 0.2f, 1.f}), text.c_str());
    }
}

// With our ImGui context current and the window's GL context current.
void UiRenderer::releaseGpu() {
    if (backend_) ImGui_ImplOpenGL3_Shutdown();
    if (fontTexture_) glDeleteTextures(1, &fontTexture_);
    live_->release();
    backend_ = ready_ = deviceReady_ = false;
    fontTexture_ = 0;
}

// The backend's shaders and buffers, without its font texture: it would
// upload the atlas as RGBA (four times the memory of ours, below), so it is
// handed a one-font atlas for that moment and its texture dropped again.
void UiRenderer::createDeviceObjects() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* fonts = io.Fonts;
    ImFontAtlas stand_in;
    io.Fonts = &stand_in;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = fonts;
}

// The baked atlas as a one-channel texture read as white with the glyphs'
// coverage for alpha, which is what the backend's RGBA upload holds too; the
// atlas's CPU pixels are freed once they are on the GPU.
void UiRenderer::uploadFontTexture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    if (!pixels || w <= 0 || h <= 0) return;
    GLint last = 0, unpack = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    if (!fontTexture_) glGenTextures(1, &fontTexture_);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    glBindTexture(GL_TEXTURE_2D, GLuint(last));
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(fontTexture_)));
    io.Fonts->ClearTexData();
}

void UiRenderer::onDrawEarly() {
    laidOut_ = false;
    if (!ready_ || !drawing) return;
    const glm::vec2 screen = screenSize();
    if (screen.x < 1.f || screen.y < 1.f) return;
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();

    // Sizes first: a size new to this frame is baked before anything is
    // drawn, though not more than a few times a second (a window being
    // resized asks for new sizes every frame; meanwhile the nearest serve).
    wishFonts(screen);
    const double now = engine_.time().realtimeSinceStartup();
    if (fonts_->hasWishes() && now - lastRebuild_ >= kRebakeInterval) {
        lastRebuild_ = now;
        if (fonts_->rebuild(*io.Fonts) && deviceReady_) uploadFontTexture();
    }

    if (!io.Fonts->IsBuilt()) return;  // no font could be baked: nothing can be drawn
    if (!deviceReady_) {
        createDeviceObjects();
        uploadFontTexture();
        deviceReady_ = true;
    }
    live_->prune(engine_.time().frameCount());
    ImGui_ImplOpenGL3_NewFrame();
    io.DisplaySize = ImVec2(screen.x, screen.y);
    io.DisplayFramebufferScale = ImVec2(1.f, 1.f);
    const float dt = engine_.time().unscaledDeltaTime();
    io.DeltaTime = dt > 0.f ? dt : 1.f / 60.f;
    // ImGui sees the pointer we see (offscreen windows have no mouse focus).
    io.MousePos = mouse_.x >= 0.f ? v(mouse_) : ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseDown[0] = pointers_.count(kMouse) != 0;
    ImGui::NewFrame();

    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    forEachInDrawOrder(engine_, [&](Object& o, Canvas& c) { drawObject(dl, o, c, screen); });
    drawNotices(dl, screen);

    ImGui::Render();
    laidOut_ = true;
    laidOutFrame_ = engine_.time().frameCount();
}

void UiRenderer::onDraw() {
    // Laid out in the early half while the rasteriser drew the 3D view's
    // shadow map; drawn now, over the view.
    if (!laidOut_ || laidOutFrame_ != engine_.time().frameCount()) onDrawEarly();
    if (!laidOut_) return;
    laidOut_ = false;
    ContextScope scope(context_);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace nr
