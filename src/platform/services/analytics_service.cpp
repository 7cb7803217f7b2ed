/*
 * Records named events in the engine's trace, when there is one, and as JSON lines in an
 * append-only file. The constructor decides whether the file is used, and a null file_ means trace
 * only from then on. A failed write moves the service to that state for the rest of its life.
 */
#include "platform/services/analytics_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/core/trace.h"

namespace nr {

AnalyticsService::AnalyticsService(Engine& engine, AnalyticsConfig config) : engine_(engine) {
    if (!config.fileEnabled) return;
    if (config.dataDir.empty()) {
        logInfo("analytics: no data folder given, events go to the trace only");
        return;
    }
    const std::filesystem::path dir(config.dataDir);
    std::error_code ec;
    // The error code is not read: if the folder is still missing, the open below fails and gives
    // the warning.
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / config.fileName).string();
    // Appended to, never through a symbolic link.
    std::string why;
    const int fd = safefile::openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
    if (fd >= 0) file_ = ::fdopen(fd, "a");
    if (!file_) {
        // A valid descriptor here means fdopen failed and did not take ownership, so it is closed
        // by hand, after errno has been read.
        if (fd >= 0) {
            why = "cannot open " + path + ": " + std::strerror(errno);
            ::close(fd);
        }
        logWarn("analytics: " + why + "; events go to the trace only");
        return;
    }
    path_ = path;
}

AnalyticsService::~AnalyticsService() {
    if (file_) std::fclose(file_);
}

void AnalyticsService::logDesignEvent(std::string_view name) {
    if (name.empty()) {
        logWarn("analytics: a design event without a name was not logged");
        return;
    }
    const std::string n(name);
    if (Trace* t = engine_.trace()) t->event("analytics", {{"name", n}});
    if (!file_) return;

    const Time& time = engine_.time();
    // Compact output escapes line breaks inside a name, so each event stays on one line.
    const nlohmann::json line = {
        {"t", time.realtimeSinceStartup()}, {"frame", time.frameCount()}, {"name", n}};
    // Names come from the game's code; anything that is not UTF-8 is replaced
    // rather than throwing away the event.
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // One line per event, flushed at once: a killed game keeps what it logged.
    if (std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        logWarn("analytics: writing " + path_ + " failed (" + std::strerror(errno) +
                "); the file is closed");
        // Clearing the pointer stops later writes and keeps the destructor from closing the file
        // twice.
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace nr
