// The progress of long work on the console: on a terminal one line rewritten
// in place, elsewhere (a pipe, a log file) plain lines, so logs stay readable.
// Lasting lines (results) go through line() so they never mix with it.
#pragma once

#include <ostream>
#include <string>

namespace nitro::app {

class ProgressLine {
  public:
    // `inPlace`: the output is a terminal; `shown`: false drops progress (--quiet).
    ProgressLine(std::ostream& out, bool inPlace, bool shown = true)
        : out_(out), inPlace_(inPlace), shown_(shown) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { end(); }

    bool inPlace() const { return inPlace_; }

    void update(const std::string& text) {
        if (!shown_) return;
        if (inPlace_) {
            out_ << "\r" << text << "\x1b[K";
            open_ = true;
        } else {
            out_ << text << "\n";
        }
        out_.flush();
    }

    // A line that stays: it takes the progress line's place.
    void line(const std::string& text) {
        if (open_) out_ << "\r\x1b[K";
        open_ = false;
        out_ << text << "\n";
        out_.flush();
    }

    // Leaves the last progress on screen and moves below it.
    void end() {
        if (!open_) return;
        out_ << "\n";
        out_.flush();
        open_ = false;
    }

  private:
    std::ostream& out_;
    bool inPlace_;
    bool shown_;
    bool open_ = false;
};

}  // namespace nitro::app
