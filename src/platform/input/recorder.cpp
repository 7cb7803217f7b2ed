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
    if (file_ && !close()) logError(error_);
}

bool Recorder::open(const std::string& path) {
    if (file_) close();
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
    if (failed_) return;
    failed_ = true;
    error_ = "cannot write the input recording '" + path_ + "': " + std::strerror(errno);
}

void Recorder::record(std::int64_t frame, const InputEvent& event) {
    if (!file_) return;
    if (std::holds_alternative<MouseEvent>(event)) return;
    const auto line = InputScript::formatLine(ScriptEvent{frame, event});
    if (!line) {
        // Say so in the file, so a replay that differs can be explained.
        ++skipped_;
        const std::string note = "# frame " + std::to_string(frame) +
                                 ": an event with a name or path the script format cannot hold\n";
        if (std::fputs(note.c_str(), file_) < 0) writeFailed();
        return;
    }
    if (std::fputs(line->c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) writeFailed();
    ++lines_;
}

void Recorder::onInput() {
    // After the input system has handed this frame's events over: the step
    // line follows them, under the same frame.
    if (!file_ || !time_) return;
    const float step = time_->unscaledDeltaTime();
    if (step == fixedStep_) return;
    const std::string line = InputScript::formatStep(FrameStep{time_->frameCount(), step}) + "\n";
    if (std::fputs(line.c_str(), file_) < 0) writeFailed();
    ++lines_;
}

bool Recorder::close() {
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0) writeFailed();
    if (std::fclose(file_) != 0) writeFailed();
    file_ = nullptr;
    return !failed_;
}

}  // namespace nr
