// Logging: spdlog to nitrorun.log in the data folder (every line; never
// through a symbolic link: a link there means no log file, with a warning) and
// to the console (warnings and errors; the info lines too when asked for). The
// game's own log lines (gameLog) also go to the trace as "log" events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nr {

class Trace;

namespace logging {
// What the console shows of the log. Normal and Quiet both show warnings and
// errors only; they differ in what the program prints beside the log
// (progress lines), which is not the log's business.
enum class Console { Quiet, Normal, Verbose };

// Console only until a folder is given; safe to call more than once.
void init(const std::string& dataDir = "", Console console = Console::Normal);
void setTrace(Trace* trace);
// Lowers the console to warnings and errors (tests, headless tools); false
// goes back to what init chose.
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
