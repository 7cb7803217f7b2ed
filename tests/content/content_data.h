// The game data the content tests check: data/ of the checkout, or the
// folder $NITRORUN_DATA names (as the game itself reads it), loaded once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scenes/game_data.h"

namespace content_test {

inline const std::string& gameDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("NITRORUN_DATA");
        return env && *env ? std::string(env) : std::string(NR_SOURCE_DIR) + "/data";
    }();
    return dir;
}

inline const nitro::scenes::GameContent& content() {
    static const nitro::scenes::GameContent c = [] {
        nitro::scenes::DataProblems p;
        auto loaded = nitro::scenes::loadGameContent(gameDir(), p);
        if (!loaded) {
            ADD_FAILURE() << p.text();
            return nitro::scenes::GameContent{};
        }
        return std::move(*loaded);
    }();
    return c;
}

// How many career files (01.json, 02.json, ...) the levels folder holds, read
// without loading them: the per-level tests are made for each, so a level
// added to the career is checked like the others.
inline int careerFileCount() {
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(gameDir()) / "levels", ec)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".json" && stem.size() >= 2 &&
            std::all_of(stem.begin(), stem.end(), [](unsigned char c) { return std::isdigit(c); }))
            ++count;
    }
    return count;
}

}  // namespace content_test
