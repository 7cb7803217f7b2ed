// The command line run in-process, as the program's main runs it, and a fresh
// folder per test for its data.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace nitro::test {

struct CliResult {
    int code;
    std::string out, err;
};

// `args` without the program name.
inline CliResult runCli(std::vector<std::string> args) {
    args.insert(args.begin(), "nitrorun");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = nitro::app::run(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// An empty folder named after the running test (and this process, since two
// builds may run the same test at once), made anew.
inline std::filesystem::path freshTestDir(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (prefix + "-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace nitro::test
