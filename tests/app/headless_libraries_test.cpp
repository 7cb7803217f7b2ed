// A headless run never loads SDL (nor the display and sound libraries behind
// it): the window, the audio device and the pads load it when they open.
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

std::vector<std::string> loadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

TEST(HeadlessLibraries, ARaceAndTheWholeGameRunWithoutSdl) {
    const auto dir = nitro::test::freshTestDir("nr-headless-libs");
    const std::string d = dir.string();
    struct Run {
        std::vector<std::string> args;
        int code;
    } runs[] = {
        // Cut after a second: the start of a race (exit 1, not ended).
        {{"--headless", "--quiet", "--data-dir", d, "race", "--level", "11", "--autopilot",
          "--max-seconds", "1"},
         1},
        // Boot, menu, a race and its results.
        {{"--headless", "--quiet", "--data-dir", d, "play", "--autopilot", "--races", "1"}, 0},
    };
    for (const Run& run : runs) {
        const nitro::test::CliResult r = nitro::test::runCli(run.args);
        EXPECT_EQ(r.code, run.code) << r.err << r.out;
        for (const std::string& lib : loadedLibraries())
            EXPECT_EQ(lib.find("libSDL2"), std::string::npos) << run.args[4] << " loaded " << lib;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
