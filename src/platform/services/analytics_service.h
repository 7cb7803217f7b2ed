// AnalyticsService: the game's design events ("MainMenu_Screen",
// "User_Completed_Level_3", ...). Each goes to the trace as an "analytics"
// event and, unless turned off (--no-analytics), as one JSON line
// {"t", "frame", "name"} appended to analytics.jsonl in the data folder. Times
// are the engine's real clock, so headless runs write the same file each time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/engine.h"

namespace nr {

struct AnalyticsConfig {
    std::string dataDir;                       // the data folder; empty = no file
    bool fileEnabled = true;                   // false with --no-analytics
    std::string fileName = "analytics.jsonl";  // inside dataDir
};

class AnalyticsService final : public System {
  public:
    AnalyticsService(Engine& engine, AnalyticsConfig config);
    ~AnalyticsService() override;
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    void logDesignEvent(std::string_view name);

    bool fileOpen() const { return file_ != nullptr; }
    // Where the lines go ("" when the file is off).
    const std::string& filePath() const { return path_; }

  private:
    Engine& engine_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace nr
