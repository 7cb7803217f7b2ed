/*
 * Turns JSON text into typed values and reports each problem with its place in the file.
 * readTextFile fetches the bytes, parseJson builds the tree and refuses syntax errors and repeated
 * keys, and a Fields object then reads one JSON object key by key. A Fields reader doesn't stop at
 * a bad value: it adds a problem and returns a fallback, so callers must check the DataProblems
 * list before they use the results. Nested Fields, made by object and objects, report into the
 * same list. finish comes after the last read and reports the keys that no reader asked for.
 */
#include "scenes/internal/json_fields.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/ui/rich_text.h"

namespace nitro::scenes::detail {

namespace {

// Whole numbers below 1e15 are written out in full, so 10000000 doesn't become "1e+07". Others get
// six significant digits, which hides the noise of a float widened to double: 0.1f shows as 0.1.
std::string num(double v) {
    char buf[32];
    if (v == std::floor(v) && std::abs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Made to follow words such as "must be a number", hence the leading space. Bounds of 10 and
// 100000 give " from 10 to 100000"; an infinite bound is left out, and two of them give nothing.
std::string rangeText(double lo, double hi) {
    const double inf = std::numeric_limits<double>::infinity();
    if (lo == -inf && hi == inf) return "";
    if (hi == inf) return " of at least " + num(lo);
    if (lo == -inf) return " of at most " + num(hi);
    return " from " + num(lo) + " to " + num(hi);
}

// Line and column (1-based) of a byte offset.
std::pair<int, int> lineColumn(std::string_view text, std::size_t byte) {
    int line = 1, col = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

}  // namespace

namespace {

// Follows the parse to find a key given twice in one object. Each open object
// or list keeps only its own key or index (a document nested a hundred
// thousand deep must not cost a pointer string per level); the pointer is
// spelt out once, for the duplicate.
class DuplicateKeys {
  public:
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                // The new object or list is itself a value of the one around it, so the outer
                // index must move before the push. Afterwards open_.back() would be the new one,
                // and the wrong index would be counted.
                startChild();
                open_.push_back({{}, event == Json::parse_event_t::array_start, 0, {}});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!open_.empty()) open_.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open_.empty() && parsed.is_string()) {
                    Open& o = open_.back();
                    o.key = parsed.get<std::string>();
                    // The set belongs to one open object and goes away when that object closes, so
                    // two objects of a list may both have a "name". Only the first repeat is kept.
                    if (!o.keys.insert(o.key).second && first.empty()) {
                        first = o.key;
                        where = pointer();
                    }
                }
                break;
            case Json::parse_event_t::value:
                startChild();
                break;
        }
        // Returning true tells the parser to keep the value; false would drop it from the tree.
        return true;
    }

    std::string first;  // the first key seen twice in one object; empty when none
    std::string where;  // its pointer

  private:
    struct Open {
        std::set<std::string> keys;
        bool isList;
        std::size_t index;  // a list's next element
        std::string key;    // an object's current key
    };
    // A value begins inside the innermost open one: in a list it takes the next index.
    void startChild() {
        // The index is one ahead of the element being read: it is 1 while element 0 is open, which
        // is why pointer() subtracts one.
        if (!open_.empty() && open_.back().isList) ++open_.back().index;
    }
    // The pointer of the current key of the innermost object.
    std::string pointer() const {
        // For a repeated "b" in {"a": [{"b": 1, "b": 2}]} the open parts are key "a", a list with
        // index 1 and key "b", which gives "/a/0/b".
        std::string out;
        for (const Open& o : open_)
            out = o.isList ? childPointer(out, o.index - 1) : childPointer(out, o.key);
        return out;
    }
    std::vector<Open> open_;
};

}  // namespace

// Returns nothing after adding exactly one problem, or the tree with none added. The handler for
// Json::exception must stay last, because the two before it catch types derived from it.
std::optional<Json> parseJson(std::string_view text, const std::string& file,
                              DataProblems& problems) {
    try {
        // A key given twice in one object would quietly keep only the last
        // value: refused, naming the key.
        DuplicateKeys dup;
        // The parser takes its callback by value. std::ref makes it work on this dup and not on a
        // copy, whose findings would be lost.
        Json parsed = Json::parse(text.begin(), text.end(), std::ref(dup));
        if (!dup.first.empty()) {
            problems.add(file, dup.where,
                         "the key \"" + dup.first + "\" is given twice in the same object");
            return std::nullopt;
        }
        return parsed;
    } catch (const Json::out_of_range& e) {
        // A number too big for a double ("1e400") is refused by the library with
        // no byte position; find the number it quotes.
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        std::string where;
        const auto open = what.find('\''), close = what.rfind('\'');
        // For a message that ends in '1e400' the token is 1e400, which is then looked up in the
        // text. Without a quoted token, or if the text doesn't hold it, where stays empty and the
        // problem names the whole file.
        if (open != std::string::npos && close > open) {
            const std::string token = what.substr(open + 1, close - open - 1);
            if (const auto at = text.find(token); !token.empty() && at != std::string_view::npos) {
                const auto [line, col] = lineColumn(text, at);
                where = "byte " + std::to_string(at) + " (line " + std::to_string(line) +
                        ", column " + std::to_string(col) + ")";
            }
        }
        problems.add(file, where, "not valid JSON: " + what);
        return std::nullopt;
    } catch (const Json::parse_error& e) {
        // nlohmann counts the byte after the one it stopped at; name the bad byte.
        const std::size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        const auto [line, col] = lineColumn(text, byte);
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] parse error at line 1, column 2: ".
        if (auto p = what.find(": ");
            p != std::string::npos && what.find("parse error") != std::string::npos)
            what = what.substr(p + 2);
        problems.add(file,
                     "byte " + std::to_string(byte) + " (line " + std::to_string(line) +
                         ", column " + std::to_string(col) + ")",
                     "not valid JSON: " + what);
        return std::nullopt;
    } catch (const Json::exception& e) {
        problems.add(file, "", std::string("not valid JSON: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> readTextFile(const std::string& path, const std::string& shownName,
                                        DataProblems& problems) {
    std::error_code ec;
    // Tested first because on some systems a folder can be opened as a stream and fails only when
    // read, which would give a less helpful message.
    if (std::filesystem::is_directory(path, ec)) {
        problems.add(shownName, "", "is a folder, not a file");
        return std::nullopt;
    }
    // Binary mode leaves line ends untouched, so the byte offsets in messages match the file on
    // disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.add(shownName, "", "cannot be read (missing, or no permission)");
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // An empty file is not a read error: it comes back as an empty text, and parseJson then
    // refuses it.
    if (in.bad()) {
        problems.add(shownName, "", "cannot be read (a read error)");
        return std::nullopt;
    }
    return s.str();
}

// Escapes as JSON Pointer asks, so a key with a slash can't be taken for two levels: "a/b" becomes
// "/a~1b". Going character by character means that a "~" written for an escape isn't escaped
// again.
std::string childPointer(const std::string& pointer, std::string_view key) {
    std::string out = pointer + "/";
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string childPointer(const std::string& pointer, std::size_t index) {
    return pointer + "/" + std::to_string(index);
}

// Objects and lists are only named, since their contents could be long. Other values are shown as
// JSON, so the text "5" keeps its quotes and differs from the number 5. Anything over 40
// characters is cut to 37 and three dots.
std::string describe(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::null:
            return "null";
        default:
            break;
    }
    std::string s = j.dump();
    if (s.size() > 40) s = s.substr(0, 37) + "...";
    return s;
}

namespace {
// A number that stays finite as a float (1e300 would become an infinity).
bool floatNumber(const Json& e) {
    return e.is_number() && std::isfinite(static_cast<float>(e.get<double>()));
}
}  // namespace

// Refuses the whole vector if the length is wrong or a single element isn't a number that fits a
// float; the caller writes the message.
std::optional<glm::vec3> asVec3(const Json& j) {
    if (!j.is_array() || j.size() != 3) return std::nullopt;
    for (const Json& e : j)
        if (!floatNumber(e)) return std::nullopt;
    return glm::vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
}

std::optional<glm::vec2> asVec2(const Json& j) {
    if (!j.is_array() || j.size() != 2) return std::nullopt;
    for (const Json& e : j)
        if (!floatNumber(e)) return std::nullopt;
    return glm::vec2(j[0].get<float>(), j[1].get<float>());
}

// A node that isn't an object is reported once, here. After that valid_ is false, the readers
// return their fallbacks without a message, and finish does nothing, so one mistake doesn't bring
// a flood of "is missing".
Fields::Fields(const Json& node, std::string pointer, std::string file, DataProblems& problems)
    : node_(node), pointer_(std::move(pointer)), file_(std::move(file)), problems_(problems) {
    valid_ = node_.is_object();
    if (!valid_)
        problems_.add(file_, pointer_.empty() ? "/" : pointer_,
                      "must be an object, got " + describe(node_));
}

// Only looks: unlike get, it doesn't mark the key as used, so a key that is tested but never read
// is still reported by finish.
bool Fields::has(std::string_view key) const {
    return valid_ && node_.contains(key);
}

std::vector<std::string> Fields::keys() const {
    std::vector<std::string> out;
    if (valid_)
        for (auto it = node_.begin(); it != node_.end(); ++it) out.push_back(it.key());
    return out;
}

// The readers all come through here by way of require. The key is marked as used even if its value
// turns out to be bad, so a field with a wrong value isn't also reported as unknown.
const Json* Fields::get(std::string_view key) {
    if (!valid_) return nullptr;
    auto it = node_.find(key);
    if (it == node_.end()) return nullptr;
    used_.insert(std::string(key));
    return &*it;
}

// An empty key means the object itself; the root, whose pointer is empty, is shown as "/".
void Fields::error(std::string_view key, const std::string& message) const {
    const std::string where =
        key.empty() ? (pointer_.empty() ? "/" : pointer_) : childPointer(pointer_, key);
    problems_.add(file_, where, message);
}

const Json* Fields::require(std::string_view key, bool required) {
    const Json* j = get(key);
    if (!j && required && valid_) error(key, "is missing");
    return j;
}

// No default means the field is required. If it is missing or bad, the result is then lo, or 0
// when lo is infinite. The default is returned as given, without a range check.
float Fields::number(std::string_view key, std::optional<float> def, float lo, float hi) {
    const float fallback = def.value_or(std::isfinite(lo) ? lo : 0.f);
    const Json* j = require(key, !def);
    if (!j) return fallback;
    if (!j->is_number()) {
        error(key, "must be a number" + rangeText(lo, hi) + ", got " + describe(*j));
        return fallback;
    }
    const double v = j->get<double>();
    // Compared as a double, before the narrowing: with hi at 1, the value 1.00000001 is refused
    // although it would round to 1 as a float.
    if (!(v >= lo && v <= hi)) {
        error(key, "must be a number" + rangeText(lo, hi) + ", got " + num(v));
        return fallback;
    }
    return static_cast<float>(v);
}

int Fields::integer(std::string_view key, std::optional<int> def, int lo, int hi) {
    const int fallback = def.value_or(lo);
    const Json* j = require(key, !def);
    if (!j) return fallback;
    const std::string range = rangeText(lo, hi);
    // Goes by how the number is written: 5 is accepted, 5.0 is not.
    if (!j->is_number_integer()) {
        error(key, "must be a whole number" + range + ", got " + describe(*j));
        return fallback;
    }
    // Above the signed range (a value only an unsigned reading holds) is out of range too.
    if (j->is_number_unsigned() &&
        j->get<unsigned long long>() > static_cast<unsigned long long>(hi)) {
        error(key, "must be a whole number" + range + ", got " +
                       std::to_string(j->get<unsigned long long>()));
        return fallback;
    }
    // Values too big for a signed reading were refused above; 18446744073709551615 would come out
    // here as -1 and could pass for a value in range.
    const long long v = j->get<long long>();
    if (v < lo || v > hi) {
        error(key, "must be a whole number" + range + ", got " + std::to_string(v));
        return fallback;
    }
    return static_cast<int>(v);
}

// Only true and false count; 0, 1 and "true" in quotes are refused.
bool Fields::boolean(std::string_view key, std::optional<bool> def) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or(false);
    if (!j->is_boolean()) {
        error(key, "must be true or false, got " + describe(*j));
        return def.value_or(false);
    }
    return j->get<bool>();
}

// With nonEmpty an empty text counts as a mistake. Callers that allow a field to be left blank
// pass false.
std::string Fields::text(std::string_view key, std::optional<std::string> def, bool nonEmpty) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or("");
    if (!j->is_string()) {
        error(key, "must be a text in quotes, got " + describe(*j));
        return def.value_or("");
    }
    std::string s = j->get<std::string>();
    if (nonEmpty && s.empty()) {
        error(key, "must not be empty");
        return def.value_or("");
    }
    return s;
}

glm::vec2 Fields::vec2(std::string_view key, std::optional<glm::vec2> def) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or(glm::vec2(0.f));
    if (auto v = asVec2(*j)) return *v;
    error(key, "must be a list of two numbers [x, y], got " + describe(*j));
    return def.value_or(glm::vec2(0.f));
}

glm::vec3 Fields::vec3(std::string_view key, std::optional<glm::vec3> def) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or(glm::vec3(0.f));
    if (auto v = asVec3(*j)) return *v;
    error(key, "must be a list of three numbers [x, y, z], got " + describe(*j));
    return def.value_or(glm::vec3(0.f));
}

glm::vec4 Fields::color(std::string_view key, std::optional<glm::vec4> def) {
    const glm::vec4 fallback = def.value_or(glm::vec4(1.f));
    const Json* j = require(key, !def);
    if (!j) return fallback;
    const std::string rule =
        "must be a colour: [r, g, b] or [r, g, b, a] with values from 0 to 1, \"#rrggbb\", "
        "\"#rrggbbaa\" or a colour name";
    if (j->is_string()) {
        if (auto c = nr::parseRichTextColor(j->get<std::string>())) return *c;
        error(key, rule + ", got " + describe(*j));
        return fallback;
    }
    if (j->is_array() && (j->size() == 3 || j->size() == 4)) {
        // Starting from all ones makes alpha 1 when only three values are given: [1, 0.5, 0]
        // becomes (1, 0.5, 0, 1).
        glm::vec4 c(1.f);
        bool ok = true;
        for (std::size_t i = 0; i < j->size(); ++i) {
            const Json& e = (*j)[i];
            // Once false, ok stays false, so a single bad element refuses the whole colour. Values
            // on a 0 to 255 scale, such as [255, 0, 0], fail here.
            ok = ok && e.is_number() && e.get<double>() >= 0.0 && e.get<double>() <= 1.0;
            if (ok) c[int(i)] = e.get<float>();
        }
        if (ok) return c;
    }
    error(key, rule + ", got " + describe(*j));
    return fallback;
}

// A bad element is reported under its own index and left out, so the result can be shorter than
// the list in the file, with later elements moved up. That happens only along with a reported
// problem.
std::vector<float> Fields::numbers(std::string_view key, std::optional<std::vector<float>> def,
                                   float lo, float hi, std::size_t minCount) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or(std::vector<float>{});
    if (!j->is_array()) {
        error(key, "must be a list of numbers, got " + describe(*j));
        return def.value_or(std::vector<float>{});
    }
    std::vector<float> out;
    const std::string ptr = pointerOf(key);
    for (std::size_t i = 0; i < j->size(); ++i) {
        const Json& e = (*j)[i];
        if (!e.is_number() || !(e.get<double>() >= lo && e.get<double>() <= hi)) {
            problems_.add(file_, childPointer(ptr, i),
                          "must be a number" + rangeText(lo, hi) + ", got " + describe(e));
            continue;
        }
        out.push_back(e.get<float>());
    }
    // Counts the elements in the file, not those accepted, so a bad element isn't reported a
    // second time as a missing one.
    if (j->size() < minCount)
        error(key, "must hold at least " + std::to_string(minCount) + " numbers, has " +
                       std::to_string(j->size()));
    return out;
}

// Handles bad elements and the minimum count as numbers does. An empty text counts as a bad
// element.
std::vector<std::string> Fields::texts(std::string_view key,
                                       std::optional<std::vector<std::string>> def,
                                       std::size_t minCount) {
    const Json* j = require(key, !def);
    if (!j) return def.value_or(std::vector<std::string>{});
    if (!j->is_array()) {
        error(key, "must be a list of texts, got " + describe(*j));
        return def.value_or(std::vector<std::string>{});
    }
    std::vector<std::string> out;
    const std::string ptr = pointerOf(key);
    for (std::size_t i = 0; i < j->size(); ++i) {
        const Json& e = (*j)[i];
        if (!e.is_string() || e.get<std::string>().empty()) {
            problems_.add(file_, childPointer(ptr, i),
                          "must be a non-empty text, got " + describe(e));
            continue;
        }
        out.push_back(e.get<std::string>());
    }
    if (j->size() < minCount)
        error(key, "must hold at least " + std::to_string(minCount) + " entries, has " +
                       std::to_string(j->size()));
    return out;
}

// The callback gets the element's index in the file, and elements that aren't objects are skipped
// after being reported. The returned count includes them, so it can exceed the number of calls.
std::size_t Fields::objects(std::string_view key, bool required,
                            const std::function<void(Fields&, std::size_t)>& each) {
    const Json* j = require(key, required);
    if (!j) return 0;
    if (!j->is_array()) {
        error(key, "must be a list, got " + describe(*j));
        return 0;
    }
    const std::string ptr = pointerOf(key);
    for (std::size_t i = 0; i < j->size(); ++i) {
        Fields f((*j)[i], childPointer(ptr, i), file_, problems_);
        if (!f.valid()) continue;
        each(f, i);
        // Runs for the caller, so each must have read the fields it knows before it returns, or
        // they are reported as unknown.
        f.finish();
    }
    return j->size();
}

// When the key is absent or isn't an object, the callback doesn't run and whatever it would have
// filled keeps its old values.
bool Fields::object(std::string_view key, bool required, const std::function<void(Fields&)>& each) {
    const Json* j = require(key, required);
    if (!j) return false;
    Fields f(*j, pointerOf(key), file_, problems_);
    if (!f.valid()) return false;
    each(f);
    f.finish();
    return true;
}

// This is what catches a misspelt optional field. With "farclip" in the file, reading "farClip"
// quietly gives the default, and only the unread "farclip" left over here shows the mistake.
void Fields::finish() {
    if (!valid_) return;
    for (auto it = node_.begin(); it != node_.end(); ++it)
        if (!used_.count(it.key())) error(it.key(), "is not a field this file knows (misspelt?)");
}

}  // namespace nitro::scenes::detail
