// Draws the interface widget model (platform/ui) on top of the 3D frame with
// ImGui's draw lists, and lets the mouse and touches operate it.
//
// Drawing (onDraw, after the 3D renderer, with the window's GL context
// current): every canvas on screen in drawing order, each object's images
// (sprite pictures from SpriteDrawings, colour, alpha, fill amount and
// method), live pictures (LivePicture, a video's), slider and toggle marks,
// texts with their rich-text runs; buttons
// show hover, pressed and greyed looks. Layout comes from the model's
// rectangles, scaled to the window. Engine-level notices are drawn over all.
//
// Pointers (onInput; register after nr::Input, whose positions are drawable
// pixels, the space the layout fills): a press and release on the
// same button or toggle is a tap, which enters the input queue as a click of
// the widget's path, so it acts next frame exactly as a scripted click and is
// recorded like one; pressing a slider drags its value. The mouse and touches
// come from nr::Input (the window feeds it), never from the window system
// directly, so offscreen tests operate the interface the same way. While a
// recording is replayed (Input::replaying) the pointers press nothing: the
// recording's own clicks and holds carry every press.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "platform/ui/interaction.h"
#include "sprite_drawings.h"

struct SDL_Window;
struct ImGuiContext;
struct ImDrawList;

namespace nr {

class Canvas;
class FontCache;
class LiveTextures;
class Image;
class Selectable;
class Slider;
class Text;
class Toggle;
struct Rect;

struct UiRendererOptions {
    std::string fontDir = "/usr/share/fonts/truetype/dejavu";
};

class UiRenderer : public System {
  public:
    // The window's GL context must be current (it is after nr::Window opens).
    UiRenderer(Engine& engine, SDL_Window* window, UiRendererOptions options = {});
    ~UiRenderer() override;
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // False when the drawing could not be set up (error() says why); the
    // interface then still works by clicks, it is just not drawn.
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

    void onInput() override;
    // Lays the widgets out (early, while the 3D view's shadow map is drawn)
    // and draws them (onDraw, over the view).
    void onDrawEarly() override;
    void onDraw() override;
    // Off: onDraw draws nothing; the pointers still operate the widgets.
    bool drawing = true;
    void onSceneUnload() override;

    // A line over everything, for warnings the player must see ("Progress
    // will not be kept: ..."). The same text twice shows once.
    void showNotice(std::string text);
    void clearNotices() { notices_.clear(); }
    const std::vector<std::string>& notices() const { return notices_; }

    // The pictures sprites are drawn with; the game may add its own.
    SpriteDrawings& sprites() { return sprites_; }

    // The drawable size in pixels, which is the screen the layout fills.
    glm::vec2 screenSize() const;

    // The top-most drawn object with an image under a screen point (drawable
    // pixels from the top-left corner, as nr::Input reports them), or null.
    // With heldObjects() the game's hold buttons (accelerator, brake) follow
    // the fingers and the mouse.
    Object* objectAt(glm::vec2 screenPoint) const;
    // The objects under every pointer held down now, in pointer order.
    std::vector<Object*> heldObjects() const;

  private:
    enum class Look { Normal, Hover, Pressed, Greyed };
    struct Pointer {
        glm::vec2 position{0.f};    // drawable pixels
        Handle<Component> pressed;  // the widget it went down on
        Handle<Slider> slider;      // the slider it drags
    };

    static glm::vec4 tinted(glm::vec4 color, Look look);
    void pointerDown(int id, glm::vec2 p, glm::vec2 screen);
    void pointerMove(int id, glm::vec2 p, glm::vec2 screen);
    void pointerUp(int id, glm::vec2 p, glm::vec2 screen);

    void wishFonts(glm::vec2 screen);
    Look lookOf(const Selectable* s) const;
    void drawObject(ImDrawList* dl, Object& o, Canvas& canvas, glm::vec2 screen);
    // scale is screen pixels per canvas unit on this object; objectScale the
    // part of it that comes from the objects' own scales (tweens), which
    // fonts are not baked for.
    void drawImage(ImDrawList* dl, const Image& img, const Rect& r, float scale, float objectScale,
                   Look look);
    void drawSlider(ImDrawList* dl, const Slider& s, const Rect& r, float scale, Look look);
    void drawToggle(ImDrawList* dl, const Toggle& t, const Rect& r, float scale, Look look);
    void drawText(ImDrawList* dl, const Text& t, const Rect& r, float scale, float objectScale,
                  bool greyed);
    void drawNotices(ImDrawList* dl, glm::vec2 screen);
    void createDeviceObjects();
    void uploadFontTexture();
    void releaseGpu();

    Engine& engine_;
    SDL_Window* window_;
    UiRendererOptions options_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<FontCache> fonts_;
    std::unique_ptr<LiveTextures> live_;  // the LivePictures' textures
    SpriteDrawings sprites_;
    TapTracker taps_;
    bool ready_ = false;
    bool backend_ = false;
    std::string error_;

    std::map<int, Pointer> pointers_;  // held pointers: the mouse is -1, fingers their id
    glm::vec2 mouse_{-1.f};
    Handle<Component> hovered_;
    std::vector<std::string> notices_;
    std::vector<std::string> clickedThisFrame_;
    bool deviceReady_ = false;  // the GPU side exists (after the first frame)
    unsigned fontTexture_ = 0;  // the atlas on the GPU (a GL texture name)
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the window's close hook
    double lastRebuild_ = -1e9;                                   // real time of the last font bake
    bool laidOut_ = false;  // this frame's draw data is made and not yet drawn
    std::int64_t laidOutFrame_ = -1;
    bool mouseSeen_ = false;  // the mouse has reported a position
};

}  // namespace nr
