/*
 * Turns the many spellings of a key into one canonical name. Two tables are built on first use and
 * then kept: the ordered list of canonical names, and a map from normalized spelling to canonical
 * name, filled from that list plus a set of aliases. A lookup normalizes its argument with the
 * same function that made the map's keys from the list, so a change to that function affects both
 * sides.
 */
#include "keys.h"

#include <map>

namespace nr {

namespace {

std::vector<std::string> buildNames() {
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) names.emplace_back(1, c);
    for (int i = 1; i <= 12; ++i) names.push_back("F" + std::to_string(i));
    for (const char* n :
         {"Space",       "Escape",       "Enter",          "Tab",          "Backspace",
          "Delete",      "Insert",       "Home",           "End",          "PageUp",
          "PageDown",    "Left",         "Right",          "Up",           "Down",
          "LeftShift",   "RightShift",   "LeftCtrl",       "RightCtrl",    "LeftAlt",
          "RightAlt",    "CapsLock",     "Pause",          "Minus",        "Equals",
          "LeftBracket", "RightBracket", "Semicolon",      "Quote",        "Comma",
          "Period",      "Slash",        "Backslash",      "Backquote",    "KeypadEnter",
          "KeypadPlus",  "KeypadMinus",  "KeypadMultiply", "KeypadDivide", "KeypadPeriod"})
        names.emplace_back(n);
    for (char c = '0'; c <= '9'; ++c) names.push_back(std::string("Keypad") + c);
    return names;
}

const std::map<std::string, std::string, std::less<>>& lookup() {
    // Built on the first call, which also builds the name list if needed, so the start-up order of
    // globals does not matter.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const std::string& n : allKeyNames()) t[normalizeInputName(n)] = n;
        const std::pair<const char*, const char*> aliases[] = {
            {"esc", "Escape"},        {"return", "Enter"},         {"spacebar", "Space"},
            {"leftarrow", "Left"},    {"rightarrow", "Right"},     {"uparrow", "Up"},
            {"downarrow", "Down"},    {"arrowleft", "Left"},       {"arrowright", "Right"},
            {"arrowup", "Up"},        {"arrowdown", "Down"},       {"lshift", "LeftShift"},
            {"rshift", "RightShift"}, {"leftcontrol", "LeftCtrl"}, {"rightcontrol", "RightCtrl"},
            {"lctrl", "LeftCtrl"},    {"rctrl", "RightCtrl"},      {"lalt", "LeftAlt"},
            {"ralt", "RightAlt"},     {"del", "Delete"},           {"pgup", "PageUp"},
            {"pgdn", "PageDown"},     {"pagedn", "PageDown"},      {"backtick", "Backquote"},
        };
        // Alias keys go in as written, so they must already be lower case without spaces, '_' or
        // '-'; otherwise no lookup could match them.
        for (const auto& [alias, name] : aliases) t[alias] = name;
        for (char c = '0'; c <= '9'; ++c) t[std::string("alpha") + c] = std::string(1, c);
        return t;
    }();
    return table;
}

}  // namespace

const std::vector<std::string>& allKeyNames() {
    static const std::vector<std::string> names = buildNames();
    return names;
}

std::string normalizeInputName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == ' ' || c == '_' || c == '-') continue;
        // Folds ASCII letters only, whatever the locale; other bytes, tabs included, pass
        // unchanged.
        out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return out;
}

// "Left_Arrow" becomes "leftarrow" and returns "Left". A name made only of skipped characters,
// such as "-", becomes empty and gives nullopt.
std::optional<std::string> canonicalKeyName(std::string_view name) {
    const auto& t = lookup();
    auto it = t.find(normalizeInputName(name));
    if (it == t.end()) return std::nullopt;
    return it->second;
}

}  // namespace nr
