// Spoilt data files: every shipped level, cars.json and game.json with each of
// their fields removed, given the wrong type or a value far out of range, and
// the files cut short or replaced by junk. Each is refused with the file, the
// place and a reason (or, for an optional field left out, loads), never a crash;
// through the program the refusal is exit code 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "content_data.h"
#include "platform/core/log.h"
#include "scenes/car_data.h"
#include "scenes/game_data.h"
#include "scenes/level_data.h"

using namespace nitro::scenes;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Spoils the shipped data and checks how it is refused, at two levels. In memory, dataFiles lists
// the files, mutationsOf makes one altered document per fault, parseAs hands it to the parser for
// its Kind, and namesPlace compares the reported place with the altered one, while required tells
// which removals must fail. Through the program, nitrorun runs the command line inside this
// process on a spoilt copy of the data folder and captures its exit code and output.
enum class Kind { Level, Cars, Game };

struct DataFile {
    std::string rel;  // under data/: "levels/01.json", "cars.json", "game.json"
    Kind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DataFile; a failure then shows the file's path instead of raw bytes.
void PrintTo(const DataFile& f, std::ostream* os) {
    *os << f.rel;
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes as
// they are on disk.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<DataFile> dataFiles() {
    std::vector<DataFile> out;
    std::vector<std::string> levels;
    // Without an error code argument the iterator throws on a missing folder, so a wrong data path
    // cannot pass as a career without levels.
    for (const auto& e : fs::directory_iterator(fs::path(content_test::gameDir()) / "levels"))
        if (e.path().extension() == ".json")
            levels.push_back("levels/" + e.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the test cases the same on every
    // machine.
    std::sort(levels.begin(), levels.end());
    for (const std::string& l : levels) out.push_back({l, Kind::Level});
    out.push_back({"cars.json", Kind::Cars});
    out.push_back({"game.json", Kind::Game});
    return out;
}

// Parses text as the kind of file it is; the problems found.
DataProblems parseAs(Kind kind, const std::string& text, const std::string& shown) {
    DataProblems p;
    switch (kind) {
        case Kind::Level:
            // Each level is parsed as number 1 whatever its file name. The parsed result is
            // dropped, as only the problems are wanted.
            parseLevel(text, shown, 1, p);
            break;
        case Kind::Cars:
            parseCars(text, shown, p);
            break;
        case Kind::Game:
            parseGameInfo(text, shown, p);
            break;
    }
    return p;
}

// Fields a file cannot do without (JSON pointers, array indices as N).
bool required(Kind kind, const std::string& pointer) {
    static const std::vector<std::regex> level = {
        std::regex("/name"),
        std::regex("/environment"),
        std::regex("/prize"),
        std::regex("/track"),
        std::regex("/track/points"),
        std::regex("/opponents/[0-9]+/(slot|initialSpeed|minSpeed|maxSpeed)"),
        std::regex("/checkpoints/[0-9]+/atM"),
        std::regex("/failZones/[0-9]+/atM")};
    static const std::vector<std::regex> cars = {
        std::regex("/cars"), std::regex("/cars/[0-9]+/(name|price|bars)"),
        std::regex("/cars/[0-9]+/bars/(speed|braking|nitro)")};
    static const std::vector<std::regex> game = {std::regex("/opponentNames"),
                                                 std::regex("/countdown"),
                                                 std::regex("/countdown/[0-9]+/sprite")};
    const auto& list = kind == Kind::Level ? level : kind == Kind::Cars ? cars : game;
    // The pattern must fit the whole pointer: /track/points is required, while /track/widthM
    // matches nothing in the level list and counts as optional.
    for (const std::regex& r : list)
        if (std::regex_match(pointer, r)) return true;
    return false;
}

// A value of another type than j's.
Json wrongType(const Json& j) {
    switch (j.type()) {
        case Json::value_t::string:
            return 7;
        case Json::value_t::boolean:
            return "yes";
        case Json::value_t::object:
            return Json::array({1, 2});
        case Json::value_t::array:
            return Json::object({{"a", 1}});
        default:
            return "fast";  // numbers
    }
}

struct Mutation {
    std::string pointer;
    std::string what;  // "removed", "wrong type", "out of range"
    Json doc;
};

// Every mutation of every value in the document.
std::vector<Mutation> mutationsOf(const Json& doc) {
    std::vector<Mutation> out;
    // A std::function, because the lambda calls itself. It reads doc and changes only copies, so
    // each mutation holds a single fault.
    std::function<void(const Json::json_pointer&)> walk = [&](const Json::json_pointer& ptr) {
        const Json& node = doc.at(ptr);
        if (!ptr.empty()) {
            const std::string s = ptr.to_string();
            // Only members of an object are removed. Taking out an array element would shift the
            // later ones and leave no gap to report.
            if (doc.at(ptr.parent_pointer()).is_object()) {
                Json d = doc;
                d.at(ptr.parent_pointer()).erase(ptr.back());
                out.push_back({s, "removed", std::move(d)});
            }
            Json d = doc;
            d.at(ptr) = wrongType(node);
            out.push_back({s, "wrong type", std::move(d)});
            // A number in an object thus gives four documents: /prize removed, as text, as 1e30
            // and as -1e30. A number in an array gives three.
            if (node.is_number()) {
                for (double v : {1e30, -1e30}) {
                    Json r = doc;
                    r.at(ptr) = v;
                    out.push_back({s, "out of range", std::move(r)});
                }
            }
        }
        if (node.is_object())
            for (auto it = node.begin(); it != node.end(); ++it) walk(ptr / it.key());
        else if (node.is_array())
            for (std::size_t i = 0; i < node.size(); ++i) walk(ptr / i);
    };
    walk(Json::json_pointer());
    return out;
}

// The problem names the mutated field, one of its parents (a point as a whole,
// an object's cross-field rule) or one of its children.
bool namesPlace(const DataProblems& p, const std::string& pointer) {
    for (const DataError& e : p.list()) {
        if (e.message.empty()) continue;
        const std::string& w = e.where;
        if (w == pointer || w == "/") return true;
        // The added slash stops a match in mid-index: for /track/points/10/0 the place
        // /track/points/10 is accepted as a parent, but /track/points/1 is not.
        if (pointer.rfind(w + "/", 0) == 0 || w.rfind(pointer + "/", 0) == 0) return true;
    }
    return false;
}

class DataFileFaults : public ::testing::TestWithParam<DataFile> {};

TEST_P(DataFileFaults, EveryFieldRemovedMistypedOrOutOfRangeIsRefusedAtItsPlace) {
    const DataFile& f = GetParam();
    const std::string shown = "data/" + f.rel;
    const Json doc = Json::parse(readAll(content_test::gameDir() + "/" + f.rel));
    // Uses the same dump as the mutations below, so a later refusal comes from the fault and not
    // from writing the document out again.
    ASSERT_TRUE(parseAs(f.kind, doc.dump(), shown).ok()) << "the shipped file itself must load";
    const auto mutations = mutationsOf(doc);
    // Guards against a walk that finds next to nothing, which would let the loop pass without
    // testing much.
    ASSERT_GT(mutations.size(), 20u);
    for (const Mutation& m : mutations) {
        const DataProblems p = parseAs(f.kind, m.doc.dump(), shown);
        const std::string label = m.pointer + " " + m.what;
        // Runs before optional removals are skipped, so their problems too must carry the file and
        // a message.
        for (const DataError& e : p.list()) {
            EXPECT_EQ(e.file, shown) << label;
            EXPECT_FALSE(e.message.empty()) << label;
        }
        if (m.what == "removed" && !required(f.kind, m.pointer)) {
            // An optional field left out takes its default; a refusal still names a place.
            if (!p.ok()) {
                EXPECT_FALSE(p.list().front().where.empty()) << label << "\n" << p.text();
            }
            continue;
        }
        ASSERT_FALSE(p.ok()) << label << ": accepted";
        EXPECT_TRUE(namesPlace(p, m.pointer)) << label << "\n" << p.text();
    }
}

TEST_P(DataFileFaults, CutShortOrJunkIsRefusedWithBytePosition) {
    const DataFile& f = GetParam();
    const std::string shown = "data/" + f.rel;
    const std::string text = readAll(content_test::gameDir() + "/" + f.rel);
    ASSERT_GT(text.size(), 100u);
    // Takes the first number that follows a colon, together with the colon, so that the
    // replacement below lands on a value and the rest of the text stays well formed.
    const std::string firstNumber = [&] {
        std::smatch m;
        std::regex_search(text, m, std::regex(":\\s*-?[0-9]+(\\.[0-9]+)?"));
        return m.str();
    }();
    ASSERT_FALSE(firstNumber.empty());
    std::string overflow = text;
    // The largest double is about 1.8e308, so 1e400 is correct JSON syntax that still cannot be
    // stored.
    overflow.replace(overflow.find(firstNumber), firstNumber.size(), ": 1e400");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", text.substr(0, 1)},
        {"a third", text.substr(0, text.size() / 3)},
        {"all but the last byte", text.substr(0, text.rfind('}'))},
        {"binary junk", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
        {"invalid UTF-8 in a text", "{\"name\": \"\xc3\x28\"}"},
        {"a number beyond any double", overflow},
        {"nested a hundred thousand deep", std::string(100000, '[') + std::string(100000, ']')},
        {"two documents", text + text},
    };
    for (const auto& c : cases) {
        const DataProblems p = parseAs(f.kind, c.bytes, shown);
        ASSERT_FALSE(p.ok()) << c.name;
        const DataError& e = p.list().front();
        EXPECT_EQ(e.file, shown) << c.name;
        EXPECT_FALSE(e.message.empty()) << c.name;
        // Text that fails to parse has no fields to point at, so its place is a byte offset.
        if (std::string(c.name) !=
            "nested a hundred thousand deep") {  // valid JSON: refused as a list
            EXPECT_EQ(e.where.rfind("byte ", 0), 0u) << c.name << ": " << e.text();
        }
    }
}

// GoogleTest takes only letters, digits and underscores in these names: levels/01.json becomes
// levels_01_json.
std::string paramName(const ::testing::TestParamInfo<DataFile>& info) {
    std::string n = info.param.rel;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Shipped, DataFileFaults, ::testing::ValuesIn(dataFiles()), paramName);

// ---- through the program ----------------------------------------------------------

struct CommandResult {
    int code;
    std::string out, err;
};

CommandResult nitrorun(std::vector<std::string> args) {
    args.insert(args.begin(), "nitrorun");
    std::vector<const char*> argv;
    // The pointers borrow from the strings in args, so args must not change between here and the
    // call.
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = nitro::app::run(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

TEST(DataFaultsThroughTheProgram, SpoiltFilesExitTwoNamingFilePlaceAndReason) {
    // The process id keeps test programs running at the same time out of each other's folders; the
    // removal clears what an earlier process with the same id left.
    const fs::path tmp =
        fs::temp_directory_path() / ("nr-data-faults-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    nr::logging::setConsoleQuiet(true);
    struct Case {
        const char* rel;
        std::function<void(Json&)> spoil;  // null: the file is cut short
        const char* place;
    } cases[] = {
        {"levels/03.json", [](Json& j) { j.erase("prize"); }, "/prize: is missing"},
        {"levels/05.json", [](Json& j) { j["track"]["widthM"] = "wide"; },
         "/track/widthM: must be a number"},
        {"levels/07.json", [](Json& j) { j["opponents"][0]["maxSpeed"] = 1e30; },
         "/opponents/0/maxSpeed"},
        {"levels/02.json",
         [](Json& j) {
             // A braced list that starts with a number becomes a JSON array, so this replaces the
             // whole point.
             j["track"]["points"][1] = {1e30, 0, 0};
         },
         "/track/points/1"},
        {"levels/12.json", nullptr, "byte "},
        {"levels/04.json",
         [](Json& j) {
             // Points 0 to 1 and 2 to 3 are the two diagonals of a 300 by 300 square, which meet
             // at 150, 150.
             j["track"]["points"] = Json::parse("[[0,0,0],[300,0,300],[300,0,0],[0,0,300]]");
         },
         "/track/points/0: the road from point 0 crosses itself"},
        {"levels/06.json",
         [](Json& j) {
             j["nosPickups"] = Json::array();
             for (int i = 0; i < 10000; ++i) j["nosPickups"].push_back({{"atM", 10}});
         },
         "/nosPickups: holds 10000 NOS pickups"},
        {"cars.json", [](Json& j) { j["cars"][2]["tuning"]["massKg"] = -5; },
         "/cars/2/tuning/massKg"},
        {"cars.json", [](Json& j) { j["cars"][1]["tuning"]["topSpeedMs"] = 1e12; },
         "/cars/1/tuning/topSpeedMs"},
        {"game.json", [](Json& j) { j["countdown"][0].erase("sprite"); },
         "/countdown/0/sprite: is missing"},
        {"game.json", nullptr, "byte "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rel) + " " + c.place);
        // Each case gets a fresh copy, so faults do not add up: cars.json is spoilt twice, by
        // different cases.
        const fs::path data = tmp / ("data" + std::to_string(n++));
        fs::copy(content_test::gameDir(), data, fs::copy_options::recursive);
        const std::string file = (data / c.rel).string();
        if (c.spoil) {
            Json j = Json::parse(readAll(file));
            c.spoil(j);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the program reads it.
            std::ofstream(file, std::ios::trunc) << j.dump(2);
        } else {
            const std::string text = readAll(file);
            std::ofstream(file, std::ios::trunc) << text.substr(0, text.size() / 2);
        }
        const std::string save = (tmp / "save").string();
        // The race asks for level 1 even when another level is spoilt, such as levels/12.json, so
        // a fault anywhere in the data must stop it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"levels", "--game-data", data.string(), "--data-dir", save},
              std::vector<std::string>{"race", "--level", "1", "--headless", "--quiet",
                                       "--game-data", data.string(), "--data-dir", save}}) {
            const CommandResult r = nitrorun(args);
            EXPECT_EQ(r.code, 2) << args[0] << "\n" << r.err;
            EXPECT_NE(r.err.find(file + ": "), std::string::npos) << args[0] << "\n" << r.err;
            EXPECT_NE(r.err.find(c.place), std::string::npos) << args[0] << "\n" << r.err;
            // A refusal goes to the error stream alone; even the levels command must not print a
            // partial list first.
            EXPECT_EQ(r.out, "") << args[0];
        }
    }
    fs::remove_all(tmp);
}

}  // namespace
