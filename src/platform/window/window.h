// The game's window: an SDL2 window (SDL's library loaded when the first one
// opens, platform/sdl) with an OpenGL 3.3 core context (loaded through
// libepoxy), and the event pump that turns SDL's events into the
// input queue's events (platform/input/input.h).
//
// The window is a System: Window::onInput, the first hook of a frame, pumps
// the events, so they reach nr::Input in the same frame when the window was
// added before it (in the next frame otherwise). Drawing systems (the 3D
// renderer, the interface) draw into the back buffer in onDraw; the app loop
// calls present() after Engine::frame to show the picture.
//
// The video driver decides whether a real window appears: with
// SDL_VIDEODRIVER=offscreen (or WindowConfig::videoDriver = "offscreen") the
// context renders into an EGL surface with no display, which is how the game
// draws headless and how the tests draw.
//
// What the pump produces:
//   keys        KeyEvent with the key names of keys.h (by physical key, so
//               WASD stays WASD on any keyboard layout); repeats are dropped
//   mouse       MouseEvent moves and buttons (0 left, 1 right, 2 middle)
//   touch       TouchEvent per finger (SDL finger events); the mouse events
//               SDL makes up from touches are dropped so a tap counts once
//   gamepads    through SDL's game-controller layer: right trigger → axis
//               "PadAccelerator", left trigger → axis "PadBrake" (0..1), left stick
//               → axes "Horizontal"/"Vertical" (-1..1, up positive), buttons →
//               keys "GamepadA", "GamepadStart", "GamepadDpadUp", ...; the
//               pad's motion sensor → TiltEvent, or the left stick stands in
//               for the tilt when the pad has none; the stick's dead zone is
//               cut away (setStickDeadZone)
//   window      quit and close → Engine::requestQuit(0); focus and size flags
// Screen positions are in drawable pixels (the pixels drawn into), top-left
// origin, the same space the interface lays itself out in.
//
// F11 toggles fullscreen and F12 writes a screenshot into screenshotFolder at
// the next present() (both keys also reach the input queue).
#pragma once

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

struct SDL_Window;
union SDL_Event;
struct _SDL_GameController;

namespace nr {

class Input;

struct WindowConfig {
    std::string title = "Nitro Run";
    int width = 1280;  // window size in screen coordinates
    int height = 720;
    bool resizable = true;
    bool fullscreen = false;  // desktop fullscreen
    bool vsync = true;        // tests and benchmarks turn it off
    // SDL video driver to use ("offscreen", "x11", "wayland"); empty lets SDL
    // (and SDL_VIDEODRIVER) decide.
    std::string videoDriver;
    // Where F12 screenshots go; created when missing. Empty: the working folder.
    std::string screenshotFolder;
    std::string fullscreenKey = "F11";  // key names of keys.h; empty turns the key off
    std::string screenshotKey = "F12";
    float stickDeadZone = 0.12f;    // share of the stick's travel ignored around the centre
    float triggerDeadZone = 0.04f;  // share of a trigger's travel ignored at rest
};

// The GL context's life: renderers keep a weak reference and skip freeing GL
// objects once the context is gone with the window.
struct GlContextLife {};

class Window : public System {
  public:
    // Opens the window and its context, loading SDL on the first one; null
    // (and *error set, also logged) when SDL (its library or its video), the
    // window or an OpenGL 3.3 core context cannot be had.
    static std::unique_ptr<Window> open(Engine& engine, const WindowConfig& config,
                                        std::string* error = nullptr);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Whether a desktop session is there to open a real window on
    // ($DISPLAY or $WAYLAND_DISPLAY set).
    static bool displayAvailable();

    // ---- frame ----
    void onInput() override;  // pumps the events
    // Reads SDL's event queue and pushes the input events; clears the
    // per-frame flags first. Also callable outside the frame.
    void pumpEvents();
    // Writes the requested screenshots from the back buffer, then swaps.
    void present();
    bool makeCurrent();

    // ---- size, fullscreen, focus ----
    glm::ivec2 size() const { return size_; }                  // screen coordinates
    glm::ivec2 drawableSize() const { return drawableSize_; }  // pixels
    void setSize(int width, int height);
    bool fullscreen() const { return fullscreen_; }
    void setFullscreen(bool on);
    void toggleFullscreen() { setFullscreen(!fullscreen_); }
    bool focused() const { return focused_; }
    // Set by the last pump.
    bool focusLost() const { return focusLost_; }
    bool focusGained() const { return focusGained_; }
    bool resized() const { return resized_; }
    // Called from the pump when focus changes (pausing the game, say).
    void setFocusCallback(std::function<void(bool focused)> cb) { focusCallback_ = std::move(cb); }

    // ---- screenshots ----
    // Writes the back buffer (the frame drawn since the last present) as a PNG
    // of the drawable size; call after drawing and before present(). Creates
    // the folder when missing. False (logged) when it cannot be written.
    bool saveScreenshot(const std::string& pngPath);
    // Writes the frame being drawn at the next present().
    void requestScreenshot(std::string pngPath);
    // A screenshot is asked of the frame being drawn, or one is expected
    // within a few frames (expectScreenshot): what draws ahead of the frame
    // (the renderer's shadow map) draws for the frame itself.
    bool screenshotRequested() const { return !pendingShots_.empty() || screenshotExpected_; }
    void expectScreenshot(bool soon) { screenshotExpected_ = soon; }
    // The next free "screenshot_NNNN.png" in screenshotFolder.
    std::string nextScreenshotPath() const;
    void setScreenshotFolder(std::string folder) { config_.screenshotFolder = std::move(folder); }
    // Path and result of the last screenshot written at present().
    const std::string& lastScreenshot() const { return lastShot_; }
    bool lastScreenshotOk() const { return lastShotOk_; }

    // ---- gamepads ----
    int gamepadCount() const { return int(pads_.size()); }
    // Rumbles every open pad for the given seconds at strength 0..1; false
    // when no pad can rumble. The pump also plays what the engine's Haptics
    // system was asked for (platform/input/haptics.h).
    bool vibrate(float seconds, float strength = 0.75f);
    // The share of the stick's travel (and of the motion sensor's sideways
    // tilt) ignored around the centre, 0..0.5; from the next stick event on.
    void setStickDeadZone(float zone);
    float stickDeadZone() const { return config_.stickDeadZone; }

    // Sees every SDL event before it is translated (an interface backend).
    void setRawEventHook(std::function<void(const SDL_Event&)> hook) { rawHook_ = std::move(hook); }

    SDL_Window* sdlWindow() const { return window_; }
    void* glContext() const { return context_; }
    std::weak_ptr<GlContextLife> contextLife() const { return life_; }
    // Runs f when the window closes, with its context still current, so a
    // drawer made after the window (and so destroyed after it) can free its
    // GPU side in time. Hooks stay until then: one whose owner may go first
    // checks that it is still there (a weak_ptr).
    void addCloseHook(std::function<void()> f) { closeHooks_.push_back(std::move(f)); }
    const std::string& videoDriver() const { return driver_; }
    const std::string& glRenderer() const { return glRenderer_; }
    Engine& engine() const { return engine_; }

  private:
    struct Pad {
        _SDL_GameController* controller = nullptr;
        bool hasAccelerometer = false;
        glm::vec2 stick{0.f};
    };

    Window(Engine& engine, const WindowConfig& config);
    bool create(std::string& error);
    void handle(const SDL_Event& e, Input* input);
    void handleKey(const SDL_Event& e, Input* input);
    void handleTouch(const SDL_Event& e, Input* input);
    void handlePad(const SDL_Event& e, Input* input);
    void openPad(int deviceIndex);
    void closePad(std::int32_t instanceId);
    void refreshSize();
    glm::vec2 toDrawable(float x, float y) const;
    int touchSlot(std::int64_t touchId, std::int64_t fingerId, bool release);
    void flushAxes(Input* input);

    Engine& engine_;
    WindowConfig config_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::shared_ptr<GlContextLife> life_;
    bool sdlVideo_ = false, sdlPads_ = false;
    std::string driver_, glRenderer_;
    std::vector<std::function<void()>> closeHooks_;
    void* lastFrameDone_ =
        nullptr;  // offscreen: the fence after the last presented frame (a GLsync)

    glm::ivec2 size_{0}, drawableSize_{0};
    bool fullscreen_ = false;
    bool focused_ = true, focusLost_ = false, focusGained_ = false, resized_ = false;
    std::function<void(bool)> focusCallback_;
    std::function<void(const SDL_Event&)> rawHook_;

    std::vector<std::string> pendingShots_;
    bool screenshotExpected_ = false;
    std::string lastShot_;
    bool lastShotOk_ = false;

    std::map<std::int32_t, Pad> pads_;  // by joystick instance id
    // Axis values waiting for the end of the pump (one event per axis per pump).
    std::map<std::string, float> axisOut_;
    bool tiltPending_ = false;
    glm::vec3 tiltOut_{0.f};
    std::map<std::pair<std::int64_t, std::int64_t>, int> fingers_;  // (touch, finger) → id
};

}  // namespace nr
