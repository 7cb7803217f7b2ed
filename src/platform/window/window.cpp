/*
 * Opens an SDL window with an OpenGL 3.3 core context, turns SDL events into input events for the
 * engine and presents finished frames. open() runs create(); a failure at any step drops the
 * object, and its destructor undoes what was done. onInput() empties SDL's queue through handle(),
 * which pushes keys, mouse and touches at once but gathers pad axes and tilt until flushAxes().
 * Requested screenshots wait in a list until present() reads the back buffer, just before the
 * swap. Sizes are kept both in window points and in drawable pixels, and pointer positions are
 * pushed in drawable pixels.
 */
#include "platform/window/window.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/input/bindings.h"
#include "platform/input/haptics.h"
#include "platform/input/input.h"
#include "platform/input/keys.h"
#include "platform/sdl/sdl_api.h"
#include "platform/window/screenshot.h"
#include "platform/window/sdl_keys.h"

namespace nr {

namespace {

// In m/s², the unit of SDL's accelerometer readings; dividing by it gives g.
constexpr float kStandardGravity = 9.80665f;

// SDL's functions. A Window is made only by create(), which loads them first;
// every other call here runs on a window that exists.
const sdl::Api& sdlApi() {
    // Not checked for null: create() gives up before its first call here if loading fails, and the
    // destructor then finds nothing set that would need SDL.
    return *sdl::loaded();
}

// The raw range is lopsided: -32768 / 32767 falls just below -1, hence the clamp.
float stickValue(Sint16 raw) {
    return std::clamp(float(raw) / 32767.f, -1.f, 1.f);
}

// Radial dead zone, rescaled so the value still reaches 1 at full travel.
glm::vec2 radialDeadZone(glm::vec2 v, float zone) {
    // Works on the length of the vector, so the direction is kept. With a zone of 0.2, a stick at
    // (0.6, 0) gives (0.6 - 0.2) / 0.8 = 0.5, so (0.5, 0). The 1e-6 test prevents a division by
    // zero when the zone is 0.
    const float len = glm::length(v);
    if (len <= zone || len <= 1e-6f) return glm::vec2(0.f);
    // A stick pushed into a corner can be longer than 1; the result is cut back to length 1.
    const float scaled = std::min(1.f, (len - zone) / std::max(1e-3f, 1.f - zone));
    return v * (scaled / len);
}

// The same rescaling in one dimension: with a zone of 0.1, a trigger at 0.55 gives 0.45 / 0.9 =
// 0.5.
float triggerValue(Sint16 raw, float zone) {
    const float v = std::clamp(float(raw) / 32767.f, 0.f, 1.f);
    return v <= zone ? 0.f : (v - zone) / std::max(1e-3f, 1.f - zone);
}

// The device acceleration a level pad "feels" when its stick stands in for the
// tilt: x follows the stick, the rest is gravity, like a phone lying flat.
glm::vec3 tiltFromStick(glm::vec2 stick) {
    const float x = stick.x, y = stick.y;
    // Completes the vector to a length of 1 g: a stick at (0.6, 0) gives z = -0.8, a centred one z
    // = -1. The max keeps rounding at full travel from putting a negative number under the root.
    const float z = -std::sqrt(std::max(0.f, 1.f - x * x - y * y));
    return {x, y, z};
}

// An empty first name matches nothing, which is how an empty shortcut setting switches that
// shortcut off.
bool sameKey(const std::string& a, const std::string& b) {
    return !a.empty() && normalizeInputName(a) == normalizeInputName(b);
}

}  // namespace

// Looks at the environment alone and opens no connection. A variable set to an empty string counts
// as unset.
bool Window::displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wl && *wl);
}

Window::Window(Engine& engine, const WindowConfig& config) : engine_(engine), config_(config) {}

std::unique_ptr<Window> Window::open(Engine& engine, const WindowConfig& config,
                                     std::string* error) {
    std::unique_ptr<Window> w(new Window(engine, config));
    std::string why;
    // On failure w goes out of scope here, and the destructor releases whatever create() had
    // reached. That is why create() can return false at any point without cleaning up.
    if (!w->create(why)) {
        logError("window: " + why);
        if (error) *error = why;
        return nullptr;
    }
    return w;
}

bool Window::create(std::string& error) {
    std::string why;
    if (!sdl::load(&why)) {
        error = "cannot start SDL's video (" + why + ")";
        return false;
    }
    // SDL picks its video driver while the video subsystem starts, so the hint has to come before
    // that.
    if (!config_.videoDriver.empty())
        sdlApi().SDL_SetHint(SDL_HINT_VIDEODRIVER, config_.videoDriver.c_str());
    if (sdlApi().SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start SDL's video (") + sdlApi().SDL_GetError() + ")";
        return false;
    }
    // Set after success, so that the destructor quits the subsystem only if this window started
    // it.
    sdlVideo_ = true;
    // present() compares this name with "offscreen" to decide whether frames need throttling.
    if (const char* d = sdlApi().SDL_GetCurrentVideoDriver()) driver_ = d;
    // Pads are a bonus: a machine without joystick support still gets a window.
    sdlPads_ = sdlApi().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!sdlPads_)
        logWarn(std::string("window: no game controllers (") + sdlApi().SDL_GetError() + ")");

    // SDL applies these attributes to windows and contexts created later, so they must precede
    // SDL_CreateWindow. The reset drops values left by an earlier window.
    sdlApi().SDL_GL_ResetAttributes();
    sdlApi().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    sdlApi().SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    // High density is allowed, so the drawable may have more pixels than the window has points;
    // toDrawable() converts between them.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (config_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int w = std::max(1, config_.width), h = std::max(1, config_.height);
    // Fullscreen from the start: the window is made at the desktop's size.
    // Made at the windowed size, it keeps that size until the window system
    // has made it fullscreen (without a window manager, never), and the
    // frames are drawn in a corner of the screen meanwhile.
    SDL_DisplayMode desktop{};
    if (config_.fullscreen && sdlApi().SDL_GetDesktopDisplayMode(0, &desktop) == 0 &&
        desktop.w > 0 && desktop.h > 0) {
        w = desktop.w;
        h = desktop.h;
    }
    window_ = sdlApi().SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        error = std::string("cannot open a window (") + sdlApi().SDL_GetError() + ")";
        return false;
    }
    context_ = sdlApi().SDL_GL_CreateContext(window_);
    if (!context_) {
        error = std::string("cannot create an OpenGL 3.3 core context (") +
                sdlApi().SDL_GetError() + ")";
        return false;
    }
    sdlApi().SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    // epoxy reports the version as ten times major plus minor, so 3.1 arrives as 31 and is printed
    // as "3.1". It asks the current context, hence the call after SDL_GL_MakeCurrent.
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is needed, the driver offers " +
                std::to_string(epoxy_gl_version() / 10) + "." +
                std::to_string(epoxy_gl_version() % 10);
        return false;
    }
    if (const GLubyte* r = glGetString(GL_RENDERER)) glRenderer_ = reinterpret_cast<const char*>(r);
    // A refused swap interval is no reason to fail; it is logged if vsync was asked for.
    if (sdlApi().SDL_GL_SetSwapInterval(config_.vsync ? 1 : 0) != 0 && config_.vsync)
        logInfo("window: no vsync on this driver");
    life_ = std::make_shared<GlContextLife>();
    fullscreen_ = config_.fullscreen;
    refreshSize();
    // Opens the pads already connected. SDL also announces these with device-added events, which
    // openPad() ignores as duplicates.
    if (sdlPads_)
        for (int i = 0; i < sdlApi().SDL_NumJoysticks(); ++i)
            if (sdlApi().SDL_IsGameController(i)) openPad(i);
    logInfo("window: " + std::to_string(size_.x) + "x" + std::to_string(size_.y) + " on " +
            driver_ + ", " + glRenderer_);
    return true;
}

// Tears down in reverse order of creation, and must also cope with a create() that stopped
// halfway, so each step tests its own member. The close hooks run while the context is still alive
// and current, since they may release GL objects. The context goes before its window, and both
// before the video subsystem.
Window::~Window() {
    // Controllers are closed while their subsystem is still running.
    for (auto& [id, pad] : pads_)
        if (pad.controller) sdlApi().SDL_GameControllerClose(pad.controller);
    pads_.clear();
    if (context_ && !closeHooks_.empty() && makeCurrent())
        for (auto& hook : closeHooks_) hook();
    closeHooks_.clear();
    life_.reset();  // renderers see the context go
    // GL calls act on the current context, so the fence is deleted explicitly only if that is this
    // window's own.
    if (lastFrameDone_ && context_ && sdlApi().SDL_GL_GetCurrentContext() == context_)
        glDeleteSync(static_cast<GLsync>(lastFrameDone_));
    if (context_) sdlApi().SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) sdlApi().SDL_DestroyWindow(window_);
    if (sdlPads_) sdlApi().SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (sdlVideo_) sdlApi().SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Returns false when the window or its context is missing, so callers need not test for them
// first.
bool Window::makeCurrent() {
    return window_ && context_ &&
           sdlApi().SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) == 0;
}

// ---- size, fullscreen --------------------------------------------------------

void Window::refreshSize() {
    if (!window_) return;
    sdlApi().SDL_GetWindowSize(window_, &size_.x, &size_.y);
    sdlApi().SDL_GL_GetDrawableSize(window_, &drawableSize_.x, &drawableSize_.y);
    // Without a usable drawable size the window size stands in, which makes the scale in
    // toDrawable() 1.
    if (drawableSize_.x <= 0 || drawableSize_.y <= 0) drawableSize_ = size_;
}

void Window::setSize(int width, int height) {
    if (!window_) return;
    sdlApi().SDL_SetWindowSize(window_, std::max(1, width), std::max(1, height));
    // The old size is kept to tell whether the pixel size really changed. resized_ then holds
    // until the next pumpEvents() clears it.
    const glm::ivec2 before = drawableSize_;
    refreshSize();
    if (drawableSize_ != before) resized_ = true;
}

void Window::setFullscreen(bool on) {
    if (!window_ || on == fullscreen_) return;
    // The desktop flavour of fullscreen covers the screen without changing the display mode; 0
    // goes back to a window.
    if (sdlApi().SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        logWarn(std::string("window: cannot switch fullscreen (") + sdlApi().SDL_GetError() + ")");
        return;
    }
    // Recorded only after SDL agreed, so a failed switch leaves the old state and toggling can be
    // tried again.
    fullscreen_ = on;
    const glm::ivec2 before = drawableSize_;
    refreshSize();
    if (drawableSize_ != before) resized_ = true;
}

// With an 800x450 window on a 1600x900 drawable, the point (100, 50) becomes pixel (200, 100). A
// zero window size gives a scale of 1 instead of a division by zero.
glm::vec2 Window::toDrawable(float x, float y) const {
    // Mouse coordinates are screen coordinates; on a high-density display the
    // drawable has more pixels than the window has points.
    const float sx = size_.x > 0 ? float(drawableSize_.x) / float(size_.x) : 1.f;
    const float sy = size_.y > 0 ? float(drawableSize_.y) / float(size_.y) : 1.f;
    return {x * sx, y * sy};
}

// ---- frame -------------------------------------------------------------------

void Window::onInput() {
    // Events come first, so a pad plugged in since the last call is already open when the rumble
    // requests go out.
    pumpEvents();
    if (Haptics* h = engine_.system<Haptics>())
        for (const RumbleRequest& r : h->take()) vibrate(r.seconds, r.strength);
}

void Window::setStickDeadZone(float zone) {
    // std::clamp would pass NaN through, hence the separate test. The upper limit of 0.5 leaves at
    // least half of the stick's travel in use.
    config_.stickDeadZone = std::isnan(zone) ? 0.f : std::clamp(zone, 0.f, 0.5f);
}

void Window::pumpEvents() {
    // These flags describe one round of events: cleared here, then raised by handle() as the queue
    // is emptied.
    focusLost_ = focusGained_ = resized_ = false;
    Input* input = engine_.system<Input>();
    SDL_Event e;
    while (sdlApi().SDL_PollEvent(&e)) {
        // The hook sees the event before the window acts on it, including types that handle()
        // ignores.
        if (rawHook_) rawHook_(e);
        handle(e, input);
    }
    // Axes are sent after the loop, so a burst of stick motion ends as one event per axis with its
    // latest value.
    flushAxes(input);
}

void Window::present() {
    if (!window_) return;
    // Pictures are taken before the swap, because the content of the back buffer is undefined
    // after it.
    for (const std::string& path : pendingShots_) {
        // The game's own screenshots folder is made on the first one; one
        // that is a link would take the pictures out of the data folder.
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // Set before the outcome is known, so that lastShot_ and lastShotOk_ describe the same
        // picture on each path through the loop.
        lastShot_ = path;
        if (!folder.empty() && safefile::isSymlink(folder)) {
            logWarn("screenshot: " + folder +
                    " is a symbolic link; not following it, no screenshot taken");
            lastShotOk_ = false;
            continue;
        }
        std::error_code folderError;
        // The error is not read here: if the folder is still missing, writePng() fails and
        // saveScreenshot() logs the reason.
        std::filesystem::create_directories(folder, folderError);
        lastShotOk_ = saveScreenshot(path);
        if (lastShotOk_) logInfo("screenshot: " + path);
    }
    // Failed pictures are dropped too, not tried again on the next frame.
    pendingShots_.clear();
    // Offscreen nothing waits for a display's refresh, and the software
    // rasteriser would queue frame after frame, each holding its binned
    // triangles: a frame is presented once the one before it is drawn, so
    // one is drawn while the next is made and no more pile up.
    if (driver_ == "offscreen") {
        if (lastFrameDone_) {
            // Waits at most one second (the limit is in nanoseconds), then carries on regardless.
            // The flush bit makes sure the fence has been submitted; otherwise the wait could run
            // out for nothing.
            glClientWaitSync(static_cast<GLsync>(lastFrameDone_), GL_SYNC_FLUSH_COMMANDS_BIT,
                             1'000'000'000);
            glDeleteSync(static_cast<GLsync>(lastFrameDone_));
        }
        // Marks the end of this frame's commands; the next present() waits on it.
        lastFrameDone_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    sdlApi().SDL_GL_SwapWindow(window_);
}

void Window::handle(const SDL_Event& e, Input* input) {
    switch (e.type) {
        case SDL_QUIT:
            engine_.requestQuit(0);
            break;
        case SDL_WINDOWEVENT:
            // SDL has one event queue for the whole process, so events of other windows are
            // skipped.
            if (e.window.windowID != sdlApi().SDL_GetWindowID(window_)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    engine_.requestQuit(0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Flag and callback follow a change of state; a repeated focus event does
                    // nothing.
                    if (focused_) {
                        focused_ = false;
                        focusLost_ = true;
                        if (focusCallback_) focusCallback_(false);
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    if (!focused_) {
                        focused_ = true;
                        focusGained_ = true;
                        if (focusCallback_) focusCallback_(true);
                    }
                    break;
                // SDL can send both events for one resize. The second finds the drawable size
                // unchanged and raises nothing, though a flag already set stays set.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED: {
                    const glm::ivec2 before = drawableSize_;
                    refreshSize();
                    if (drawableSize_ != before) resized_ = true;
                    break;
                }
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(e, input);
            break;
        case SDL_MOUSEMOTION:
            // SDL also imitates a mouse from touches. Those touches arrive as finger events as
            // well, so the imitation is skipped here and for buttons, or a tap would count twice.
            // Button -1 marks plain movement.
            if (input && e.motion.which != SDL_TOUCH_MOUSEID)
                input->push(
                    MouseEvent{toDrawable(float(e.motion.x), float(e.motion.y)), -1, false});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!input || e.button.which == SDL_TOUCH_MOUSEID) break;
            // Stays -1 for a button outside the five below, and then nothing is pushed.
            int button = -1;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    button = 0;
                    break;
                case SDL_BUTTON_RIGHT:
                    button = 1;
                    break;
                case SDL_BUTTON_MIDDLE:
                    button = 2;
                    break;
                case SDL_BUTTON_X1:
                    button = 3;
                    break;
                case SDL_BUTTON_X2:
                    button = 4;
                    break;
                default:
                    break;
            }
            if (button >= 0)
                input->push(MouseEvent{toDrawable(float(e.button.x), float(e.button.y)), button,
                                       e.type == SDL_MOUSEBUTTONDOWN});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            handleTouch(e, input);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // For an added device "which" is a device index, while for a removed one it is an
            // instance id. openPad() and closePad() take different numbers for that reason.
            openPad(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            closePad(e.cdevice.which);
            break;
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERSENSORUPDATE:
            handlePad(e, input);
            break;
        default:
            break;
    }
}

void Window::handleKey(const SDL_Event& e, Input* input) {
    // Auto-repeat is dropped, so holding the fullscreen key does not flip the window back and
    // forth.
    if (e.key.repeat) return;
    const auto name = keyNameForScancode(e.key.keysym.scancode);
    if (!name) return;
    const bool down = e.type == SDL_KEYDOWN;
    // Shortcuts act on the press alone, and the key is still passed on to the input below.
    if (down && sameKey(config_.fullscreenKey, *name)) toggleFullscreen();
    if (down && sameKey(config_.screenshotKey, *name)) requestScreenshot(nextScreenshotPath());
    if (input) input->push(KeyEvent{*name, down});
}

// Maps SDL's large finger ids to small ones. If fingers 0 and 1 are down and 0 lifts, the next
// finger gets 0 while the other keeps 1. A finger not seen before gets an id whatever its event
// type.
int Window::touchSlot(std::int64_t touchId, std::int64_t fingerId, bool release) {
    const auto key = std::make_pair(touchId, fingerId);
    auto it = fingers_.find(key);
    int id = -1;
    if (it != fingers_.end()) {
        id = it->second;
    } else {
        // The lowest id no finger holds, so ids stay small like a phone's.
        for (int candidate = 0; id < 0; ++candidate) {
            // The search ends, because with n fingers held at least one id from 0 to n is free.
            bool used = false;
            for (const auto& kv : fingers_) used = used || kv.second == candidate;
            if (!used) id = candidate;
        }
        fingers_[key] = id;
    }
    // The id is freed but still returned, so that the Up event can carry it.
    if (release) fingers_.erase(key);
    return id;
}

void Window::handleTouch(const SDL_Event& e, Input* input) {
    const bool up = e.type == SDL_FINGERUP;
    // Runs before the test for input, so that a lifted finger gives its id back even when nobody
    // receives the event.
    const int id = touchSlot(e.tfinger.touchId, e.tfinger.fingerId, up);
    if (!input) return;
    // Finger positions are 0..1 of the window.
    const glm::vec2 pos(std::clamp(e.tfinger.x, 0.f, 1.f) * float(drawableSize_.x),
                        std::clamp(e.tfinger.y, 0.f, 1.f) * float(drawableSize_.y));
    const TouchAction action =
        e.type == SDL_FINGERDOWN ? TouchAction::Down : (up ? TouchAction::Up : TouchAction::Move);
    input->push(TouchEvent{id, pos, action});
}

// ---- gamepads ----------------------------------------------------------------

void Window::openPad(int deviceIndex) {
    if (!sdlPads_ || !sdlApi().SDL_IsGameController(deviceIndex)) return;
    const SDL_JoystickID id = sdlApi().SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A pad can be announced twice, by the loop in create() and by SDL's own event; opening it
    // again would replace its entry and lose the stored stick position.
    if (id < 0 || pads_.count(id)) return;
    SDL_GameController* c = sdlApi().SDL_GameControllerOpen(deviceIndex);
    if (!c) {
        logWarn(std::string("window: cannot open game controller (") + sdlApi().SDL_GetError() +
                ")");
        return;
    }
    Pad pad;
    pad.controller = c;
    // SDL sends sensor readings only once the sensor is enabled. If enabling fails, the flag stays
    // false and the left stick supplies the tilt.
    if (sdlApi().SDL_GameControllerHasSensor(c, SDL_SENSOR_ACCEL))
        pad.hasAccelerometer =
            sdlApi().SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
    const char* name = sdlApi().SDL_GameControllerName(c);
    logInfo(std::string("game controller: ") + (name ? name : "unnamed") +
            (pad.hasAccelerometer ? " (motion sensor as tilt)" : " (left stick as tilt)"));
    // Keyed by instance id, which stays with the pad while it is connected; device indices shift
    // as pads come and go.
    pads_[id] = pad;
}

void Window::closePad(std::int32_t instanceId) {
    auto it = pads_.find(instanceId);
    if (it == pads_.end()) return;
    if (it->second.controller) sdlApi().SDL_GameControllerClose(it->second.controller);
    pads_.erase(it);
    // A pad pulled out mid-race must not leave the throttle open.
    for (const char* axis : {"PadAccelerator", "PadBrake", "Horizontal", "Vertical"})
        axisOut_[axis] = 0.f;
    tiltOut_ = glm::vec3(0.f);
    tiltPending_ = true;
}

void Window::handlePad(const SDL_Event& e, Input* input) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        const std::string key = gamepadButtonKey(e.cbutton.button);
        if (input && !key.empty()) input->push(KeyEvent{key, e.type == SDL_CONTROLLERBUTTONDOWN});
        return;
    }
    // The pad's id sits in a different member of the event union for sensors than for axes.
    auto it = pads_.find(e.type == SDL_CONTROLLERSENSORUPDATE ? e.csensor.which : e.caxis.which);
    Pad* pad = it != pads_.end() ? &it->second : nullptr;
    if (e.type == SDL_CONTROLLERSENSORUPDATE) {
        if (e.csensor.sensor != SDL_SENSOR_ACCEL) return;
        // SDL gives m/s² in the pad's axes (x right, y up, z towards the
        // player); the game reads the phone's convention, in g, gravity
        // pointing out of the back when it lies flat, x growing as the
        // right side dips.
        const float* d = e.csensor.data;
        // A pad lying flat at rest reads about +9.81 on SDL's y, which gives (0, 0, -1): the same
        // vector tiltFromStick() returns for a centred stick.
        tiltOut_ = glm::vec3(-d[0], d[2], -d[1]) / kStandardGravity;
        tiltOut_.x = applyDeadZone(tiltOut_.x, config_.stickDeadZone);
        tiltPending_ = true;
        return;
    }
    // Serves the sticks; the triggers start again from the raw value, as they have their own range
    // and dead zone.
    const float v = stickValue(e.caxis.value);
    switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            axisOut_["PadAccelerator"] = triggerValue(e.caxis.value, config_.triggerDeadZone);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            axisOut_["PadBrake"] = triggerValue(e.caxis.value, config_.triggerDeadZone);
            break;
        case SDL_CONTROLLER_AXIS_LEFTX:
        case SDL_CONTROLLER_AXIS_LEFTY: {
            // An event carries one axis, but the radial dead zone needs both, so the other comes
            // from the position remembered for this pad. For a pad that is not open it counts as
            // 0.
            glm::vec2 raw = pad ? pad->stick : glm::vec2(0.f);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                raw.x = v;
            else
                raw.y = -v;  // SDL's y points down; the game's "Vertical" is up
            // Stored before the dead zone is applied; a stored result would be shrunk again by the
            // next event.
            if (pad) pad->stick = raw;
            const glm::vec2 s = radialDeadZone(raw, config_.stickDeadZone);
            // Both are written although one moved, because the shared length can change the other
            // as well.
            axisOut_["Horizontal"] = s.x;
            axisOut_["Vertical"] = s.y;
            // On a pad with a working motion sensor the stick leaves the tilt alone, so the two
            // sources do not overwrite each other.
            if (!pad || !pad->hasAccelerometer) {
                tiltOut_ = tiltFromStick(s);
                tiltPending_ = true;
            }
            break;
        }
        default:
            break;
    }
}

// Sends what changed since the last call. Axes that did not move are absent from axisOut_ and get
// no event.
void Window::flushAxes(Input* input) {
    if (input) {
        for (const auto& [axis, value] : axisOut_) input->push(AxisEvent{axis, value});
        if (tiltPending_) input->push(TiltEvent{tiltOut_});
    }
    // Emptied even without an input system, so old values are not delivered late once there is
    // one.
    axisOut_.clear();
    tiltPending_ = false;
}

bool Window::vibrate(float seconds, float strength) {
    // Written as a negation so that NaN is turned away along with zero and negative times.
    if (!(seconds > 0.f)) return false;
    // Maps 0..1 to SDL's 16-bit range: 0.5 gives 32767. The same level drives both motors.
    const Uint16 level = Uint16(std::clamp(strength, 0.f, 1.f) * 65535.f);
    // Capped at ten seconds, then turned into milliseconds: 0.25 gives 250.
    const Uint32 ms = Uint32(std::min(seconds, 10.f) * 1000.f);
    bool any = false;
    for (auto& [id, pad] : pads_)
        if (pad.controller &&
            sdlApi().SDL_GameControllerRumble(pad.controller, level, level, ms) == 0)
            any = true;
    // True if at least one open pad accepted the rumble; with no pads it is false.
    return any;
}

// ---- screenshots ---------------------------------------------------------------

bool Window::saveScreenshot(const std::string& pngPath) {
    if (!makeCurrent()) {
        logError("screenshot: " + pngPath + ": no drawing context");
        return false;
    }
    refreshSize();
    GLint drawFbo = 0;
    // Remembers the read framebuffer and binds the window's own, so the picture shows what is
    // about to be presented. The old binding is restored right after the read, before anything can
    // fail.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &drawFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const auto pixels = readPixelsTopDown(drawableSize_.x, drawableSize_.y);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawFbo));
    std::string error;
    if (!writePng(pngPath, drawableSize_.x, drawableSize_.y, pixels, &error)) {
        logError("screenshot: " + error);
        return false;
    }
    return true;
}

// Only queues the path; present() takes the picture once the frame is drawn.
void Window::requestScreenshot(std::string pngPath) {
    pendingShots_.push_back(std::move(pngPath));
}

std::string Window::nextScreenshotPath() const {
    namespace fs = std::filesystem;
    const fs::path folder =
        config_.screenshotFolder.empty() ? fs::path(".") : fs::path(config_.screenshotFolder);
    // Takes the first free number: with screenshot_0001.png on disk and 0002 still queued, the
    // result is 0003. Numbers above 9999 simply grow to five digits, which the buffer still holds.
    for (int i = 1; i < 100000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot_%04d.png", i);
        const fs::path p = folder / name;
        std::error_code ec;
        // With an error code, exists() reports false instead of throwing, so an unreadable folder
        // yields the first number not queued.
        bool taken = fs::exists(p, ec);
        // Queued pictures are not on disk yet; without this test, two requests in one frame would
        // get the same name.
        for (const std::string& pending : pendingShots_) taken = taken || fs::path(pending) == p;
        if (!taken) return p.string();
    }
    return (folder / "screenshot.png").string();
}

}  // namespace nr
