// Reading the game's JSON data with exact complaints: every read names the
// field by its JSON pointer, checks its type and range, and a field that
// nothing asked for is reported as unknown (usually a misspelt name).
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scenes/data_error.h"

namespace nitro::scenes::detail {

using Json = nlohmann::json;

// Parses text; a syntax error is reported with its byte, line and column.
std::optional<Json> parseJson(std::string_view text, const std::string& file,
                              DataProblems& problems);
// Reads a whole file; a missing or unreadable file is a problem.
std::optional<std::string> readTextFile(const std::string& path, const std::string& shownName,
                                        DataProblems& problems);

// "/a/b" + "c" -> "/a/b/c" (with ~ and / escaped as a JSON pointer wants).
std::string childPointer(const std::string& pointer, std::string_view key);
std::string childPointer(const std::string& pointer, std::size_t index);
// The value as a short quote for a message: 12, "fast", an object, ...
std::string describe(const Json& j);

class Fields {
  public:
    Fields(const Json& node, std::string pointer, std::string file, DataProblems& problems);

    bool valid() const { return valid_; }
    bool has(std::string_view key) const;
    // The object's field names, in the file's order of keys (sorted).
    std::vector<std::string> keys() const;
    const std::string& pointer() const { return pointer_; }
    std::string pointerOf(std::string_view key) const { return childPointer(pointer_, key); }
    const std::string& file() const { return file_; }
    DataProblems& problems() const { return problems_; }
    // The field's value, marked as read; null when absent.
    const Json* get(std::string_view key);

    // Each reader returns the default (or a neutral value) when the field is
    // absent or wrong, after reporting it. No default: the field is required.
    float number(std::string_view key, std::optional<float> def, float lo, float hi);
    int integer(std::string_view key, std::optional<int> def, int lo, int hi);
    bool boolean(std::string_view key, std::optional<bool> def);
    std::string text(std::string_view key, std::optional<std::string> def, bool nonEmpty = true);
    glm::vec2 vec2(std::string_view key, std::optional<glm::vec2> def);
    glm::vec3 vec3(std::string_view key, std::optional<glm::vec3> def);
    // [r, g, b] or [r, g, b, a] in 0..1, "#rrggbb", "#rrggbbaa" or a colour name.
    glm::vec4 color(std::string_view key, std::optional<glm::vec4> def);
    std::vector<float> numbers(std::string_view key, std::optional<std::vector<float>> def,
                               float lo, float hi, std::size_t minCount = 0);
    std::vector<std::string> texts(std::string_view key,
                                   std::optional<std::vector<std::string>> def,
                                   std::size_t minCount = 0);
    // Calls each(fields, index) for every element of an array of objects; returns
    // the count. Absent and not required: 0.
    std::size_t objects(std::string_view key, bool required,
                        const std::function<void(Fields&, std::size_t)>& each);
    // An object field; each(fields) when present. Returns whether it was.
    bool object(std::string_view key, bool required, const std::function<void(Fields&)>& each);

    // A problem with a field (key) or with this object (empty key).
    void error(std::string_view key, const std::string& message) const;
    // Reports every field that nothing read.
    void finish();

  private:
    const Json* require(std::string_view key, bool required);

    const Json& node_;
    std::string pointer_;
    std::string file_;
    DataProblems& problems_;
    bool valid_ = false;
    std::set<std::string, std::less<>> used_;
};

// A JSON value read as a vector of numbers (for nested arrays such as points).
std::optional<glm::vec3> asVec3(const Json& j);
std::optional<glm::vec2> asVec2(const Json& j);

}  // namespace nitro::scenes::detail
