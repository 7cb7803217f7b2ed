/*
 * Runs one save sub-command against a store the caller supplies, writing results to one stream and
 * complaints to another. Words are counted and a value to be set is parsed into locals before the
 * store is touched, so a rejected command changes nothing. Reading goes through the store's dump,
 * writing through its typed setters. The result serves as an exit status: 0 for done, 1 when the
 * store or key fails, 2 for a bad command line.
 */
#include "platform/save/save_command.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/save/save_store.h"

namespace nr {

namespace {

constexpr const char* kUsage = "usage: nitrorun save dump | get KEY | set KEY TYPE VALUE | erase";

// The replace handler swaps invalid UTF-8 for the replacement character; the default handler would
// throw, and a damaged string could then not be shown.
std::string quoted(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Nine significant digits are enough for any float to read back as the same value, at the price of
// 0.1 showing as 0.100000001.
std::string formatFloat(float f) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}

// Keeps a dump line splittable at its first spaces: an empty key, or one with a space, control
// character, quote or backslash, is quoted. The bytes are taken as unsigned so that UTF-8 ones,
// 0x80 and up, count as plain.
std::string shownKey(const std::string& key) {
    bool plain = !key.empty();
    for (unsigned char c : key)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\\') plain = false;
    return plain ? key : quoted(key);
}

std::string valueText(const SaveEntry& e, bool quoteStrings) {
    switch (e.type) {
        case SaveType::Int:
            return std::to_string(std::get<int>(e.value));
        case SaveType::Float:
            return formatFloat(std::get<float>(e.value));
        case SaveType::String: {
            const auto& s = std::get<std::string>(e.value);
            return quoteStrings ? quoted(s) : s;
        }
    }
    return {};
}

// Whole-word parses; false with a reason.
bool parseInt(const std::string& text, int& out, std::string& why) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus but no plus, so "+7" needs its sign skipped.
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range) {
        why = "is out of the 32-bit integer range";
        return false;
    }
    // Stopping short of the end refuses "12x", which from_chars alone would read as 12.
    if (ec != std::errc() || ptr != last || first == last) {
        why = "is not an integer";
        return false;
    }
    return true;
}

}  // namespace

bool parseSaveFloat(const std::string& text, float& out, std::string& why) {
    // strtof skips leading space, and for empty text its end pointer would equal the end of the
    // string, passing as 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        why = "is not a number";
        return false;
    }
    // strtof sets errno only on failure, so an older ERANGE would make a plain "0" look like an
    // underflow.
    errno = 0;
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        why = "is not a number";
        return false;
    }
    if (std::isnan(f)) {
        why = "is not a number (NaN cannot be saved)";
        return false;
    }
    // Overflow gives an infinity, underflow a zero; tiny but representable
    // values pass. An infinity written out ("inf") is refused as 1e39 is.
    if (std::isinf(f) || (errno == ERANGE && f == 0.f)) {
        why = "is out of the 32-bit float range";
        return false;
    }
    out = f;
    return true;
}

namespace {

int badUsage(std::ostream& err, const std::string& message) {
    err << "nitrorun save: " << message << "\n" << kUsage << "\n";
    return 2;
}

}  // namespace

int runSaveCommand(SaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
    if (args.empty()) return badUsage(err, "missing sub-command");
    const std::string& cmd = args[0];
    const std::size_t n = args.size();

    // The count includes the sub-command itself, so "get KEY" wants 2.
    auto expectWords = [&](std::size_t want, const char* what) -> int {
        if (n < want) return badUsage(err, cmd + ": missing " + what);
        if (n > want)
            return badUsage(err, cmd + ": unexpected extra argument " + quoted(args[want]));
        return 0;
    };

    // Usage is checked first, so a bad command line says so even without a store.
    int usage = 0;
    SaveType type = SaveType::Int;
    int intValue = 0;
    float floatValue = 0.f;
    if (cmd == "dump" || cmd == "erase") {
        usage = expectWords(1, "");
    } else if (cmd == "get") {
        usage = expectWords(2, "KEY");
    } else if (cmd == "set") {
        if (n < 2) return badUsage(err, "set: missing KEY");
        if (n < 3) return badUsage(err, "set: missing TYPE (int, float or string)");
        if (n < 4) return badUsage(err, "set: missing VALUE");
        usage = expectWords(4, "");
        if (usage) return usage;
        if (!parseSaveType(args[2], type))
            return badUsage(err, "set: TYPE must be int, float or string, not " + quoted(args[2]));
        std::string why;
        if (type == SaveType::Int && !parseInt(args[3], intValue, why))
            return badUsage(err, "set: VALUE " + quoted(args[3]) + " " + why);
        if (type == SaveType::Float && !parseSaveFloat(args[3], floatValue, why))
            return badUsage(err, "set: VALUE " + quoted(args[3]) + " " + why);
    } else {
        return badUsage(err, "unknown sub-command " + quoted(cmd));
    }
    if (usage) return usage;

    // A store that is merely not persistent is let through; only one that also reports a problem
    // stops here.
    if (!store.persistent() && !store.problem().empty()) {
        err << "nitrorun save: " << store.problem() << "\n";
        return 1;
    }

    if (cmd == "dump") {
        for (const SaveEntry& e : store.dump())
            out << shownKey(e.key) << ' ' << saveTypeName(e.type) << ' ' << valueText(e, true)
                << '\n';
        return 0;
    }
    if (cmd == "get") {
        for (const SaveEntry& e : store.dump())
            if (e.key == args[1]) {
                // Strings come out raw here, unlike in a dump, so the output is the value itself
                // plus a newline.
                out << valueText(e, false) << '\n';
                return 0;
            }
        err << "no such key: " << args[1] << "\n";
        return 1;
    }
    if (cmd == "erase") {
        // Counted before the deletion, since afterwards there would be nothing left to count.
        const std::size_t count = store.dump().size();
        if (!store.deleteAll()) {
            err << "nitrorun save: " << store.lastError() << "\n";
            return 1;
        }
        out << "erased " << count << (count == 1 ? " key\n" : " keys\n");
        return 0;
    }
    // set
    bool ok = false;
    switch (type) {
        case SaveType::Int:
            ok = store.setInt(args[1], intValue);
            break;
        case SaveType::Float:
            ok = store.setFloat(args[1], floatValue);
            break;
        case SaveType::String:
            ok = store.setString(args[1], args[3]);
            break;
    }
    if (!ok) {
        err << "nitrorun save: " << store.lastError() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace nr
