// Logging: spdlog to the console and to nitrorun.log in the data folder (never
// through a symbolic link: a link there means no log file, with a warning). The
// game's own log lines (gameLog) also go to the trace as "log" events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nr {

class Trace;

namespace logging {
// Console only until a folder is given; safe to call more than once.
void init(const std::string& dataDir = "", bool quietConsole = false);
void setTrace(Trace* trace);
// Lowers the console to warnings and errors (tests, headless tools).
void setConsoleQuiet(bool quiet);
void shutdown();
// Also hands every warning and error line to listener (tests); null stops it.
void setWarningListener(std::function<void(const std::string&)> listener);
}  // namespace logging

// A line of the game's own log (a debug line the design names, a set-up fault).
void gameLog(std::string_view text);
void logInfo(std::string_view text);
void logWarn(std::string_view text);
void logError(std::string_view text);

}  // namespace nr
