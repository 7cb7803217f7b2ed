// The manual page, nitrorun(6), written in roff from the command line's own
// table (command_line.h), so it lists exactly what --help lists.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace nitro::app {

// `date` goes in the page's header (YYYY-MM-DD; may be empty).
std::string manPage(const CLI::App& app, const std::string& version, const std::string& date);

}  // namespace nitro::app
