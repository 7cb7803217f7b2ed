// Records every input event the game receives, with its frame, as an input
// script (input_script.h) that a replay plays back. Mouse events serve the
// interface only (its taps arrive as clicks) and are not written. Lines are
// buffered and flushed on close (and by the destructor), or kept in memory
// (openInMemory) for a caller that writes the text out itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "input.h"
#include "platform/core/engine.h"

namespace nr {

class Recorder : public System {
  public:
    explicit Recorder(Input& input);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a new file (replacing one of that name). False when it cannot be
    // created; error() says why.
    bool open(const std::string& path);
    // Records into memory instead of a file: text() holds every line so far.
    void openInMemory();
    bool isOpen() const { return file_ != nullptr || inMemory_; }
    // The lines recorded so far (a recording in memory; empty for a file).
    const std::string& text() const { return memory_; }
    // Flushes and closes. False when any write failed; error() says why.
    bool close();
    const std::string& error() const { return error_; }
    std::size_t linesWritten() const { return lines_; }
    std::size_t eventsSkipped() const { return skipped_; }
    // Also writes each frame's real step where it differs from fixedStep (a
    // window run's frames vary), so that a replay runs every frame as it ran.
    void recordSteps(const Time& time, float fixedStep) {
        time_ = &time;
        fixedStep_ = fixedStep;
    }
    void onInput() override;

  private:
    void record(std::int64_t frame, const InputEvent& event);
    void writeFailed();
    void write(const std::string& text);

    std::FILE* file_ = nullptr;
    bool inMemory_ = false;
    std::string memory_;
    std::string path_;
    std::string error_;
    bool failed_ = false;
    std::size_t lines_ = 0;
    std::size_t skipped_ = 0;
    InputHook hook_;
    const Time* time_ = nullptr;
    float fixedStep_ = 0.f;
};

}  // namespace nr
