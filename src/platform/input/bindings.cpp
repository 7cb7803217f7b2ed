/*
 * Turns settings text into lists of keys per action, and those lists into the named buttons of
 * Input. parseBindings() starts from the caller's defaults and replaces only the actions the text
 * names, while formatBindings() writes the lists back as text. Action names are matched in
 * normalized form, whereas keys are stored under canonical names and compared exactly, so keys
 * must be canonical before they enter a list. Keyboard and pad bindings stay in separate lists
 * until mapBindings() merges them.
 */
#include "platform/input/bindings.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/input/input.h"
#include "platform/input/keys.h"

namespace nr {

namespace {

constexpr std::string_view kPadPrefix = "Gamepad";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Keeps empty pieces: "a;" gives "a" and "", and empty text gives one empty piece, so callers skip
// the blanks themselves. The pieces are views into s and are valid only as long as its characters
// are.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(sep, start);
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Returns the first match, or null. The pointer goes into the vector, so it holds only until
// actions are added or removed.
BindingAction* findAction(Bindings& bindings, std::string_view name) {
    const std::string wanted = normalizeInputName(name);
    for (BindingAction& a : bindings)
        if (normalizeInputName(a.name) == wanted) return &a;
    return nullptr;
}

bool isPadButton(std::string_view key) {
    return key.substr(0, kPadPrefix.size()) == kPadPrefix;
}

}  // namespace

// Each name must start with kPadPrefix, because canonicalPadButtonName() cuts off that many
// characters to get the short form.
const std::vector<std::string>& allPadButtonNames() {
    static const std::vector<std::string> names = {"GamepadA",
                                                   "GamepadB",
                                                   "GamepadX",
                                                   "GamepadY",
                                                   "GamepadBack",
                                                   "GamepadGuide",
                                                   "GamepadStart",
                                                   "GamepadLeftStick",
                                                   "GamepadRightStick",
                                                   "GamepadLeftShoulder",
                                                   "GamepadRightShoulder",
                                                   "GamepadDpadUp",
                                                   "GamepadDpadDown",
                                                   "GamepadDpadLeft",
                                                   "GamepadDpadRight",
                                                   "GamepadMisc",
                                                   "GamepadPaddle1",
                                                   "GamepadPaddle2",
                                                   "GamepadPaddle3",
                                                   "GamepadPaddle4",
                                                   "GamepadTouchpad"};
    return names;
}

std::optional<std::string> canonicalPadButtonName(std::string_view name) {
    // Built once, on the first call. Each button is entered with and without its prefix, then the
    // aliases are added; these are not normalized here, so they must be written in normalized form
    // already.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const std::string& n : allPadButtonNames()) {
            t[normalizeInputName(n)] = n;
            t[normalizeInputName(std::string_view(n).substr(kPadPrefix.size()))] = n;
        }
        const std::pair<const char*, const char*> aliases[] = {
            {"lb", "GamepadLeftShoulder"}, {"rb", "GamepadRightShoulder"},
            {"l1", "GamepadLeftShoulder"}, {"r1", "GamepadRightShoulder"},
            {"ls", "GamepadLeftStick"},    {"rs", "GamepadRightStick"},
            {"l3", "GamepadLeftStick"},    {"r3", "GamepadRightStick"},
            {"select", "GamepadBack"},     {"menu", "GamepadStart"},
            {"options", "GamepadStart"},   {"up", "GamepadDpadUp"},
            {"down", "GamepadDpadDown"},   {"left", "GamepadDpadLeft"},
            {"right", "GamepadDpadRight"},
        };
        for (const auto& [alias, n] : aliases) t[alias] = n;
        return t;
    }();
    std::string key = normalizeInputName(name);
    auto it = table.find(key);
    // Aliases are stored only without the prefix, so "Gamepad RB" misses as "gamepadrb" and is
    // found on this second try as "rb".
    if (it == table.end() && key.rfind("gamepad", 0) == 0) it = table.find(key.substr(7));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// A name that is just the prefix is returned whole, so the label does not come out empty.
std::string padButtonLabel(const std::string& name) {
    return isPadButton(name) && name.size() > kPadPrefix.size() ? name.substr(kPadPrefix.size())
                                                                : name;
}

// Entries apply in text order, so a later entry for the same action replaces an earlier one. For
// the pad, "Jump=A,RB,a" gives Jump the keys GamepadA and GamepadRightShoulder: the last "a"
// resolves to a button already in the list and is dropped without a message.
BindingParse parseBindings(std::string_view text, const Bindings& defaults, BindingDevice device) {
    BindingParse out;
    out.bindings = defaults;
    const char* what = device == BindingDevice::Keyboard ? "key" : "pad button";
    for (std::string_view entry : split(text, ';')) {
        entry = trim(entry);
        if (entry.empty()) continue;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            out.problems.push_back(quoted(entry) + " has no '=': write Action=" +
                                   (device == BindingDevice::Keyboard ? "KEY" : "BUTTON") +
                                   "; skipped");
            continue;
        }
        const std::string_view action = trim(entry.substr(0, eq));
        BindingAction* target = findAction(out.bindings, action);
        if (!target) {
            std::string known;
            // The names listed come from the defaults, which are the same actions as in
            // out.bindings, since parsing changes keys but never adds or renames an action.
            for (const BindingAction& a : defaults) known += (known.empty() ? "" : ", ") + a.name;
            out.problems.push_back(quoted(entry) + ": there is no action " + quoted(action) +
                                   " (the actions are " + known + "); skipped");
            continue;
        }
        const std::string_view value = trim(entry.substr(eq + 1));
        if (value.empty()) {  // "Action=": deliberately unbound (its key went to another action)
            target->keys.clear();
            continue;
        }
        // Collected apart from the target, so that an entry without a usable key leaves the
        // action's current keys untouched.
        std::vector<std::string> keys;
        for (std::string_view k : split(value, ',')) {
            k = trim(k);
            if (k.empty()) continue;
            const auto name =
                device == BindingDevice::Keyboard ? canonicalKeyName(k) : canonicalPadButtonName(k);
            if (!name) {
                out.problems.push_back(quoted(entry) + ": no " + what + " is called " + quoted(k) +
                                       "; skipped");
                continue;
            }
            if (std::find(keys.begin(), keys.end(), *name) == keys.end()) keys.push_back(*name);
        }
        // Reached by "Jump=," too: its value is not empty, so it counts as a faulty entry and does
        // not unbind the action as "Jump=" does.
        if (keys.empty()) {
            out.problems.push_back(quoted(entry) + ": no usable " + what + "; " + target->name +
                                   " keeps its binding");
            continue;
        }
        target->keys = std::move(keys);
    }
    return out;
}

// An action without keys is still written, as "Brake=", so that reading the text back leaves it
// unbound instead of restoring its default. Names and keys are not escaped, so they must not
// contain ';', '=' or ','.
std::string formatBindings(const Bindings& bindings) {
    std::string out;
    for (const BindingAction& a : bindings) {
        if (!out.empty()) out += ';';
        out += a.name + '=';
        for (std::size_t i = 0; i < a.keys.size(); ++i) out += (i ? "," : "") + a.keys[i];
    }
    return out;
}

const std::vector<std::string>& boundKeys(const Bindings& bindings, std::string_view action) {
    // A static empty list lets the function return a reference even when nothing matches.
    // Otherwise the reference points into bindings and lasts only while that list is unchanged.
    static const std::vector<std::string> none;
    const std::string wanted = normalizeInputName(action);
    for (const BindingAction& a : bindings)
        if (normalizeInputName(a.name) == wanted) return a.keys;
    return none;
}

// An unknown action or empty key returns before anything is erased. With Accelerate on W and Brake
// on S, binding Accelerate to S leaves Accelerate with S alone and Brake with no keys. The key
// must be a string held outside bindings, because it is read again after the lists have changed.
void rebind(Bindings& bindings, std::string_view action, const std::string& key) {
    BindingAction* target = findAction(bindings, action);
    if (!target || key.empty()) return;
    for (BindingAction& a : bindings) std::erase(a.keys, key);
    target->keys = {key};
}

void mapBindings(Input& input, const Bindings& keys, const Bindings& pads) {
    for (const BindingAction& a : keys) {
        std::vector<std::string> all = a.keys;
        for (const std::string& p : boundKeys(pads, a.name)) all.push_back(p);
        input.mapButton(a.name, std::move(all));
    }
    // Covers actions that only the pad list has. Those with keyboard keys must be skipped, because
    // mapping them again would replace the merged list with the pad buttons alone.
    for (const BindingAction& p : pads)
        if (boundKeys(keys, p.name).empty()) input.mapButton(p.name, p.keys);
}

// With a zone of 0.2, an input of -0.6 gives (0.6 - 0.2) / 0.8 = 0.5, returned as -0.5. The output
// starts from 0 at the zone's edge, so there is no jump there. NaN is tested first because clamp()
// would let it through, and the 0.95 cap keeps the divisor well above zero.
float applyDeadZone(float value, float zone) {
    if (std::isnan(value)) return 0.f;
    zone = std::clamp(std::isnan(zone) ? 0.f : zone, 0.f, 0.95f);
    const float v = std::clamp(value, -1.f, 1.f);
    const float a = std::abs(v);
    if (a <= zone) return 0.f;
    return std::copysign((a - zone) / (1.f - zone), v);
}

}  // namespace nr
