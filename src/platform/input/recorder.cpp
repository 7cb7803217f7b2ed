/*
 * Writes input events as script lines, to a file or to a string. The listener added by the
 * constructor passes events to record(), onInput() adds the frame's step, and both go through
 * write(), which picks the target. Until open() or openInMemory() is called, events are dropped.
 * The first write error is kept until the next start, and close() reports it.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>

#include "input_script.h"
#include "platform/core/log.h"

namespace nr {

Recorder::Recorder(Input& input) {
    hook_ =
        input.addListener([this](std::int64_t frame, const InputEvent& e) { record(frame, e); });
}

Recorder::~Recorder() {
    // After this nobody can ask for error(), so a failed close is logged.
    if (file_ && !close()) logError(error_);
}

void Recorder::openInMemory() {
    if (file_) close();
    error_.clear();
    failed_ = false;
    lines_ = skipped_ = 0;
    path_.clear();
    memory_ = "# input recording: FRAME EVENT ARGS\n";
    inMemory_ = true;
}

// Callers check isOpen() first: without a recording in memory, file_ must not be null here.
void Recorder::write(const std::string& text) {
    if (inMemory_) {
        memory_ += text;
        return;
    }
    if (std::fputs(text.c_str(), file_) < 0) writeFailed();
}

bool Recorder::open(const std::string& path) {
    if (file_) close();
    inMemory_ = false;
    memory_.clear();
    error_.clear();
    failed_ = false;
    lines_ = skipped_ = 0;
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error_ = "cannot create the input recording '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (std::fputs("# input recording: FRAME EVENT ARGS\n", file_) < 0) writeFailed();
    return true;
}

void Recorder::writeFailed() {
    // Later failures must not replace the first message and its errno.
    if (failed_) return;
    failed_ = true;
    error_ = "cannot write the input recording '" + path_ + "': " + std::strerror(errno);
}

void Recorder::record(std::int64_t frame, const InputEvent& event) {
    if (!isOpen()) return;
    if (std::holds_alternative<MouseEvent>(event)) return;
    const auto line = InputScript::formatLine(ScriptEvent{frame, event});
    if (!line) {
        // Say so in the file, so a replay that differs can be explained.
        ++skipped_;
        const std::string note = "# frame " + std::to_string(frame) +
                                 ": an event with a name or path the script format cannot hold\n";
        // The '#' makes the note a comment to the parser; it is not counted in lines_.
        write(note);
        return;
    }
    write(*line + "\n");
    ++lines_;
}

void Recorder::onInput() {
    // After the input system has handed this frame's events over: the step
    // line follows them, under the same frame.
    if (!isOpen() || !time_) return;
    const float step = time_->unscaledDeltaTime();
    // Compared exactly, because even a last-bit difference would change the replayed step.
    if (step == fixedStep_) return;
    write(InputScript::formatStep(FrameStep{time_->frameCount(), step}) + "\n");
    ++lines_;
}

bool Recorder::close() {
    // A recording in memory just stops here; its text stays readable until the next start.
    inMemory_ = false;
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0) writeFailed();
    if (std::fclose(file_) != 0) writeFailed();
    file_ = nullptr;
    return !failed_;
}

}  // namespace nr
