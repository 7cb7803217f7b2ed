/*
 * Builds each event as one JSON object and passes it to the listener, the open file or both.
 * Failures are kept in error_ instead of being thrown: open() resets it, later calls record into
 * it, and close() reports the result.
 */
#include "trace.h"

#include <cerrno>
#include <cstring>

#include "safe_file.h"

namespace nr {

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

bool Trace::open(const std::string& path) {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_ = path;
    error_ = safefile::missingParent(path);
    if (!error_.empty()) return false;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) error_ = "cannot open " + path + ": " + std::strerror(errno);
    return file_ != nullptr;
}

// Reads errno, so it must be called right after the failing call.
void Trace::noteFailure(const char* what) {
    // The first failure is the one worth telling.
    if (error_.empty())
        error_ = std::string("cannot ") + what + " " + path_ + ": " + std::strerror(errno);
}

bool Trace::close() {
    // With no file open, the result still tells of an earlier failure, such as a failed open().
    if (!file_) return error_.empty();
    if (std::fflush(file_) != 0 || std::ferror(file_)) noteFailure("write");
    if (std::fclose(file_) != 0) noteFailure("close");
    file_ = nullptr;
    return error_.empty();
}

// A time of 1.23456789 is written as 1.234568. A field named like one of the three leading keys
// replaces its value.
void Trace::event(const char* ev, nlohmann::json fields) {
    if (!file_ && !listener_) return;
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    double t = 0.0;
    std::int64_t frame = 0;
    if (clock_) std::tie(t, frame) = clock_();
    // Real seconds rounded to the microsecond keep lines short and stable.
    line["t"] = static_cast<double>(static_cast<std::int64_t>(t * 1e6 + 0.5)) / 1e6;
    line["frame"] = frame;
    line["ev"] = ev;
    if (fields.is_object())
        for (auto& [k, v] : fields.items()) line[k] = std::move(v);
    if (listener_) listener_(nlohmann::json(line));
    if (file_) {
        // Invalid UTF-8 is replaced, since the default handler would throw.
        const std::string s = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (std::fwrite(s.data(), 1, s.size(), file_) != s.size() || std::fputc('\n', file_) == EOF)
            noteFailure("write");
    }
}

void Trace::flush() {
    if (file_ && std::fflush(file_) != 0) noteFailure("write");
}

}  // namespace nr
