// The command line's one table: every command with its options, as CLI11
// parses them. `--help` and the manual page are both written from it.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/fairness_command.h"
#include "app/levels_command.h"
#include "app/play_command.h"
#include "app/race_command.h"
#include "app/replay_command.h"

namespace nitro::app {

#ifndef NR_VERSION
#define NR_VERSION "0.0.0"
#endif
inline constexpr const char* kVersion = NR_VERSION;

// Parsed values land in the fields; the parser keeps pointers to them, so a
// CommandLine stays where makeCommandLine() put it.
struct CommandLine {
    CLI::App app{"Nitro Run: an arcade racing career against computer-driven opponents.",
                 "nitrorun"};
    GlobalOptions global;
    std::vector<std::string> saveArgs;
    RaceOptions race;
    PlayOptions play;
    ReplayOptions replay;
    LevelsOptions levels;
    FairnessOptions fairness;
    CLI::App* saveCommand = nullptr;
    CLI::App* raceCommand = nullptr;
    CLI::App* playCommand = nullptr;
    CLI::App* replayCommand = nullptr;
    CLI::App* levelsCommand = nullptr;
    CLI::App* fairnessCommand = nullptr;
};

std::unique_ptr<CommandLine> makeCommandLine();

}  // namespace nitro::app
