/*
 * Turns the player's stored key and pad settings into named buttons, then merges those buttons
 * with touch and tilt into one set of car controls per physics step. Stored settings are parsed
 * over the built-in defaults and written back as differences from them. Both components apply the
 * bindings in their start, because the later reads ask the input for buttons by action name. The
 * car's component then picks the stronger pedal value from each source and a single steering
 * source by priority.
 */
#include "vehicle/input_adapters.h"

#include <algorithm>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/save/save_store.h"
#include "platform/ui/button.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

// ---- bindings ------------------------------------------------------------------

const nr::Bindings& defaultKeyBindings() {
    // Built on the first call and kept, so the returned reference stays valid and ControlBindings
    // can copy it as its default value at any time.
    static const nr::Bindings b = {
        {actions::Accelerate, {"Up", "W"}},
        {actions::Brake, {"Down", "S"}},
        {actions::SteerLeft, {"Left", "A"}},
        {actions::SteerRight, {"Right", "D"}},
        {actions::Handbrake, {"Space"}},
        {actions::Boost, {"LeftShift", "RightShift", "N"}},
        {actions::Camera, {"C"}},
        {actions::Reset, {"R"}},
        {actions::Pause, {"Escape"}},
    };
    return b;
}

const nr::Bindings& defaultPadBindings() {
    static const nr::Bindings b = {
        {actions::Accelerate, {"GamepadDpadUp"}},
        {actions::Brake, {"GamepadDpadDown"}},
        {actions::SteerLeft, {"GamepadDpadLeft"}},
        {actions::SteerRight, {"GamepadDpadRight"}},
        {actions::Handbrake, {"GamepadB", "GamepadLeftShoulder"}},
        {actions::Boost, {"GamepadA", "GamepadRightShoulder"}},
        {actions::Camera, {"GamepadY"}},
        {actions::Reset, {"GamepadX"}},
        {actions::Pause, {"GamepadStart"}},
    };
    return b;
}

ControlBindings readControlBindings(const nr::SaveStore& prefs) {
    ControlBindings out;
    auto read = [&](const char* key, const nr::Bindings& defaults, nr::BindingDevice device,
                    nr::Bindings& into) {
        // Only the bindings are moved out of the parse result, so its problem list can still be
        // read below.
        nr::BindingParse p = nr::parseBindings(prefs.getString(key, ""), defaults, device);
        into = std::move(p.bindings);
        for (std::string& problem : p.problems)
            out.problems.push_back(std::string(key) + ": " + problem);
    };
    read(keys::KeyBindings, defaultKeyBindings(), nr::BindingDevice::Keyboard, out.keys);
    read(keys::PadBindings, defaultPadBindings(), nr::BindingDevice::Gamepad, out.pads);
    return out;
}

void storeControlBindings(nr::SaveStore& prefs, const ControlBindings& b) {
    // Only what differs from the defaults is kept, so a later change of a
    // default reaches players who never rebound that action.
    auto changed = [](const nr::Bindings& now, const nr::Bindings& defaults) {
        // The key lists are compared in order, so the same keys in another order count as a
        // change. If Boost is rebound to N alone, only the Boost entry is written.
        nr::Bindings out;
        for (const nr::BindingAction& a : now)
            if (nr::boundKeys(defaults, a.name) != a.keys) out.push_back(a);
        return nr::formatBindings(out);
    };
    const std::string k = changed(b.keys, defaultKeyBindings()),
                      p = changed(b.pads, defaultPadBindings());
    // A device with no difference loses its setting altogether, which also clears what an earlier
    // rebinding had stored.
    if (k.empty())
        prefs.deleteKey(keys::KeyBindings);
    else
        prefs.setString(keys::KeyBindings, k);
    if (p.empty())
        prefs.deleteKey(keys::PadBindings);
    else
        prefs.setString(keys::PadBindings, p);
}

void applyControlBindings(nr::Engine& engine) {
    nr::Input* input = engine.system<nr::Input>();
    if (!input) return;
    nr::SaveStore& store = prefs(engine);
    const ControlBindings b = readControlBindings(store);
    // Each stored text's problems are told once, not at every race start.
    static std::string told;
    // Both settings are joined into one text, so a change to either device counts as new. Only the
    // latest text is remembered: a faulty text that comes back after a different one is logged
    // again.
    const std::string text =
        store.getString(keys::KeyBindings, "") + "\n" + store.getString(keys::PadBindings, "");
    if (!b.problems.empty() && text != told)
        for (const std::string& p : b.problems) nr::logWarn("controls: " + p);
    told = text;
    nr::mapBindings(*input, b.keys, b.pads);
    // Keyboard and pad keys go into one list because the car's button is mapped in a single call;
    // with the defaults it holds R and GamepadX.
    std::vector<std::string> reset = nr::boundKeys(b.keys, actions::Reset);
    for (const std::string& k : nr::boundKeys(b.pads, actions::Reset)) reset.push_back(k);
    input->mapButton("Reset Rotation", reset);
    input->clearAxisKeys("Horizontal");
}

DriveControls readDriveControls(const nr::Input& input) {
    DriveControls c;
    // A button counts as a full press, so a held key gives 1 whatever the trigger says, while a
    // trigger at 0.4 with no key held gives 0.4.
    auto held = [&](const char* action) { return input.button(action) ? 1.f : 0.f; };
    c.accelerator =
        std::max(held(actions::Accelerate), std::clamp(input.axis("PadAccelerator"), 0.f, 1.f));
    c.brake = std::max(held(actions::Brake), std::clamp(input.axis("PadBrake"), 0.f, 1.f));
    c.handbrake = held(actions::Handbrake);
    c.boost = input.button(actions::Boost);
    // Holding both directions gives 0, which fixedUpdate treats like no steering key at all and
    // passes on to tilt, stick or touch.
    c.keySteering = held(actions::SteerRight) - held(actions::SteerLeft);
    c.stickSteering = input.axis("Horizontal");
    return c;
}

// ---- the car's input ---------------------------------------------------------------

void MobileInputGet::start() {
    vp = component<nr::VehicleRoot>();
    // The first touch input of the scene; one on a control panel that is
    // hidden at this moment still counts (the scheme can change later).
    setter = engine().findFirst<nr::TouchInput>();
    if (!setter) setter = engine().findFirst<nr::TouchInput>(/*includeInactive=*/true);
    // The menu's steering sensitivity; a stored 0 means never set.
    // Outside the settings slider's range (a negative one would steer the wrong way): the default.
    const float s = prefs(engine()).getFloatIn(keys::Sensitivity, 0.f, 0.f, 2.f, 1.f);
    sensitivity = s == 0.f ? 1.f : s;
    applyControlBindings(engine());
}

void MobileInputGet::fixedUpdate() {
    nr::TouchInput* in = setter.get();
    nr::VehicleRoot* car = vp.get();
    // Without a touch input in the scene, or without a vehicle root on this object, the car
    // receives nothing, keyboard and pad included.
    if (!in || !car) return;
    const nr::Input* input = engine().system<nr::Input>();
    const DriveControls keys = input ? readDriveControls(*input) : DriveControls{};
    car->setAccelerator(std::max(in->accelerator(), keys.accelerator));
    car->setBrake(std::max(in->brake(), keys.brake));
    car->setEmergencyBrake(std::max(in->emergencyBrake(), keys.handbrake));
    car->setBoostButton(in->boost() || keys.boost);
    // The first matching branch decides alone; steering sources are not added up. With tilt on,
    // its branch is taken even at zero tilt, so stick and touch steering are not consulted.
    if (keys.keySteering != 0.f) {
        car->setSteering(keys.keySteering);
    } else if (useAccelerometer) {
        // A pad with no motion sensor tilts by its stick (the window's doing).
        const float tilt = input ? input->acceleration().x : 0.f;
        // The product is not limited here: a tilt of 0.6 at sensitivity 2 hands the car 1.2.
        car->setSteering(tilt * sensitivity);
    } else if (keys.stickSteering != 0.f) {
        car->setSteering(keys.stickSteering);
    } else {
        car->setSteering(in->steering());
    }
}

void RunButton::start() {
    // Maps the names here too, so a key press works in a scene that has no car input component.
    applyControlBindings(engine());
}

void RunButton::update() {
    if (keyPress.empty()) return;
    const nr::Input* input = engine().system<nr::Input>();
    if (!input) return;
    // A named button takes precedence over a key of the same name, so "Pause" follows the player's
    // rebinding.
    const bool pressed =
        input->hasButton(keyPress) ? input->buttonDown(keyPress) : input->keyDown(keyPress);
    if (!pressed) return;
    if (nr::Button* b = component<nr::Button>()) b->press();
}

}  // namespace nitro
