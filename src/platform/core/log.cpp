/*
 * Sends log text through one shared spdlog logger to stderr and, when a data folder is given and
 * its file opens, to a log file there. The logger passes debug and above, and each sink then
 * applies its own level. Game lines are also copied to the trace if one is set, and warnings and
 * errors go to the listener. Logging before init sets the logger up on first use.
 */
#include "log.h"

#include <fcntl.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <mutex>

#include "safe_file.h"
#include "trace.h"

namespace nr {

namespace {
Trace* g_trace = nullptr;
std::shared_ptr<spdlog::logger> g_logger;
std::shared_ptr<spdlog::sinks::sink> g_console;
spdlog::level::level_enum g_consoleLevel = spdlog::level::warn;
std::function<void(const std::string&)> g_warnListener;

// Appends to the log file through a descriptor opened without following a
// link, each line one write(2).
class NoFollowFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Takes ownership of fd, which is closed when the last logger holding this sink goes.
    explicit NoFollowFileSink(int fd) : fd_(fd) {}
    ~NoFollowFileSink() override { ::close(fd_); }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        // A full disk loses log lines, never the game.
        (void)safefile::writeAll(fd_, std::string_view(line.data(), line.size()));
    }
    // Nothing to flush: sink_it_ hands each line to the descriptor without buffering.
    void flush_() override {}

  private:
    int fd_;
};

spdlog::logger& logger() {
    if (!g_logger) logging::init();
    return *g_logger;
}
}  // namespace

namespace logging {

void init(const std::string& dataDir, Console console) {
    std::vector<spdlog::sink_ptr> sinks;
    std::string fileProblem;
    // Kept across repeated init calls, so setConsoleQuiet always adjusts the sink in use.
    if (!g_console) g_console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    g_consoleLevel = console == Console::Verbose ? spdlog::level::debug : spdlog::level::warn;
    g_console->set_level(g_consoleLevel);
    g_console->set_pattern("%^[%l]%$ %v");
    sinks.push_back(g_console);
    if (!dataDir.empty()) {
        const std::string path = dataDir + "/nitrorun.log";
        std::string why;
        const int fd = safefile::openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
        if (fd >= 0) {
            auto file = std::make_shared<NoFollowFileSink>(fd);
            file->set_level(spdlog::level::debug);
            file->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
            sinks.push_back(file);
        } else if (safefile::isSymlink(path)) {
            // Said on the console; a missing or read-only folder is the save
            // store's to report.
            fileProblem = why + "; no log file this run";
        }
    }
    // A repeated init drops the previous logger here, and its file sink with it.
    g_logger = std::make_shared<spdlog::logger>("nitrorun", sinks.begin(), sinks.end());
    g_logger->set_level(spdlog::level::debug);
    g_logger->flush_on(spdlog::level::warn);
    // Must follow the assignment of g_logger: logWarn goes through logger(), which would call init
    // again while it is null.
    if (!fileProblem.empty()) logWarn(fileProblem);
}

void setWarningListener(std::function<void(const std::string&)> listener) {
    g_warnListener = std::move(listener);
}

void setTrace(Trace* trace) {
    g_trace = trace;
}

void setConsoleQuiet(bool quiet) {
    // Called for its side effect: it makes sure g_console exists.
    logger();
    // With a verbose console this moves between warn and debug; otherwise both values are warn and
    // nothing changes.
    g_console->set_level(quiet ? spdlog::level::warn : g_consoleLevel);
}

void shutdown() {
    if (g_logger) g_logger->flush();
    // The logger stays usable after this; only the trace copy stops.
    g_trace = nullptr;
}

}  // namespace logging

void gameLog(std::string_view text) {
    // Passed as an argument, so braces in the text are not read as format fields.
    logger().info("{}", text);
    if (g_trace) g_trace->event("log", {{"text", std::string(text)}});
}
void logInfo(std::string_view text) {
    logger().info("{}", text);
}
void logWarn(std::string_view text) {
    logger().warn("{}", text);
    if (g_warnListener) g_warnListener(std::string(text));
}
void logError(std::string_view text) {
    logger().error("{}", text);
    if (g_warnListener) g_warnListener(std::string(text));
}

}  // namespace nr
