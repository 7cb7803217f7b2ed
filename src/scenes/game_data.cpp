/*
 * Builds the race's data from a folder and refuses it as a whole if anything in it is wrong.
 * loadGameContent reads game.json through loadGameInfoFile and parseGameInfo, then the cars, then
 * the numbered levels, and lets checkContent compare them once each has loaded without a problem.
 * Both parseGameInfo and loadGameContent collect into a list of their own, so that problems
 * already in the caller's list don't make good data fail. findGameDataDir stands apart and only
 * picks the folder to load from.
 */
#include "scenes/game_data.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/services/url_opener.h"
#include "scenes/internal/json_fields.h"

#ifndef NR_GAME_DATA_DIR
#define NR_GAME_DATA_DIR ""
#endif

namespace nitro::scenes {

using detail::Fields;
using detail::Json;
namespace fs = std::filesystem;

namespace {

bool plainMailAddress(const std::string& s) {
    const auto at = s.find('@');
    if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = s.substr(at + 1);
    if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.')
        return false;
    // The bytes are read as unsigned so that those of non-ASCII letters, 0x80 and up, don't turn
    // negative and fail the test for spaces and control characters.
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '?' || c == '&')
            return false;
    return true;
}

void readAddress(Fields& f, const char* key, std::string& out) {
    out = f.text(key, std::string(), false);
    if (out.empty()) return;
    std::string why;
    const bool web = out.rfind("http://", 0) == 0 || out.rfind("https://", 0) == 0;
    if (!web || !nr::UrlOpener::allowed(out, &why))
        f.error(key, "must be an http:// or https:// address" +
                         (why.empty() ? "" : " (" + why + ")") + ", got " +
                         detail::describe(Json(out)));
}

// Each current value is passed as the default, so an environment that gives only "fog" keeps the
// rest of its look, such as the farClip of 2000.
void readLook(Fields& f, EnvironmentLook& l) {
    l.fog = f.boolean("fog", l.fog);
    l.postProcessing = f.boolean("postProcessing", l.postProcessing);
    l.farClip = f.number("farClip", l.farClip, 10.f, 100000.f);
    l.fogColor = f.color("fogColor", l.fogColor);
    l.skyColor = f.color("skyColor", l.skyColor);
    l.equatorColor = f.color("equatorColor", l.equatorColor);
    l.groundColor = f.color("groundColor", l.groundColor);
    l.skybox = f.text("skybox", l.skybox, false);
}

}  // namespace

// A name the file gives with an empty text returns that empty text, not the fallback.
std::string GameInfo::text(const std::string& name, const std::string& fallback) const {
    auto it = texts.find(name);
    return it == texts.end() ? fallback : it->second;
}

// The flag is the name's position in the list, so the order must stay as it is; the third name
// gives 2. The comparison is exact, upper and lower case included. A new name also needs the
// loop's bound and the message in parseGameInfo changed.
int splashFlagFor(const std::string& file) {
    static const char* const names[] = {"Elbrin.mp4", "OXA.mp4", "Pembly.mp4", "Norvick.mp4",
                                        "UVO.mp4"};
    for (int i = 0; i < 5; ++i)
        if (file == names[i]) return i;
    return -1;
}

// Reads on after a bad field, so one run reports as many problems as it can, and only at the end
// decides whether there is a result. Syntax errors end it at once, since there is no tree to read.
std::optional<GameInfo> parseGameInfo(std::string_view text, const std::string& shownName,
                                      DataProblems& problems) {
    DataProblems mine;
    auto json = detail::parseJson(text, shownName, mine);
    if (!json) {
        problems.append(mine);
        return std::nullopt;
    }
    GameInfo g;
    g.file = shownName;
    Fields f(*json, "", shownName, mine);
    if (f.valid()) {
        g.playerName = f.text("playerName", g.playerName);
        g.opponentNames = f.texts("opponentNames", std::nullopt, 1);
        // The list itself is required but may be empty. A picture with a bad size is still added,
        // which does no harm because its problem makes the whole parse return nothing.
        f.objects("countdown", true, [&](Fields& c, std::size_t) {
            CountdownPicture p;
            p.sprite = c.text("sprite", std::nullopt);
            p.sizePx = c.vec2("sizePx", p.sizePx);
            if (!(p.sizePx.x > 0.f && p.sizePx.y > 0.f && p.sizePx.x <= 16384.f &&
                  p.sizePx.y <= 16384.f))
                c.error("sizePx", "must be positive and at most 16384 pixels");
            g.countdown.push_back(p);
        });
        f.object("texts", false, [&](Fields& t) {
            // The names are free here, so the keys come from the file itself. Reading each through
            // t.text also marks it as known; otherwise the closing check would report them all as
            // misspelt.
            for (const std::string& key : t.keys()) g.texts[key] = t.text(key, std::nullopt, false);
        });
        readAddress(f, "publisherPage", g.publisherPage);
        readAddress(f, "privacyPolicy", g.privacyPolicy);
        readAddress(f, "storePage", g.storePage);
        g.developerName = f.text("developerName", std::string(), false);
        auto readLinks = [&](const char* key, std::vector<LinkData>& out, bool withColor) {
            f.objects(key, false, [&](Fields& l, std::size_t) {
                LinkData d;
                d.name = l.text("name", std::nullopt);
                readAddress(l, "url", d.url);
                // Without withColor the key is never read, so a "color" inside "links" is reported
                // as an unknown field.
                if (withColor) d.color = l.color("color", d.color);
                out.push_back(d);
            });
        };
        readLinks("links", g.links, false);
        readLinks("iconAds", g.iconAds, true);
        g.feedbackAddress = f.text("feedbackAddress", std::string(), false);
        if (!g.feedbackAddress.empty() && !plainMailAddress(g.feedbackAddress))
            f.error("feedbackAddress", "must be a plain e-mail address (name@domain.org), got " +
                                           detail::describe(Json(g.feedbackAddress)));
        g.splashVideo = f.text("splashVideo", std::string(), false);
        if (!g.splashVideo.empty() && splashFlagFor(g.splashVideo) < 0)
            f.error("splashVideo",
                    "must be one of Elbrin.mp4, OXA.mp4, Pembly.mp4, Norvick.mp4, UVO.mp4, got " +
                        detail::describe(Json(g.splashVideo)));
        f.object("environments", false, [&](Fields& e) {
            // The index serves both as the EnvironmentKind and as the place in g.environments, so
            // the bound must match the array's size. A name that none of the kinds has is left
            // unread and gets reported.
            for (int k = 0; k < 4; ++k) {
                const char* name = environmentName(EnvironmentKind(k));
                e.object(name, false,
                         [&](Fields& l) { readLook(l, g.environments[std::size_t(k)]); });
            }
        });
        // Must follow the last read: a field read after this would already have been reported as
        // unknown.
        f.finish();
    }
    problems.append(mine);
    if (!mine.ok()) return std::nullopt;
    return g;
}

std::optional<GameInfo> loadGameInfoFile(const std::string& path, const std::string& shownName,
                                         DataProblems& problems) {
    auto text = detail::readTextFile(path, shownName, problems);
    if (!text) return std::nullopt;
    return parseGameInfo(*text, shownName, problems);
}

// With 5 cars, 4 are usable: a level with 4 opponent slots passes and one with 5 is reported.
void checkContent(const GameContent& c, DataProblems& problems) {
    const int usable = c.cars.usableOpponentCars();
    for (const LevelData& L : c.levels) {
        const int slots = int(L.opponents.size());
        if (slots > usable)
            problems.add(L.file, "/opponents",
                         std::to_string(slots) + " opponent slots, but " + c.cars.file + " has " +
                             std::to_string(c.cars.cars.size()) + " cars, so only " +
                             std::to_string(usable) +
                             " opponents can each get a car different from the player's and from "
                             "each other");
    }
}

std::optional<GameContent> loadGameContent(const std::string& dir, DataProblems& problems,
                                           const std::string& shownDir) {
    DataProblems mine;
    GameContent c;
    c.dir = dir;
    // Files are opened under dir but named in messages under shownDir, so "levels/01.json" is
    // shown as "data/levels/01.json" wherever the folder really is.
    auto shown = [&](const std::string& rel) {
        return shownDir.empty() ? rel : shownDir + "/" + rel;
    };
    auto game = loadGameInfoFile(dir + "/game.json", shown("game.json"), mine);
    auto cars = loadCarsFile(dir + "/cars.json", shown("cars.json"), mine);

    // Career levels: two-digit (or longer) numbered files, 01 first, no gaps.
    std::vector<std::pair<int, std::string>> files;
    std::error_code ec;
    const fs::path levelsDir = fs::path(dir) / "levels";
    if (fs::is_directory(levelsDir, ec)) {
        for (const auto& entry : fs::directory_iterator(levelsDir, ec)) {
            const std::string name = entry.path().filename().string();
            // Seven characters are two digits and ".json", so "1.json" is passed over without a
            // message, as are other files in the folder. The length test also keeps the
            // subtraction below from wrapping.
            if (name.size() < 7 || name.substr(name.size() - 5) != ".json") continue;
            const std::string stem = name.substr(0, name.size() - 5);
            if (stem.size() < 2 || !std::all_of(stem.begin(), stem.end(),
                                                [](unsigned char ch) { return std::isdigit(ch); }))
                continue;
            files.emplace_back(std::stoi(stem), name);
        }
    } else {
        mine.add(shown("levels"), "",
                 "is not a folder: the career levels live in levels/01.json, 02.json, ...");
    }
    // A folder is listed in no particular order. Sorting by number first puts 100.json after
    // 99.json, which sorting by name would not.
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const int expected = int(i) + 1;
        // With 01 and 03 present, the second file has number 3 where 2 is expected, so 03.json is
        // reported. A repeat is caught the same way: 001.json and 01.json both give 1, and the
        // second of them fails. The loop then stops, because after one gap the later files would
        // mostly be reported too.
        if (files[i].first != expected) {
            char want[24];
            std::snprintf(want, sizeof want, "%02d.json", expected);
            mine.add(shown("levels/" + files[i].second), "",
                     std::string(
                         "levels must be numbered 01, 02, ... without gaps or repeats; expected ") +
                         want);
            break;
        }
        auto level = loadLevelFile((levelsDir / files[i].second).string(),
                                   shown("levels/" + files[i].second), files[i].first, mine);
        if (level) c.levels.push_back(std::move(*level));
    }
    if (game) c.game = std::move(*game);
    if (cars) c.cars = std::move(*cars);
    // Only complete data is compared. After a failed cars.json the car list would be empty, and
    // each level with opponents would be reported for a fault it doesn't have.
    if (mine.ok()) {
        checkContent(c, mine);
        if (c.levels.empty())
            mine.add(shown("levels"), "", "holds no career level (01.json, 02.json, ...)");
    }
    problems.append(mine);
    if (!mine.ok()) return std::nullopt;
    return c;
}

// The first match wins. For /repo/build/game the places tried are /repo/build/data and then
// /repo/data. The environment variable and the built-in folder are returned without a look inside,
// so a wrong one shows up only when loading.
std::string findGameDataDir(const std::string& programPath) {
    // Asks for both game.json and levels, so that an unrelated folder that happens to be called
    // data isn't taken.
    auto holdsData = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p / "game.json", ec) && fs::is_directory(p / "levels", ec);
    };
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("NITRORUN_DATA"); env && *env) return env;
    if (!programPath.empty()) {
        std::error_code ec;
        // Makes the path absolute and follows symbolic links, so the search starts where the
        // program really lies and not where a link to it does.
        fs::path exe = fs::weakly_canonical(fs::path(programPath), ec);
        if (!ec) {
            for (const fs::path& cand :
                 {exe.parent_path() / "data", exe.parent_path().parent_path() / "data"})
                if (holdsData(cand)) return cand.string();
        }
    }
    return NR_GAME_DATA_DIR;
}

}  // namespace nitro::scenes
