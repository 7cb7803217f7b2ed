/*
 * Builds the program's command line, parses it and hands control to one command. One heap-held
 * object owns the parser, the global options and each command's own options, and parsing writes
 * straight into those fields. After a good parse, run checks the options that clash, settles the
 * data folder and log level, then dispatches to the chosen command. With no command it starts the
 * windowed game, or a headless demo driven by the autopilot. The exit code is 2 for a bad command
 * line; otherwise it comes from the command or is 0 for help and version.
 */
#include "cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/command_line.h"
#include "app/window_game.h"
#include "fairness_command.h"
#include "levels_command.h"
#include "platform/core/log.h"
#include "platform/save/save_command.h"
#include "platform/save/save_store.h"
#include "platform/window/window.h"
#include "play_command.h"
#include "race_command.h"
#include "replay_command.h"

namespace nitro::app {

namespace {

// The number conversions take "nan" and "inf", which every range check lets
// through (NaN compares false both ways): a NaN --max-seconds never ends.
CLI::Validator finiteNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Text with no leading number leaves end at the start and passes here, so the option's
            // own type conversion is what reports it. An overflow such as "1e999" becomes infinity
            // and is refused.
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end != text.c_str() && !std::isfinite(v))
                return "Value " + text + " is not a finite number";
            // An empty string tells CLI11 that the value is accepted; other text becomes the error
            // message.
            return {};
        },
        "FINITE");
}

// The unsigned conversion wraps "-1" and saturates numbers past 2^64; a seed
// must be plain digits that fit.
CLI::Validator seedNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::uint64_t v = 0;
            // from_chars takes no sign for an unsigned type and stops at the first non-digit, so
            // "-1" fails with an error code, while "12ab" parses 12 but leaves ptr short of the
            // end. 18446744073709551616 is one too large and comes back as out of range.
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
                return "Value " + text + " is not a whole number from 0 to 18446744073709551615";
            return {};
        },
        "SEED");
}

void addGlobalOptions(CLI::App& app, GlobalOptions& g) {
    app.add_option("--data-dir", g.dataDir, "Folder of saved progress and logs")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Empty would quietly mean the default folder.
                return text.empty() ? "an empty folder name is not a data folder" : "";
            },
            "DIR"));
    app.add_option("--seed", g.seed, "Seed of the random source")
        ->type_name("N")
        ->check(seedNumber());
    app.add_flag("--headless", g.headless, "Run with no window and no audio device");
    app.add_option("--memory-mb", g.memoryMb, "Device memory to assume, in MB")
        ->type_name("N")
        ->check(CLI::Range(1, 1 << 24));
    app.add_option("--fps", g.fps, "Frame rate of a headless run")
        ->type_name("N")
        ->check(CLI::Range(1, 1000));
    app.add_option("--trace", g.tracePath, "Write the trace (JSON lines) to FILE")
        ->type_name("FILE");
    app.add_option("--record", g.recordPath, "Record every input to FILE")->type_name("FILE");
    app.add_option("--screenshot", g.screenshotPath, "Write a PNG of the frame at --at")
        ->type_name("FILE");
    // The finite check is added before the range check because NaN would slip through the range
    // comparison.
    app.add_option("--at", g.screenshotAt, "Time of the screenshot, in seconds")
        ->type_name("SECONDS")
        ->check(finiteNumber())
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("--no-ads", g.noAds, "No banners or interstitials");
    app.add_flag("--no-analytics", g.noAnalytics, "No analytics file");
    app.add_flag("--quiet", g.quiet,
                 "Only results, warnings and errors on the console (no progress lines)");
    app.add_flag("-v,--verbose", g.verbose, "Show the log's info lines on the console too");
    app.add_option_function<std::string>(
           "--size",
           [&g](const std::string& text) {
               // The trailing %c catches leftovers: "1280x720" fills three fields and is accepted,
               // "1280x720p" fills four and "1280x" only two, so both are refused. Width and
               // height are stored only after all the checks pass.
               int w = 0, h = 0;
               char x = 0, extra = 0;
               if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 ||
                   (x != 'x' && x != 'X') || w < 320 || h < 240 || w > 7680 || h > 4320)
                   throw CLI::ValidationError(
                       "--size", "expected WIDTHxHEIGHT from 320x240 to 7680x4320, got " + text);
               g.width = w;
               g.height = h;
           },
           "Window (or offscreen picture) size, e.g. 1920x1080 (default 1280x720)")
        ->type_name("WxH");
}

}  // namespace

int machineMemoryMb() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell; 4096 MB is assumed then.
    if (pages <= 0 || size <= 0) return 4096;
    // Widened before multiplying so the byte count fits even where long is 32 bits. For example,
    // 2097152 pages of 4096 bytes give 8192 MB.
    return static_cast<int>((static_cast<long long>(pages) * size) / (1024 * 1024));
}

// The options keep references to fields of the CommandLine, so it lives on the heap at a fixed
// address and must outlast the parse.
std::unique_ptr<CommandLine> makeCommandLine() {
    auto cl = std::make_unique<CommandLine>();
    CLI::App& app = cl->app;
    app.set_version_flag("--version", std::string("nitrorun ") + kVersion);
    app.require_subcommand(0, 1);
    // Lets a global option follow the command, as in "play --quiet". Subcommands copy this setting
    // when they are created, so it has to come before they are added.
    app.fallthrough();
    addGlobalOptions(app, cl->global);

    cl->saveCommand = app.add_subcommand("save", "Read and edit saved progress");
    cl->saveCommand
        ->add_option("args", cl->saveArgs,
                     "dump | get KEY | set KEY TYPE VALUE (TYPE: int, float, string) | erase")
        ->required()
        ->expected(1, 4);

    cl->raceCommand = addRaceCommand(app, cl->race);
    cl->playCommand = addPlayCommand(app, cl->play);
    cl->replayCommand = addReplayCommand(app, cl->replay);
    cl->levelsCommand = addLevelsCommand(app, cl->levels);
    // Runs after both commands have registered their options; a command lacking one of these names
    // yields null and is skipped.
    for (CLI::App* command : {cl->raceCommand, cl->playCommand})
        for (const char* name : {"--skill", "--max-seconds"})
            if (CLI::Option* o = command->get_option_no_throw(name)) o->check(finiteNumber());
    cl->fairnessCommand = addFairnessCommand(app, cl->fairness);
    return cl;
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const std::unique_ptr<CommandLine> cl = makeCommandLine();
    CLI::App& app = cl->app;
    GlobalOptions& g = cl->global;
    CLI::App* save = cl->saveCommand;
    CLI::App* race = cl->raceCommand;
    CLI::App* play = cl->playCommand;
    CLI::App* replay = cl->replayCommand;
    CLI::App* levels = cl->levelsCommand;
    CLI::App* fairness = cl->fairnessCommand;
    const std::vector<std::string>& saveArgs = cl->saveArgs;
    const RaceOptions& raceOptions = cl->race;
    const PlayOptions& playOptions = cl->play;
    const ReplayOptions& replayOptions = cl->replay;
    const LevelsOptions& levelsOptions = cl->levels;
    const FairnessOptions& fairnessOptions = cl->fairness;

    // The help and version exceptions derive from ParseError, so they must be caught first or they
    // would end as errors with code 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp& e) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "nitrorun: " << e.what() << "\n"
            << "Run 'nitrorun --help' for the commands and options.\n";
        return 2;
    }

    if (g.quiet && g.verbose) {
        err << "nitrorun: --quiet and --verbose ask for opposite things; give one of them\n";
        return 2;
    }
    // Compares addresses: a caller passing any other stream is never treated as a terminal, even
    // when the process's stdout is one.
    g.terminal = &out == &std::cout && ::isatty(STDOUT_FILENO);
    const std::string dataDir = nr::resolveDataDir(g.dataDir);
    // Needs the parsed options, since the console level depends on them.
    nr::logging::init("", consoleLevel(g));

    if (*save) {
        auto store = nr::SaveStore::open(dataDir);
        // A store that cannot persist ends the command with 1, whereas an opening warning is
        // printed and the command carries on.
        if (!store->persistent()) {
            err << "nitrorun: " << store->problem() << "\n";
            return 1;
        }
        if (!store->openWarning().empty()) err << "nitrorun: " << store->openWarning() << "\n";
        return nr::runSaveCommand(*store, saveArgs, out, err);
    }

    const std::string program = argc > 0 ? argv[0] : "";
    // At most one of these is true, as the parser allows no more than one subcommand.
    if (*race) return runRace(g, raceOptions, dataDir, program, out, err);
    if (*play) return runPlay(g, playOptions, dataDir, program, out, err);
    if (*replay) return runReplay(g, replayOptions, program, out, err);
    if (*levels) return runLevels(g, levelsOptions, dataDir, program, out, err);
    if (*fairness) return runFairness(g, fairnessOptions, program, out, err);

    // No command: the game, in a window where one can be opened; headless,
    // the demo: the autopilot plays three races from the boot scene.
    const bool offscreenShot = !g.screenshotPath.empty();
    // A requested screenshot takes this path even without a display, but --headless overrides
    // both.
    if (!g.headless && (nr::Window::displayAvailable() || offscreenShot))
        return runWindowedGame(g, dataDir, program, out, err);
    if (!g.headless) err << "nitrorun: no display; playing the headless demo.\n";
    PlayOptions demo;
    demo.autopilot = true;
    demo.races = 3;
    return runPlay(g, demo, dataDir, program, out, err);
}

}  // namespace nitro::app
