#include "log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "trace.h"

namespace nr {

namespace {
Trace* g_trace = nullptr;
std::shared_ptr<spdlog::logger> g_logger;
std::shared_ptr<spdlog::sinks::sink> g_console;
spdlog::level::level_enum g_consoleLevel = spdlog::level::warn;

spdlog::logger& logger() {
    if (!g_logger) logging::init();
    return *g_logger;
}
}  // namespace

namespace logging {

void init(const std::string& dataDir, Console console) {
    std::vector<spdlog::sink_ptr> sinks;
    if (!g_console) g_console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    g_consoleLevel = console == Console::Verbose ? spdlog::level::debug : spdlog::level::warn;
    g_console->set_level(g_consoleLevel);
    g_console->set_pattern("%^[%l]%$ %v");
    sinks.push_back(g_console);
    if (!dataDir.empty()) {
        try {
            auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(dataDir + "/nitrorun.log",
                                                                            false);
            file->set_level(spdlog::level::debug);
            file->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
            sinks.push_back(file);
        } catch (const spdlog::spdlog_ex& e) {
            // The data folder's own problem is reported by the save store.
        }
    }
    g_logger = std::make_shared<spdlog::logger>("nitrorun", sinks.begin(), sinks.end());
    g_logger->set_level(spdlog::level::debug);
    g_logger->flush_on(spdlog::level::warn);
}

void setTrace(Trace* trace) { g_trace = trace; }

void setConsoleQuiet(bool quiet) {
    logger();
    g_console->set_level(quiet ? spdlog::level::warn : g_consoleLevel);
}

void shutdown() {
    if (g_logger) g_logger->flush();
    g_trace = nullptr;
}

}  // namespace logging

void gameLog(std::string_view text) {
    logger().info("{}", text);
    if (g_trace) g_trace->event("log", {{"text", std::string(text)}});
}
void logInfo(std::string_view text) { logger().info("{}", text); }
void logWarn(std::string_view text) { logger().warn("{}", text); }
void logError(std::string_view text) { logger().error("{}", text); }

}  // namespace nr
