/*
 * Reads and writes the text form of input events: one event or frame step per line, with the frame
 * number first and '#' starting a comment. load reads a file and passes its text to parse, which
 * splits lines, checks the frame order and handles steps itself, leaving every other event to a
 * LineParser. The first error ends the parse and discards everything read so far. formatLine,
 * formatStep and format go the other way, and formatLine refuses names and paths that the reader
 * would split or cut.
 */
#include "input_script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

#include "keys.h"

namespace nr {

// A line of 0 or less marks an error of the whole file, as load reports them, so no number is
// printed. Otherwise the result looks like "file:3: message".
std::string ScriptError::text() const {
    if (line <= 0) return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

namespace {

// Bounds of the numbers a line may carry: a tilt in standard gravities, a
// touch in screen pixels (far off any screen, but never near a float's end).
constexpr float kMaxTilt = 100.f;  // the messages below spell these out
constexpr float kMaxTouchPx = 1000000.f;

// '\n' is left out because parse has already split the text on it. '\r' counts as space, so files
// with CRLF line ends read the same.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Returns a view into the same characters without copying, so the result is valid only as long as
// the underlying text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The next whitespace-separated token; s keeps what follows it.
std::string_view nextToken(std::string_view& s) {
    // "12 key A down" yields "12" and leaves " key A down" in s. An empty token means nothing is
    // left, which is how callers detect a missing argument.
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && !isSpace(s[n])) ++n;
    std::string_view tok = s.substr(0, n);
    s.remove_prefix(n);
    return tok;
}

// A token as it appears in a message: quoted, cut short, control bytes escaped.
std::string quote(std::string_view tok) {
    // The limit counts bytes of the token, not of the output: an escaped byte takes four
    // characters.
    constexpr std::size_t kMax = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < tok.size() && i < kMax; ++i) {
        // Without the unsigned cast, bytes above 0x7f could turn negative, be taken for control
        // bytes and index hex out of range.
        const auto c = static_cast<unsigned char>(tok[i]);
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            // The high half goes first, so a byte of 0x1b prints as \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (tok.size() > kMax) out += "...";
    return out + "'";
}

// The whole token has to be a number, so "1.5x" fails. from_chars ignores the locale and takes no
// leading '+'. It does accept "inf" and "nan", which the finite test then rejects.
std::optional<float> parseNumber(std::string_view tok) {
    if (tok.empty()) return std::nullopt;
    float v = 0.f;
    const auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (ec != std::errc() || end != tok.data() + tok.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Used beside from_chars for frames and fingers, because from_chars alone would accept a minus
// sign.
bool allDigits(std::string_view tok) {
    if (tok.empty()) return false;
    for (char c : tok)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string formatFloat(float v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// An axis name is read as a single token: a space would split it, '#' would start a comment and a
// line break would end the line.
bool writableName(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (isSpace(c) || c == '\n' || c == '#') return false;
    return true;
}

// A path runs to the end of its line, so spaces inside it are fine. Spaces at either end are
// refused because the reader trims them and would get a different path back.
bool writablePath(std::string_view s) {
    if (s.empty() || trim(s).size() != s.size()) return false;
    for (char c : s)
        if (c == '\n' || c == '\r' || c == '#') return false;
    return true;
}

// Parses what follows the event word on one line, taking tokens off the front of rest_. Use one
// instance per line. rest_ is a view, so the text must outlive the parser. parse returns no value
// on success and assigns out only then.
class LineParser {
  public:
    explicit LineParser(std::string_view rest) : rest_(rest) {}

    // Parses the arguments of one event; the message on failure.
    std::optional<std::string> parse(std::string_view ev, InputEvent& out) {
        if (ev == "click" || ev == "hold" || ev == "release") {
            const std::string_view path = trim(rest_);
            if (path.empty()) return std::string(ev) + " needs the PATH of a button";
            // A lone carriage return is a line break to the writer, so a
            // recording could never hold this path: refuse it here too.
            if (path.find('\r') != std::string_view::npos)
                return "a " + std::string(ev) + " PATH cannot hold a line break: " + quote(path);
            if (ev == "click")
                out = ClickEvent{std::string(path)};
            else
                out = HoldEvent{std::string(path), ev == "hold"};
            return std::nullopt;
        }
        if (ev == "slide") {
            // The value first: the path is the rest of the line, as a click's.
            const std::string_view value = nextToken(rest_);
            if (value.empty()) return std::string("slide needs VALUE and the PATH of a slider");
            auto v = parseNumber(value);
            if (!v || !std::isfinite(*v))
                return "bad number " + quote(value) + " for the slide value";
            const std::string_view path = trim(rest_);
            if (path.empty()) return std::string("slide needs VALUE and the PATH of a slider");
            if (path.find('\r') != std::string_view::npos)
                return "a slide PATH cannot hold a line break: " + quote(path);
            out = SlideEvent{std::string(path), *v};
            return std::nullopt;
        }
        if (ev == "key") {
            std::string_view name, state;
            if (auto e = args({&name, &state}, "key needs NAME and down|up")) return e;
            // The event stores the canonical spelling, not the one in the script.
            auto canonical = canonicalKeyName(name);
            if (!canonical) return "unknown key " + quote(name);
            if (state != "down" && state != "up")
                return "key state must be down or up, not " + quote(state);
            out = KeyEvent{*canonical, state == "down"};
            return std::nullopt;
        }
        if (ev == "axis") {
            std::string_view name, value;
            if (auto e = args({&name, &value}, "axis needs NAME and VALUE")) return e;
            auto v = parseNumber(value);
            if (!v) return "bad number " + quote(value) + " for the axis value";
            // Out of range is an error here, while Input and formatLine clamp: a mistake in a
            // script is reported instead of silently changed.
            if (*v < -1.f || *v > 1.f) return "axis value " + quote(value) + " is outside -1..1";
            // The name stays as written; Input normalizes it when the event is applied.
            out = AxisEvent{std::string(name), *v};
            return std::nullopt;
        }
        if (ev == "tilt") {
            std::string_view x, y, z;
            if (auto e = args({&x, &y, &z}, "tilt needs X Y Z")) return e;
            glm::vec3 a;
            // The arrays let one loop check all three components and still name the failing axis
            // in the message.
            const std::string_view toks[] = {x, y, z};
            const char* axes[] = {"X", "Y", "Z"};
            for (int i = 0; i < 3; ++i) {
                auto v = parseNumber(toks[i]);
                if (!v) return "bad number " + quote(toks[i]) + " for tilt " + axes[i];
                if (std::abs(*v) > kMaxTilt)
                    return "tilt " + std::string(axes[i]) + " " + quote(toks[i]) +
                           " is outside -100..100";
                a[i] = *v;
            }
            out = TiltEvent{a};
            return std::nullopt;
        }
        if (ev == "touch") {
            std::string_view x, y, action;
            // More may follow, because the optional finger comes after the action; noMore checks
            // the end of the line once the finger has been taken.
            if (auto e = args({&x, &y, &action}, "touch needs X Y and down|move|up", true))
                return e;
            auto px = parseNumber(x);
            if (!px) return "bad number " + quote(x) + " for touch X";
            auto py = parseNumber(y);
            if (!py) return "bad number " + quote(y) + " for touch Y";
            // The message quotes the coordinate that is too large, and X if both are.
            if (std::abs(*px) > kMaxTouchPx || std::abs(*py) > kMaxTouchPx)
                return "touch position " + quote(std::abs(*px) > kMaxTouchPx ? x : y) +
                       " is outside -1000000..1000000 pixels";
            TouchEvent t;
            t.position = {*px, *py};
            if (action == "down")
                t.action = TouchAction::Down;
            else if (action == "move")
                t.action = TouchAction::Move;
            else if (action == "up")
                t.action = TouchAction::Up;
            else
                return "touch action must be down, move or up, not " + quote(action);
            const std::string_view finger = nextToken(rest_);
            // Without a finger the id stays 0, the TouchEvent default.
            if (!finger.empty()) {
                int id = 0;
                const auto [end, ec] =
                    std::from_chars(finger.data(), finger.data() + finger.size(), id);
                // allDigits turns away "-1", and the error code catches digits too large for an
                // int, such as 99999999999.
                if (!allDigits(finger) || ec != std::errc() || end != finger.data() + finger.size())
                    return "touch FINGER must be a non-negative integer, not " + quote(finger);
                t.id = id;
            }
            if (auto e = noMore("touch X Y down|move|up [FINGER]")) return e;
            out = t;
            return std::nullopt;
        }
        return "unknown event " + quote(ev) +
               " (expected click, hold, release, slide, key, axis, tilt, touch or step)";
    }

  private:
    // Takes exactly the listed arguments (more may follow when allowMore).
    std::optional<std::string> args(std::initializer_list<std::string_view*> outs,
                                    const char* usage, bool allowMore = false) {
        // Fills the outputs in order and stops at the first missing one. The views point into the
        // line being parsed.
        for (std::string_view* o : outs) {
            *o = nextToken(rest_);
            if (o->empty()) return std::string("missing argument: ") + usage;
        }
        if (!allowMore) return noMore(usage);
        return std::nullopt;
    }

    std::optional<std::string> noMore(const char* usage) {
        const std::string_view extra = nextToken(rest_);
        if (!extra.empty()) return "extra argument " + quote(extra) + " (" + usage + ")";
        return std::nullopt;
    }

    std::string_view rest_;
};

}  // namespace

// Goes through the text once, keeping events and steps in file order in two separate lists. Frames
// may repeat but not decrease, and events and steps share that one order. Blank and comment lines
// are skipped but still counted, so errors carry the true line number.
ScriptParse InputScript::parse(std::string_view text, std::string_view fileName) {
    ScriptParse result;
    // Clears both lists, so a caller never gets half a script along with an error.
    auto fail = [&](int line, std::string message) {
        result.events.clear();
        result.steps.clear();
        result.error = ScriptError{std::string(fileName), line, std::move(message)};
        return result;
    };

    std::int64_t lastFrame = 0;
    int lineNo = 0;
    std::size_t pos = 0;
    // With <= the last line is read even without a line break at its end. For "a\n" the second
    // pass sees an empty line at position 2, sets pos to 3 and the loop ends.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;

        // The cut applies anywhere in the line, even inside a path, which is why the writable
        // checks refuse '#'.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;

        const std::string_view frameTok = nextToken(line);
        if (!allDigits(frameTok))
            return fail(lineNo, "the frame must be a non-negative integer, not " + quote(frameTok));
        std::int64_t frame = 0;
        const auto [end, ec] =
            std::from_chars(frameTok.data(), frameTok.data() + frameTok.size(), frame);
        // The token is all digits by now, so what fails here is a number beyond 64 bits.
        if (ec != std::errc() || end != frameTok.data() + frameTok.size())
            return fail(lineNo, "the frame " + quote(frameTok) + " is too large");
        if (frame < lastFrame)
            return fail(lineNo, "frame " + std::to_string(frame) + " comes after frame " +
                                    std::to_string(lastFrame) + ": frames must not go backwards");

        const std::string_view ev = nextToken(line);
        if (ev.empty()) return fail(lineNo, "missing event after the frame");
        // A step isn't an InputEvent, so it is handled here and goes into its own list.
        if (ev == "step") {
            const std::string_view value = nextToken(line);
            const auto s = parseNumber(value);
            if (!s) return fail(lineNo, "step needs SECONDS, a number, not " + quote(value));
            // Zero is a valid step. Written as a negated >=, the test would turn away NaN as well.
            if (!(*s >= 0.f) || *s > kMaxStepS)
                return fail(lineNo, "step " + quote(value) +
                                        " is outside the frame steps a run has (0 to 0.1 s)");
            if (const std::string_view extra = nextToken(line); !extra.empty())
                return fail(lineNo, "extra argument " + quote(extra) + " (step SECONDS)");
            // Looking at the last step is enough: frames never decrease, so an earlier step for
            // the same frame could only be the latest one.
            if (!result.steps.empty() && result.steps.back().frame == frame)
                return fail(lineNo, "frame " + std::to_string(frame) + " has a step already");
            result.steps.push_back(FrameStep{frame, *s});
            lastFrame = frame;
            continue;
        }
        InputEvent event;
        if (auto message = LineParser(line).parse(ev, event))
            return fail(lineNo, std::move(*message));
        result.events.push_back(ScriptEvent{frame, std::move(event)});
        // Only a line that parsed fully moves lastFrame on.
        lastFrame = frame;
    }
    return result;
}

ScriptParse InputScript::load(const std::string& path) {
    std::error_code ec;
    // Checked before opening, since on some systems a folder opens like a file and only reading it
    // fails. The error_code form doesn't throw; for a missing path it gives false, and the open
    // below reports the problem.
    if (std::filesystem::is_directory(path, ec)) {
        ScriptParse r;
        r.error = ScriptError{path, 0, "cannot read the input script: it is a folder"};
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ScriptParse r;
        r.error = ScriptError{path, 0,
                              std::string("cannot open the input script: ") + std::strerror(errno)};
        return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        ScriptParse r;
        r.error = ScriptError{path, 0, "cannot read the input script"};
        return r;
    }
    return parse(ss.str(), path);
}

// A negative frame is written as 0, because the reader takes only digits there.
std::string InputScript::formatStep(const FrameStep& step) {
    return std::to_string(step.frame < 0 ? 0 : step.frame) + " step " + formatFloat(step.seconds);
}

// Writes one event as a line without its line break, or returns nothing when the event has no
// script form. Callers have to expect that for mouse events, unknown keys and unwritable names or
// paths.
std::optional<std::string> InputScript::formatLine(const ScriptEvent& se) {
    const std::string frame = std::to_string(se.frame < 0 ? 0 : se.frame);
    return std::visit(
        [&](const auto& e) -> std::optional<std::string> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, KeyEvent>) {
                auto name = canonicalKeyName(e.key);
                if (!name) return std::nullopt;
                return frame + " key " + *name + (e.down ? " down" : " up");
            } else if constexpr (std::is_same_v<T, AxisEvent>) {
                if (!writableName(e.axis)) return std::nullopt;
                // NaN becomes 0 and the rest is clamped, since parse would reject the whole script
                // over one value outside -1..1.
                const float v = std::isnan(e.value) ? 0.f : std::clamp(e.value, -1.f, 1.f);
                return frame + " axis " + e.axis + " " + formatFloat(v);
            } else if constexpr (std::is_same_v<T, TiltEvent>) {
                std::string s = frame + " tilt";
                for (int i = 0; i < 3; ++i)
                    s += " " +
                         formatFloat(std::isfinite(e.acceleration[i]) ? e.acceleration[i] : 0.f);
                return s;
            } else if constexpr (std::is_same_v<T, TouchEvent>) {
                // A touch without a usable position is dropped rather than moved to 0, and a
                // negative id has no form the reader accepts.
                if (!std::isfinite(e.position.x) || !std::isfinite(e.position.y) || e.id < 0)
                    return std::nullopt;
                const char* action = e.action == TouchAction::Down   ? "down"
                                     : e.action == TouchAction::Move ? "move"
                                                                     : "up";
                std::string s = frame + " touch " + formatFloat(e.position.x) + " " +
                                formatFloat(e.position.y) + " " + action;
                // Finger 0 is left out because the reader assumes it when none is given.
                if (e.id != 0) s += " " + std::to_string(e.id);
                return s;
            } else if constexpr (std::is_same_v<T, ClickEvent>) {
                if (!writablePath(e.path)) return std::nullopt;
                return frame + " click " + e.path;
            } else if constexpr (std::is_same_v<T, HoldEvent>) {
                if (!writablePath(e.path)) return std::nullopt;
                return frame + (e.held ? " hold " : " release ") + e.path;
            } else if constexpr (std::is_same_v<T, SlideEvent>) {
                // The value goes before the path, as the reader expects, since the path takes the
                // rest of the line.
                if (!writablePath(e.path) || !std::isfinite(e.value)) return std::nullopt;
                return frame + " slide " + formatFloat(e.value) + " " + e.path;
            } else {
                return std::nullopt;  // mouse events are not part of scripts
            }
        },
        se.event);
}

// Events with no script form are skipped without notice, so the text can have fewer lines than
// there are events. The order is kept as given: the caller must pass frames that don't decrease,
// or parse will refuse the result. Steps are not written here; formatStep makes their lines.
std::string InputScript::format(const std::vector<ScriptEvent>& events) {
    std::string out;
    for (const ScriptEvent& e : events)
        if (auto line = formatLine(e)) {
            out += *line;
            out += '\n';
        }
    return out;
}

}  // namespace nr
