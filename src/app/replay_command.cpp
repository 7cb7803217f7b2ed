/*
 * Turns a recording's header into a checked run setup, plays that run, and reduces what it did to
 * a JSON outcome that can be stored or compared. runReplay first hands over to the video export or
 * the viewer when one applies; otherwise it checks the header, loads the expected outcome and
 * tries the outcome file before anything runs. A RunOutcome is filled during the run, its saved
 * keys by the listener that watchOutcome installs. outcomeJson then makes the one value that
 * outcomeText formats and outcomeDifferences compares, so a stored outcome and a fresh one have
 * the same shape and rounding.
 */
#include "app/replay_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>

#include "app/game_session.h"
#include "app/play_command.h"
#include "app/race_command.h"
#include "app/replay_viewer.h"
#include "app/video_export.h"

namespace nitro::app {

namespace {

// Parses the whole text or fails: from_chars stops at the first character it cannot use, so the
// end pointer is checked too. "12" passes; "12x", " 12", "+12" and an empty text are refused.
template <class T>
bool number(const std::string& text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A float as the shortest text that reads back as it, then as a double: a
// stored 31.916666f becomes 31.916666, not 31.916666030883789.
double shortestFloat(float f) {
    // The shortest form of a float is about 15 characters at its longest, so 32 leaves room and
    // the conversion's error code need not be looked at.
    char buf[32];
    const auto w = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0.0;
    std::from_chars(buf, w.ptr, d);
    return d;
}

std::string shown(const nlohmann::json& v) {
    return v.is_null() ? "null" : v.dump();
}

// Compares two JSON values recursively, appending one line to out for each leaf that differs. A
// null pointer means the value is absent on that side, which is not the same as a JSON null (a
// deleted key): the first prints as "nothing", the second as "null". path grows on the way down,
// as in "places[0]" or "keys.GameScore".
void differences(const std::string& path, const nlohmann::json* expected, const nlohmann::json* got,
                 std::vector<std::string>& out) {
    const std::string where = path.empty() ? "the outcome" : path;
    if (!expected || !got) {
        if (expected || got)
            out.push_back(where + ": expected " + (expected ? shown(*expected) : "nothing") +
                          ", got " + (got ? shown(*got) : "nothing"));
        return;
    }
    if (expected->is_object() && got->is_object()) {
        // Both key lists are sorted: walk them together.
        auto e = expected->begin(), g = got->begin();
        // A merge by key: the smaller key is taken alone, equal keys together. With expected {a,
        // c} and got {b, c}, a is compared with nothing, then nothing with b, then c with c. The
        // end checks come first in both conditions because key() must not be called on an end
        // iterator.
        while (e != expected->end() || g != got->end()) {
            const bool takeE = g == got->end() || (e != expected->end() && e.key() <= g.key());
            const bool takeG = e == expected->end() || (g != got->end() && g.key() <= e.key());
            const std::string key = takeE ? e.key() : g.key();
            differences(path.empty() ? key : path + "." + key, takeE ? &e.value() : nullptr,
                        takeG ? &g.value() : nullptr, out);
            if (takeE) ++e;
            if (takeG) ++g;
        }
        return;
    }
    if (expected->is_array() && got->is_array()) {
        // The longer length is used so that surplus elements are reported: two races expected and
        // three played gives "places[2]: expected nothing, got 1".
        const std::size_t n = std::max(expected->size(), got->size());
        for (std::size_t i = 0; i < n; ++i)
            differences(path + "[" + std::to_string(i) + "]",
                        i < expected->size() ? &(*expected)[i] : nullptr,
                        i < got->size() ? &(*got)[i] : nullptr, out);
        return;
    }
    // Scalars and values of different kinds end up here. Equality is exact, with no tolerance, so
    // numbers must have been rounded the same way on both sides beforehand; an integer 1 and a
    // float 1.0 do count as equal.
    if (*expected != *got)
        out.push_back(where + ": expected " + shown(*expected) + ", got " + shown(*got));
}

}  // namespace

// The listener holds outcome by reference, so outcome must live for as long as the session can
// still emit trace events. A later write to a key replaces the earlier one, which leaves the final
// value.
void watchOutcome(GameSession& session, RunOutcome& outcome) {
    session.trace().setListener([&outcome](const nlohmann::json& e) {
        const auto ev = e.find("ev");
        if (ev == e.end() || !ev->is_string()) return;
        if (*ev == "save") {
            const std::string key = e.value("key", "");
            const nlohmann::json& value = e.at("value");
            // A float is passed through its shortest text so that the outcome holds the short
            // decimal instead of the widened float's digits. A value marked float that is not a
            // number is stored as it came.
            outcome.keys[key] = e.value("type", "") == "float" && value.is_number()
                                    ? nlohmann::json(shortestFloat(value.get<float>()))
                                    : value;
        } else if (*ev == "delete") {
            // Null is stored instead of erasing the key, so a deleted key can be told from one the
            // run did not touch.
            outcome.keys[e.value("key", "")] = nullptr;
        }
    });
}

// The arrays run in parallel: index i in each of them is the same race, in the order of o.races.
// With no races they are empty arrays, not missing fields.
nlohmann::json outcomeJson(const RunOutcome& o) {
    nlohmann::json results = nlohmann::json::array(), levels = nlohmann::json::array(),
                   places = nlohmann::json::array(), times = nlohmann::json::array(),
                   stars = nlohmann::json::array(), coins = nlohmann::json::array();
    // Guards the division below against a frame rate of zero or less.
    const double fps = o.fps > 0 ? o.fps : 60;
    for (const RaceOutcome& r : o.races) {
        results.push_back(r.completed ? "complete" : "failed");
        levels.push_back(r.level);
        places.push_back(r.place);
        // To the frame, then shown to the millisecond (a frame is longer).
        const double frames = std::round(double(r.timeS) * fps);
        // At 60 fps a time of 31.92 s is 1915.2 frames, rounded to 1915; that is 31.91666 s,
        // stored as 31.917.
        times.push_back(std::round(frames / fps * 1000.0) / 1000.0);
        stars.push_back(r.stars);
        coins.push_back(r.coins);
    }
    // A braced list whose elements are all pairs led by a string becomes a JSON object, not an
    // array of arrays.
    return {{"exit", o.exitCode}, {"results", results}, {"levels", levels}, {"places", places},
            {"times", times},     {"stars", stars},     {"coins", coins},   {"keys", o.keys}};
}

// Only one level of nesting is spread over lines; arrays and anything deeper stay on one line
// through dump(). Keys come out sorted, so equal outcomes give equal text whatever order the keys
// were written in.
std::string outcomeText(const nlohmann::json& outcome) {
    std::string s = "{\n";
    bool first = true;
    for (auto it = outcome.begin(); it != outcome.end(); ++it) {
        s += first ? "" : ",\n";
        first = false;
        // Going through a json string quotes the key and escapes any special characters in it.
        s += "  " + nlohmann::json(it.key()).dump() + ": ";
        // An empty object takes the other branch and prints as {}, without a blank line between
        // its braces.
        if (it->is_object() && !it->empty()) {
            s += "{\n";
            bool firstKey = true;
            for (auto k = it->begin(); k != it->end(); ++k) {
                s += firstKey ? "" : ",\n";
                firstKey = false;
                s += "    " + nlohmann::json(k.key()).dump() + ": " + k->dump();
            }
            s += "\n  }";
        } else {
            s += it->dump();
        }
    }
    return s + "\n}\n";
}

std::vector<std::string> outcomeDifferences(const nlohmann::json& expected,
                                            const nlohmann::json& got) {
    std::vector<std::string> out;
    differences("", &expected, &got, out);
    return out;
}

// The parser keeps references to o's fields and fills them when it parses, so o must outlive app's
// parsing.
CLI::App* addReplayCommand(CLI::App& app, ReplayOptions& o) {
    CLI::App* replay = app.add_subcommand("replay",
                                          "Play back a recording made with --record: watched in a "
                                          "window, else headless; or made into a video (--video)");
    replay->add_option("file", o.path, "The recording")->required()->type_name("FILE");
    replay->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")
        ->type_name("DIR");
    replay
        ->add_option(
            "--outcome", o.outcomePath,
            "Write what the replay came to (places, times, stars, coins, keys written) as JSON")
        ->type_name("FILE");
    replay
        ->add_option(
            "--expect", o.expectPath,
            "Compare what the replay came to with a stored outcome; exit 1 when it differs")
        ->type_name("FILE");
    addVideoOptions(*replay, o);
    return replay;
}

// Options missing from the header keep the value out or given already had, except command and a
// race's level, which are required. On failure out may be partly filled and is not to be used.
bool readRecordedRun(const RecordingHeader& header, const std::string& path,
                     const GlobalOptions& given, RecordedRun& out, std::string& why) {
    auto opt = [&](const char* k) -> const std::string* {
        auto it = header.options.find(k);
        return it == header.options.end() ? nullptr : &it->second;
    };
    // Dereferences the option, so it may be called only for one that is present; the helpers below
    // return true for a missing option for that reason. It returns false so that a caller can set
    // why and leave in one statement.
    auto bad = [&](const char* k) {
        why = path + ": bad option " + k + " in the header: " + *opt(k);
        return false;
    };
    // A time limit as the command line takes it: a recording edited by hand
    // must not make a replay run forever.
    auto seconds = [&](const char* k, double& into) {
        const std::string* v = opt(k);
        if (!v) return true;
        try {
            into = std::stod(*v);
        } catch (const std::exception&) {
            return false;
        }
        // stod also reads "inf" and "nan", hence the finite check besides the range.
        return std::isfinite(into) && into >= 1 && into <= 1e6;
    };
    // A switch is written as 0 or 1; anything else was edited by hand.
    auto flag = [&](const char* k, bool& into) {
        const std::string* v = opt(k);
        if (!v) return true;
        if (*v != "0" && *v != "1") return false;
        into = *v == "1";
        return true;
    };
    const std::string* command = opt("command");
    if (!command) {
        why = path + ": not a recording of this game (no '# option command' line at the top)";
        return false;
    }
    if (*command != "race" && *command != "play") {
        why = path + ": recordings of '" + *command + "' cannot be replayed (only play and race)";
        return false;
    }
    GlobalOptions& g = out.g;
    // The given options are copied first and then overridden, so those not read from the header,
    // such as the trace path, still apply.
    g = given;
    g.headless = true;
    if (const std::string* v = opt("seed"); v && !number(*v, g.seed)) return bad("seed");
    if (const std::string* v = opt("fps"); v && (!number(*v, g.fps) || g.fps < 1 || g.fps > 1000))
        return bad("fps");
    if (const std::string* v = opt("memory-mb")) {
        // Parsed into a local, so the setting changes only once the value has passed its range
        // check.
        int mb = 0;
        if (!number(*v, mb) || mb < 1 || mb > (1 << 24)) return bad("memory-mb");
        g.memoryMb = mb;
    }
    if (!flag("no-ads", g.noAds)) return bad("no-ads");
    g.noAnalytics = true;  // a replay adds nothing to the analytics file

    out.play = *command == "play";
    // A play recording is done here: race options such as level or car in its header are not
    // looked at, and out.race stays as it was.
    if (out.play) {
        if (const std::string* v = opt("races");
            v && (!number(*v, out.races) || out.races < 1 || out.races > 10000))
            return bad("races");
        if (!seconds("max-seconds", out.playMaxSeconds)) return bad("max-seconds");
        return true;
    }
    RaceOptions& r = out.race;
    const std::string* level = opt("level");
    if (!level) {
        why = path + ": a race recording names its level ('# option level N')";
        return false;
    }
    if (!number(*level, r.level) || r.level < 1 || r.level > 9999) return bad("level");
    if (const std::string* v = opt("car")) {
        int car = 0;
        if (!number(*v, car) || car < 0 || car > 9999) return bad("car");
        r.car = car;
    }
    if (const std::string* v = opt("then")) {
        if (*v != "stay" && *v != "next" && *v != "home") return bad("then");
        r.then = *v;
    }
    if (!flag("autopilot", r.autopilot)) return bad("autopilot");
    if (!seconds("max-seconds", r.maxSeconds)) return bad("max-seconds");
    return true;
}

// Returns 2 when the run could not begin, 1 when the outcome cannot be written or differs from the
// expected one, and otherwise the run's own code.
int runReplay(const GlobalOptions& given, const ReplayOptions& o, const std::string& programPath,
              std::ostream& out, std::ostream& err) {
    if (!o.videoPath.empty()) return runReplayVideo(given, o, programPath, out, err);
    // With a display the recording is watched in the viewer.
    if (wantsReplayViewer(given, o)) return runReplayViewer(given, o, programPath, out, err);
    auto header = readRecordingHeader(o.path, err);
    if (!header) return 2;
    RecordedRun recorded;
    std::string why;
    if (!readRecordedRun(*header, o.path, given, recorded, why)) {
        err << "nitrorun: " << why << "\n";
        return 2;
    }
    const GlobalOptions& g = recorded.g;

    // The stored outcome is read first, so a missing one is reported before the run.
    nlohmann::json expected;
    if (!o.expectPath.empty()) {
        std::ifstream f(o.expectPath);
        if (!f) {
            err << "nitrorun: " << o.expectPath << ": cannot read the expected outcome\n";
            return 2;
        }
        try {
            expected = nlohmann::json::parse(f);
        } catch (const nlohmann::json::parse_error& e) {
            err << "nitrorun: " << o.expectPath << ": not an outcome (" << e.what() << ")\n";
            return 2;
        }
    }
    // Opening in append mode tests that the file can be written without emptying it, so an earlier
    // outcome survives a run that never begins. A file that did not exist is created empty.
    if (!o.outcomePath.empty() && !std::ofstream(o.outcomePath, std::ios::app)) {
        err << "nitrorun: cannot write the outcome file " << o.outcomePath << "\n";
        return 2;
    }
    const bool wantOutcome = !o.outcomePath.empty() || !o.expectPath.empty();
    RunOutcome outcome;
    outcome.fps = g.fps;

    int code = 2;
    if (recorded.play) {
        PlayOptions p;
        p.gameDataDir = o.gameDataDir;
        p.races = recorded.races;
        p.maxSeconds = recorded.playMaxSeconds;
        PlayReplay r;
        r.active = true;
        r.scriptPath = o.path;
        r.outcome = wantOutcome ? &outcome : nullptr;
        code = runPlay(g, p, "", programPath, out, err, r);
    } else {
        RaceOptions r = recorded.race;
        r.gameDataDir = o.gameDataDir;
        code = runRaceReplay(g, r, programPath, o.path, out, err, wantOutcome ? &outcome : nullptr);
    }
    if (!wantOutcome || code == 2) return code;  // 2: the run never began

    // The exit code is part of the outcome and is compared like the rest. A replay that matches
    // still returns its own code, so an expected exit of 1 gives 1 here too.
    outcome.exitCode = code;
    const nlohmann::json got = outcomeJson(outcome);
    if (!o.outcomePath.empty()) {
        std::ofstream f(o.outcomePath, std::ios::trunc);
        f << outcomeText(got);
        if (!f) {
            err << "nitrorun: cannot write the outcome file " << o.outcomePath << "\n";
            return 1;
        }
    }
    // expected was loaded before the run, so the comparison holds even when --outcome and --expect
    // name the same file, just overwritten above.
    if (!o.expectPath.empty()) {
        const std::vector<std::string> diff = outcomeDifferences(expected, got);
        if (!diff.empty()) {
            err << "nitrorun: " << o.path << ": the replay's outcome differs from " << o.expectPath
                << ":\n";
            for (const std::string& line : diff) err << "  " << line << "\n";
            return 1;
        }
    }
    return code;
}

}  // namespace nitro::app
