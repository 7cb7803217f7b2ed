// The window on SDL's offscreen driver: its size, the event pump into the
// input queue (keys, mouse, touch, a virtual game controller, quit) and
// screenshots. Each test skips when the offscreen driver cannot open here.
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <variant>

#include "platform/input/haptics.h"
#include "platform/input/input.h"
#include "platform/input/keys.h"
#include "platform/window/sdl_keys.h"

namespace nr {
namespace {

namespace fs = std::filesystem;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The virtual pad's events reach an unfocused offscreen window too.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        WindowConfig c;
        c.width = 320;
        c.height = 200;
        c.vsync = false;
        c.screenshotFolder =
            (fs::temp_directory_path() / ("nr_window_test_" + std::to_string(getpid()))).string();
        folder = c.screenshotFolder;
        std::string error;
        auto w = Window::open(engine, c, &error);
        if (!w) GTEST_SKIP() << "no offscreen window here: " << error;
        window = &engine.adoptSystem(std::move(w));
        input = &engine.addSystem<Input>(engine.time());
        hook = input->addListener([this](std::int64_t, const InputEvent& e) { seen.push_back(e); });
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void frame() { engine.frame(1.f / 60.f); }
    static void pushKey(SDL_Scancode code, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = code;
        e.key.repeat = repeat ? 1 : 0;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void pushFinger(Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 7;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    }
    template <class T>
    std::vector<T> seenOf() const {
        std::vector<T> out;
        for (const InputEvent& e : seen)
            if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }

    Engine engine;
    Window* window = nullptr;
    Input* input = nullptr;
    InputHook hook;
    std::vector<InputEvent> seen;
    std::string folder;
};

TEST(SdlKeys, EveryMappedKeyHasItsCanonicalNameAndPadButtonsAreDistinct) {
    int mapped = 0;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const auto name = keyNameForScancode(code);
        if (!name) continue;
        ++mapped;
        const auto canonical = canonicalKeyName(*name);
        ASSERT_TRUE(canonical.has_value()) << *name;
        EXPECT_EQ(*canonical, *name);
    }
    EXPECT_GE(mapped, int(allKeyNames().size()) - 2);  // every key the game names but a few
    const struct {
        SDL_Scancode code;
        const char* name;
    } cases[] = {{SDL_SCANCODE_W, "W"},
                 {SDL_SCANCODE_0, "0"},
                 {SDL_SCANCODE_1, "1"},
                 {SDL_SCANCODE_RETURN, "Enter"},
                 {SDL_SCANCODE_LSHIFT, "LeftShift"},
                 {SDL_SCANCODE_KP_0, "Keypad0"},
                 {SDL_SCANCODE_ESCAPE, "Escape"},
                 {SDL_SCANCODE_F12, "F12"}};
    for (const auto& c : cases) EXPECT_EQ(keyNameForScancode(c.code).value_or("?"), c.name);

    std::set<std::string> pads;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const std::string k = gamepadButtonKey(b);
        EXPECT_FALSE(k.empty()) << b;
        EXPECT_TRUE(pads.insert(k).second) << k;
    }
    EXPECT_EQ(gamepadButtonKey(-1), "");
    EXPECT_EQ(gamepadButtonKey(SDL_CONTROLLER_BUTTON_MAX), "");
}

TEST_F(WindowTest, OpensWithAThreeThreeContextAndFollowsResizes) {
    EXPECT_EQ(window->size(), glm::ivec2(320, 200));
    EXPECT_EQ(window->drawableSize(), glm::ivec2(320, 200));
    EXPECT_GE(epoxy_gl_version(), 33);
    EXPECT_FALSE(window->glRenderer().empty());

    window->setSize(400, 240);
    EXPECT_EQ(window->drawableSize(), glm::ivec2(400, 240));
    EXPECT_TRUE(window->resized());
    frame();  // the next pump clears the flag
    EXPECT_FALSE(window->resized());
    EXPECT_EQ(window->drawableSize(), glm::ivec2(400, 240));
}

TEST_F(WindowTest, KeysReachInputInTheSameFrameAndRepeatsAreDropped) {
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_A, true, /*repeat=*/true);
    pushKey(SDL_SCANCODE_UP, true);
    pushKey(SDL_SCANCODE_INTERNATIONAL1, true);  // no name: dropped
    frame();
    EXPECT_TRUE(input->keyDown("A"));
    EXPECT_TRUE(input->key("Up"));
    EXPECT_FLOAT_EQ(input->axis("Horizontal"), -1.f);
    EXPECT_EQ(seenOf<KeyEvent>().size(), 2u);

    pushKey(SDL_SCANCODE_A, false);
    frame();
    EXPECT_TRUE(input->keyUp("A"));
    EXPECT_FALSE(input->key("A"));
}

TEST_F(WindowTest, QuitAndCloseRequestAQuit) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    EXPECT_FALSE(engine.quitRequested());
    frame();
    EXPECT_TRUE(engine.quitRequested());
    EXPECT_EQ(engine.exitCode(), 0);
}

TEST_F(WindowTest, FocusChangesSetTheFlagsAndCallBack) {
    std::vector<bool> calls;
    window->setFocusCallback([&](bool f) { calls.push_back(f); });
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window->sdlWindow());
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    frame();
    EXPECT_TRUE(window->focusLost());
    EXPECT_FALSE(window->focused());
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    frame();
    EXPECT_TRUE(window->focusGained());
    EXPECT_FALSE(window->focusLost());
    EXPECT_TRUE(window->focused());
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
}

TEST_F(WindowTest, FingersBecomeTouchesInPixelsWithSmallStableIds) {
    pushFinger(SDL_FINGERDOWN, 1001, 0.5f, 0.25f);
    pushFinger(SDL_FINGERDOWN, 2002, 0.1f, 0.9f);
    // The mouse event SDL makes up from a touch is not a second click.
    SDL_Event fake{};
    fake.type = SDL_MOUSEBUTTONDOWN;
    fake.button.which = SDL_TOUCH_MOUSEID;
    fake.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&fake);
    frame();
    ASSERT_EQ(input->touchCount(), 2);
    EXPECT_EQ(input->touch(0)->fingerId, 0);
    EXPECT_EQ(input->touch(0)->position, glm::vec2(160.f, 50.f));
    EXPECT_EQ(input->touch(1)->fingerId, 1);
    EXPECT_TRUE(seenOf<MouseEvent>().empty());

    // The first finger lifts; a new one takes the freed id.
    pushFinger(SDL_FINGERUP, 1001, 0.5f, 0.25f);
    frame();
    pushFinger(SDL_FINGERDOWN, 3003, 0.7f, 0.5f);
    frame();
    const auto touches = seenOf<TouchEvent>();
    ASSERT_EQ(touches.size(), 4u);
    EXPECT_EQ(touches[2].action, TouchAction::Up);
    EXPECT_EQ(touches[2].id, 0);
    EXPECT_EQ(touches[3].id, 0);
    EXPECT_EQ(touches[3].position, glm::vec2(224.f, 100.f));
}

TEST_F(WindowTest, MouseMovesAndButtonsArePushed) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = 0;
    e.motion.x = 40;
    e.motion.y = 30;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 41;
    e.button.y = 31;
    SDL_PushEvent(&e);
    frame();
    EXPECT_TRUE(input->mouseButtonDown(0));
    EXPECT_EQ(input->mousePosition(), glm::vec2(41.f, 31.f));
}

// A pad made by SDL itself: two sticks, two triggers, the usual buttons.
class VirtualPad {
  public:
    VirtualPad() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                           SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
    }
    ~VirtualPad() {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    }
    bool ok() const { return joystick_ != nullptr; }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick_, a, v); }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    void detach() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(index_);
        index_ = -1;
    }

  private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(WindowTest, AGamepadDrivesTheAxesTiltAndButtons) {
    VirtualPad pad;
    if (!pad.ok()) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    frame();  // the pad is found
    ASSERT_EQ(window->gamepadCount(), 1);

    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // a virtual trigger rests at its lowest
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed away: up
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_JoystickUpdate();
    frame();
    EXPECT_NEAR(input->axis("PadAccelerator"), 1.f, 1e-3f);
    EXPECT_NEAR(input->axis("PadBrake"), 0.f, 1e-3f);
    EXPECT_NEAR(input->axis("Horizontal"), 0.707f, 0.01f);  // the stick's full diagonal
    EXPECT_NEAR(input->axis("Vertical"), 0.707f, 0.01f);
    EXPECT_GT(input->acceleration().x, 0.5f);  // no motion sensor: the stick tilts
    EXPECT_TRUE(input->keyDown("GamepadA"));

    // A small stick wobble stays inside the dead zone.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 2000);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickUpdate();
    frame();
    EXPECT_FLOAT_EQ(input->axis("Horizontal"), 0.f);

    // Pulled out with the throttle open: the axes go back to rest.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickUpdate();
    frame();
    pad.detach();
    frame();
    EXPECT_EQ(window->gamepadCount(), 0);
    EXPECT_FLOAT_EQ(input->axis("PadAccelerator"), 0.f);
    EXPECT_FLOAT_EQ(input->axis("Horizontal"), 0.f);
    EXPECT_FALSE(window->vibrate(0.2f));  // nothing left to rumble
}

// A pad that can rumble, made by SDL itself: what reaches its motors.
class RumblingPad {
  public:
    RumblingPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "rumbling test pad";
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto* pad = static_cast<RumblingPad*>(self);
            ++pad->rumbles;
            pad->low = low;
            pad->high = high;
            return 0;
        };
        index_ = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~RumblingPad() {
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    }
    bool ok() const { return index_ >= 0; }
    int rumbles = 0;
    Uint16 low = 0, high = 0;

  private:
    int index_ = -1;
};

TEST_F(WindowTest, APadRumblesWhatTheGameAsksFor) {
    RumblingPad pad;
    if (!pad.ok()) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    frame();  // the pad is found
    ASSERT_EQ(window->gamepadCount(), 1);
    EXPECT_TRUE(window->vibrate(0.3f, 0.5f));
    EXPECT_EQ(pad.rumbles, 1);
    EXPECT_EQ(pad.low, Uint16(0.5f * 65535.f));
    EXPECT_EQ(pad.high, pad.low);
    // The game's own requests go through the engine's haptics, played by the pump.
    engine.addSystem<Haptics>().vibrate(0.2f, 1.f);
    frame();
    EXPECT_EQ(pad.rumbles, 2);
    EXPECT_EQ(pad.low, 65535);
}

// The game's screenshots folder as a link would take pictures outside the
// data folder: nothing is written through it.
TEST_F(WindowTest, AScreenshotsFolderThatIsALinkIsNotFollowed) {
    const std::string outside = folder + "/outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, folder + "/screenshots");
    window->requestScreenshot(folder + "/screenshots/screenshot_0001.png");
    window->present();
    EXPECT_FALSE(window->lastScreenshotOk());
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(WindowTest, ScreenshotsHaveTheDrawableSizeAndTheFramesPixels) {
    window->setSize(200, 120);
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // No folder is made for a screenshot: a missing one is a failure.
    EXPECT_FALSE(window->saveScreenshot(folder + "/missing/shot.png"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
    std::filesystem::create_directories(folder + "/sub");
    const std::string path = folder + "/sub/shot.png";
    ASSERT_TRUE(window->saveScreenshot(path));
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
    stbi_image_free(px);

    EXPECT_FALSE(window->saveScreenshot("/proc/nowhere/shot.png"));
}

TEST_F(WindowTest, F12WritesNumberedScreenshotsAtPresent) {
    pushKey(SDL_SCANCODE_F12, true);
    frame();
    EXPECT_TRUE(input->keyDown("F12"));  // the game sees the key as well
    glClearColor(0.f, 0.f, 1.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    window->present();
    EXPECT_TRUE(window->lastScreenshotOk());
    EXPECT_EQ(fs::path(window->lastScreenshot()).filename(), "screenshot_0001.png");
    EXPECT_TRUE(fs::exists(window->lastScreenshot()));
    EXPECT_EQ(fs::path(window->nextScreenshotPath()).filename(), "screenshot_0002.png");
}

}  // namespace
}  // namespace nr

namespace {

// A window asked for fullscreen covers the screen from its first frame. The
// offscreen driver resizes at once, so the check runs on an X server of its
// own (Xvfb, no window manager: a window made at the windowed size stays
// that size there, and drew in a corner of the screen).
TEST(FullscreenWindow, TheFirstFrameCoversTheScreen) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    const std::string display = ":" + std::to_string(90 + getpid() % 400);
    const pid_t server = fork();
    if (server == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(xvfb, "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
              (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(server, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{server};
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int k = 0; k < 100 && access(socket.c_str(), F_OK) != 0; ++k) usleep(20000);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    nr::Engine engine;
    nr::WindowConfig c;
    c.width = 320;
    c.height = 200;
    c.vsync = false;
    c.fullscreen = true;
    std::string error;
    auto w = nr::Window::open(engine, c, &error);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!w) GTEST_SKIP() << "no window on the test's X server: " << error;
    EXPECT_EQ(w->drawableSize(), glm::ivec2(800, 600));
    // What the first frame draws reaches the screen's far corner.
    glViewport(0, 0, 800, 600);
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::uint8_t px[4] = {};
    glReadPixels(790, 590, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(int(px[0]), 255);
    EXPECT_EQ(int(px[1]), 0);
}

}  // namespace
