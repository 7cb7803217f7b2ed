/*
 * Translates SDL's numbers for keys and controller buttons into name strings, through two tables
 * that are built on first use and constant from then on. Keys sit in a map because named scancodes
 * are scattered; buttons sit in an array indexed by the button number. A number without a name is
 * an ordinary result, which the caller has to check for: nullopt for a key, an empty string for a
 * button.
 */
#include "platform/window/sdl_keys.h"

#include <SDL2/SDL.h>

#include <array>
#include <map>

namespace nr {

namespace {

// The lambda fills the table during the initialisation of a function-local static, which C++ runs
// once even if several threads arrive together. Later calls return the same map, so the reference
// stays valid while the program runs.
const std::map<int, std::string>& scancodeNames() {
    static const std::map<int, std::string> table = [] {
        std::map<int, std::string> t;
        // Relies on SDL numbering the letters consecutively: i = 2 gives SDL_SCANCODE_C and "C".
        for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = std::string(1, char('A' + i));
        // SDL orders the digit row 1..9, 0.
        for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = std::string(1, char('1' + i));
        // Zero follows nine in SDL's numbering, so the loop above, which counts characters up from
        // '1', cannot cover it.
        t[SDL_SCANCODE_0] = "0";
        for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = "F" + std::to_string(i + 1);
        // The keypad has the same order as the digit row. The prefix keeps its digits apart from
        // that row: "Keypad1" is not "1".
        for (int i = 0; i < 9; ++i)
            t[SDL_SCANCODE_KP_1 + i] = "Keypad" + std::string(1, char('1' + i));
        t[SDL_SCANCODE_KP_0] = "Keypad0";
        // Keys whose names follow no countable run, written out one by one.
        const std::pair<int, const char*> named[] = {
            {SDL_SCANCODE_SPACE, "Space"},
            {SDL_SCANCODE_ESCAPE, "Escape"},
            {SDL_SCANCODE_RETURN, "Enter"},
            {SDL_SCANCODE_TAB, "Tab"},
            {SDL_SCANCODE_BACKSPACE, "Backspace"},
            {SDL_SCANCODE_DELETE, "Delete"},
            {SDL_SCANCODE_INSERT, "Insert"},
            {SDL_SCANCODE_HOME, "Home"},
            {SDL_SCANCODE_END, "End"},
            {SDL_SCANCODE_PAGEUP, "PageUp"},
            {SDL_SCANCODE_PAGEDOWN, "PageDown"},
            {SDL_SCANCODE_LEFT, "Left"},
            {SDL_SCANCODE_RIGHT, "Right"},
            {SDL_SCANCODE_UP, "Up"},
            {SDL_SCANCODE_DOWN, "Down"},
            {SDL_SCANCODE_LSHIFT, "LeftShift"},
            {SDL_SCANCODE_RSHIFT, "RightShift"},
            {SDL_SCANCODE_LCTRL, "LeftCtrl"},
            {SDL_SCANCODE_RCTRL, "RightCtrl"},
            {SDL_SCANCODE_LALT, "LeftAlt"},
            {SDL_SCANCODE_RALT, "RightAlt"},
            {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
            {SDL_SCANCODE_PAUSE, "Pause"},
            {SDL_SCANCODE_MINUS, "Minus"},
            {SDL_SCANCODE_EQUALS, "Equals"},
            {SDL_SCANCODE_LEFTBRACKET, "LeftBracket"},
            {SDL_SCANCODE_RIGHTBRACKET, "RightBracket"},
            {SDL_SCANCODE_SEMICOLON, "Semicolon"},
            {SDL_SCANCODE_APOSTROPHE, "Quote"},
            {SDL_SCANCODE_COMMA, "Comma"},
            {SDL_SCANCODE_PERIOD, "Period"},
            {SDL_SCANCODE_SLASH, "Slash"},
            {SDL_SCANCODE_BACKSLASH, "Backslash"},
            {SDL_SCANCODE_GRAVE, "Backquote"},
            {SDL_SCANCODE_KP_ENTER, "KeypadEnter"},
            {SDL_SCANCODE_KP_PLUS, "KeypadPlus"},
            {SDL_SCANCODE_KP_MINUS, "KeypadMinus"},
            {SDL_SCANCODE_KP_MULTIPLY, "KeypadMultiply"},
            {SDL_SCANCODE_KP_DIVIDE, "KeypadDivide"},
            {SDL_SCANCODE_KP_PERIOD, "KeypadPeriod"},
        };
        for (const auto& [code, name] : named) t[code] = name;
        return t;
    }();
    return table;
}

}  // namespace

// Scancodes stand for positions, so the key right of Tab is "Q" here even on a layout that prints
// another letter on it.
std::optional<std::string> keyNameForScancode(int sdlScancode) {
    const auto& t = scancodeNames();
    auto it = t.find(sdlScancode);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

std::string gamepadButtonKey(int sdlButton) {
    // Slots start out null and stay so for a button that gets no name below.
    static const std::array<const char*, SDL_CONTROLLER_BUTTON_MAX> names = [] {
        std::array<const char*, SDL_CONTROLLER_BUTTON_MAX> n{};
        n.fill(nullptr);
        n[SDL_CONTROLLER_BUTTON_A] = "GamepadA";
        n[SDL_CONTROLLER_BUTTON_B] = "GamepadB";
        n[SDL_CONTROLLER_BUTTON_X] = "GamepadX";
        n[SDL_CONTROLLER_BUTTON_Y] = "GamepadY";
        n[SDL_CONTROLLER_BUTTON_BACK] = "GamepadBack";
        n[SDL_CONTROLLER_BUTTON_GUIDE] = "GamepadGuide";
        n[SDL_CONTROLLER_BUTTON_START] = "GamepadStart";
        n[SDL_CONTROLLER_BUTTON_LEFTSTICK] = "GamepadLeftStick";
        n[SDL_CONTROLLER_BUTTON_RIGHTSTICK] = "GamepadRightStick";
        n[SDL_CONTROLLER_BUTTON_LEFTSHOULDER] = "GamepadLeftShoulder";
        n[SDL_CONTROLLER_BUTTON_RIGHTSHOULDER] = "GamepadRightShoulder";
        n[SDL_CONTROLLER_BUTTON_DPAD_UP] = "GamepadDpadUp";
        n[SDL_CONTROLLER_BUTTON_DPAD_DOWN] = "GamepadDpadDown";
        n[SDL_CONTROLLER_BUTTON_DPAD_LEFT] = "GamepadDpadLeft";
        n[SDL_CONTROLLER_BUTTON_DPAD_RIGHT] = "GamepadDpadRight";
        n[SDL_CONTROLLER_BUTTON_MISC1] = "GamepadMisc";
        n[SDL_CONTROLLER_BUTTON_PADDLE1] = "GamepadPaddle1";
        n[SDL_CONTROLLER_BUTTON_PADDLE2] = "GamepadPaddle2";
        n[SDL_CONTROLLER_BUTTON_PADDLE3] = "GamepadPaddle3";
        n[SDL_CONTROLLER_BUTTON_PADDLE4] = "GamepadPaddle4";
        n[SDL_CONTROLLER_BUTTON_TOUCHPAD] = "GamepadTouchpad";
        return n;
    }();
    // The range is tested before the array is indexed: SDL's invalid button is -1, which as a
    // size_t would lie far outside the array.
    if (sdlButton < 0 || sdlButton >= SDL_CONTROLLER_BUTTON_MAX || !names[std::size_t(sdlButton)])
        return {};
    return names[std::size_t(sdlButton)];
}

}  // namespace nr
