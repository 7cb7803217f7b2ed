// The trace: one JSON object a line, written with --trace FILE.
// Each event carries "t" (real seconds since start), "frame" and "ev".
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace nr {

class Trace {
  public:
    using Clock = std::function<std::pair<double, std::int64_t>()>;  // (real seconds, frame)

    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Opens FILE for writing; false when it cannot, error() saying why. The
    // folder it goes in must exist: none is created.
    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Also hand every event to a listener (tests, the headless runner).
    void setListener(std::function<void(const nlohmann::json&)> l) { listener_ = std::move(l); }
    bool active() const { return file_ || listener_; }

    // Writes {"t":..,"frame":..,"ev":ev, ...fields}.
    void event(const char* ev, nlohmann::json fields = nlohmann::json::object());
    void flush();
    // Flushes and closes the file; false when any write, the flush or the
    // close failed (a full disk), error() saying which. Events after it are
    // only handed to the listener.
    bool close();
    // Why open() or a write failed; empty while all is well.
    const std::string& error() const { return error_; }

  private:
    void noteFailure(const char* what);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    Clock clock_;
    std::function<void(const nlohmann::json&)> listener_;
};

}  // namespace nr
