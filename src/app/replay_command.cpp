#include "app/replay_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <ostream>

#include "app/game_session.h"
#include "app/play_command.h"
#include "app/race_command.h"

namespace nitro::app {

namespace {

template <class T>
bool number(const std::string& text, T& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

CLI::App* addReplayCommand(CLI::App& app, ReplayOptions& o) {
    CLI::App* replay = app.add_subcommand("replay", "Play back a recording made with --record, headless");
    replay->add_option("file", o.path, "The recording")->required()->type_name("FILE");
    replay->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")->type_name("DIR");
    return replay;
}

int runReplay(const GlobalOptions& given, const ReplayOptions& o, const std::string& programPath, std::ostream& out,
              std::ostream& err) {
    auto header = readRecordingHeader(o.path, err);
    if (!header) return 2;
    auto opt = [&](const char* k) -> const std::string* {
        auto it = header->options.find(k);
        return it == header->options.end() ? nullptr : &it->second;
    };
    const std::string* command = opt("command");
    if (!command) {
        err << "nitrorun: " << o.path << ": not a recording of this game (no '# option command' line at the top)\n";
        return 2;
    }
    GlobalOptions g = given;
    g.headless = true;
    auto bad = [&](const char* k) {
        err << "nitrorun: " << o.path << ": bad option " << k << " in the header: " << *opt(k) << "\n";
        return 2;
    };
    if (const std::string* v = opt("seed"); v && !number(*v, g.seed)) return bad("seed");
    if (const std::string* v = opt("fps"); v && (!number(*v, g.fps) || g.fps < 1 || g.fps > 1000)) return bad("fps");
    if (const std::string* v = opt("memory-mb")) {
        int mb = 0;
        if (!number(*v, mb) || mb < 1) return bad("memory-mb");
        g.memoryMb = mb;
    }
    if (const std::string* v = opt("no-ads")) g.noAds = *v == "1";
    g.noAnalytics = true;  // a replay adds nothing to the analytics file

    if (*command == "play") {
        PlayOptions p;
        p.gameDataDir = o.gameDataDir;
        if (const std::string* v = opt("races"); v && (!number(*v, p.races) || p.races < 1)) return bad("races");
        if (const std::string* v = opt("max-seconds")) {
            try {
                p.maxSeconds = std::stod(*v);
            } catch (const std::exception&) {
                return bad("max-seconds");
            }
        }
        PlayReplay r;
        r.active = true;
        r.scriptPath = o.path;
        return runPlay(g, p, "", programPath, out, err, r);
    }
    if (*command == "race") {
        RaceOptions r;
        r.gameDataDir = o.gameDataDir;
        const std::string* level = opt("level");
        if (!level) {
            err << "nitrorun: " << o.path << ": a race recording names its level ('# option level N')\n";
            return 2;
        }
        if (!number(*level, r.level) || r.level < 1) return bad("level");
        if (const std::string* v = opt("car")) {
            int car = 0;
            if (!number(*v, car) || car < 0) return bad("car");
            r.car = car;
        }
        if (const std::string* v = opt("then")) r.then = *v;
        if (const std::string* v = opt("autopilot")) r.autopilot = *v == "1";
        if (const std::string* v = opt("max-seconds")) {
            try {
                r.maxSeconds = std::stod(*v);
            } catch (const std::exception&) {
                return bad("max-seconds");
            }
        }
        return runRaceReplay(g, r, programPath, o.path, out, err);
    }
    err << "nitrorun: " << o.path << ": recordings of '" << *command << "' cannot be replayed (only play and race)\n";
    return 2;
}

}  // namespace nitro::app
