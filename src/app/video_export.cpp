#include "app/video_export.h"

#include <epoxy/gl.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/cli.h"
#include "app/game_session.h"
#include "app/progress_line.h"
#include "app/race_command.h"
#include "app/race_end.h"
#include "app/replay_command.h"
#include "app/window_game.h"
#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/render/renderer.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/video/video_encoder.h"
#include "scenes/race_scene.h"

namespace nitro::app {

namespace {

namespace fs = std::filesystem;

constexpr int kSampleRate = 44100;
// Effects (smoke, skid marks, fades) build up over this much drawing before
// the first picture of a cut.
constexpr double kWarmUpS = 1.0;
// Times closer than this are the same time: steps are at least a millisecond.
constexpr double kSameTimeS = 1e-4;

// A message a report function wrote to a stream, as one line without the
// program's prefix.
std::string said(const std::ostringstream& s) {
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string prefix = "nitrorun: ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    for (std::size_t at; (at = text.find("\nnitrorun: ")) != std::string::npos;)
        text.replace(at, 11, "; ");
    return text;
}

// Seconds as a person writes them: 12.5, 48.25.
std::string secondsText(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    std::string t = buf;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
}

// What a recording's header says the run was, as `replay` reads it. A play
// recording (a race kept from the menu) is run as `replay` runs it, and the
// video is of its last race.
using RaceReplay = RecordedRun;

bool readRaceReplay(const std::string& path, RaceReplay& out, std::string& why) {
    std::ostringstream err;
    const auto header = readRecordingHeader(path, err);
    if (!header) {
        why = said(err);
        return false;
    }
    GlobalOptions quiet;
    quiet.quiet = true;
    return readRecordedRun(*header, path, quiet, out, why);
}

// The frames of a run as the export steps and draws them: the session run,
// its offscreen screen and its mixer (null without sound).
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    nr::Engine& engine() { return session_->engine(); }
    GameScreen* screen() { return screen_.get(); }
    nr::AudioDevice* audio() { return audio_; }
    double now() { return engine().time().realtimeSinceStartup(); }
    // The real step of the frame `ahead` frames from now (0: the next one).
    float stepAhead(int ahead) {
        return session_->frameStep(engine().time().frameCount() + 1 + ahead, fixedStep_);
    }
    // True when the run is over before the next frame (as `replay` stops).
    virtual bool over() = 0;
    void frame() { engine().frame(stepAhead(0)); }

  protected:
    explicit FrameSource(const RaceReplay& recorded)
        : fixedStep_(1.f / float(recorded.g.fps > 0 ? recorded.g.fps : 60)) {}

    float fixedStep_;
    GameSession* session_ = nullptr;
    std::unique_ptr<GameScreen> screen_;
    nr::AudioDevice* audio_ = nullptr;
};

// What a drawn run gets: an offscreen screen of the video's size, the mixer
// with no device when there is sound, and the replay's view with its camera.
bool prepareRun(GameSession& session, const VideoExportOptions& o, bool drawn,
                std::unique_ptr<GameScreen>& screen, nr::AudioDevice*& audio, std::string& why,
                int& code) {
    std::ostringstream err;
    nr::Engine& engine = session.engine();
    if (drawn) {
        ScreenOptions so;
        so.sound = false;
        so.forceOffscreen = true;
        so.width = o.width;
        so.height = o.height;
        screen = GameScreen::open(session, "", so, err, &code);
        if (!screen) {
            why = said(err);
            return false;
        }
        screen->stopDrawing();
        // A replay keeps no progress by design: no notice of it in the picture.
        screen->ui().clearNotices();
        if (o.sound)
            audio = &engine.addSystem<nr::AudioDevice>(
                engine, nr::AudioDeviceOptions{.sampleRate = kSampleRate, .openDevice = false});
    }
    ReplayView& view = startReplayView(engine);
    view.camera = o.camera;
    view.exporting = drawn;
    return true;
}

// One run of the recorded race, as `replay` runs it: the same session, the
// same hand-over, the same end (the results shown and revealed, or the race
// left through a recorded button).
class ReplayRun : public FrameSource {
  public:
    // Null with why set when the game's data or the recording cannot be used.
    static std::unique_ptr<ReplayRun> start(const VideoExportOptions& o, const RaceReplay& recorded,
                                            bool drawn, std::string& why, int& code) {
        std::ostringstream err;
        std::unique_ptr<ReplayRun> run(new ReplayRun(recorded));
        auto content = loadContentOrReport(o.gameDataDir, o.programPath, err);
        if (!content) {
            why = said(err);
            code = 2;
            return nullptr;
        }
        const RaceOptions& r = recorded.race;
        if (r.level > int(content->levels.size())) {
            why = o.replayPath + ": level " + std::to_string(r.level) +
                  " is not in this game's career";
            code = 2;
            return nullptr;
        }
        if (r.car && *r.car >= int(content->cars.cars.size())) {
            why = o.replayPath + ": car " + std::to_string(*r.car) + " is not in this game";
            code = 2;
            return nullptr;
        }
        SessionSetup setup;
        if (!loadSessionScript(setup, o.replayPath, "", err)) {
            why = said(err);
            code = 2;
            return nullptr;
        }
        run->ownedSession_ = GameSession::create(recorded.g, content, std::move(setup), err, &code);
        run->session_ = run->ownedSession_.get();
        if (!run->session_) {
            why = said(err);
            return nullptr;
        }
        nr::Engine& engine = run->session_->engine();
        if (!prepareRun(*run->session_, o, drawn, run->screen_, run->audio_, why, code))
            return nullptr;

        // The hand-over the menu would make, then the race scene.
        nr::SaveStore& prefs = run->session_->prefs();
        prefs.setInt(keys::CurrentLevelNumber, r.level - 1);
        if (r.car) prefs.setInt(keys::CurrentVehicle, *r.car);
        scenes::registerRaceScene(engine, content);
        if (!engine.hasScene(1))
            engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
        engine.loadSceneNow(scenes::kRaceSceneIndex);
        return run;
    }

    // The screen goes before the session it draws.
    ~ReplayRun() override { screen_.reset(); }

    // Where `race` would end it.
    bool over() override {
        nr::Engine& e = engine();
        if (e.quitRequested()) return true;
        if (now() >= recorded_.race.maxSeconds - 1e-9) return true;
        return end_.step(e) == RaceEndWatch::Step::Over;
    }

    int finish() { return session_->finish(0, sink_); }

  private:
    explicit ReplayRun(const RaceReplay& recorded)
        : FrameSource(recorded),
          recorded_(recorded),
          end_(recorded.race.autopilot, recorded.race.then) {}

    RaceReplay recorded_;
    std::unique_ptr<GameSession> ownedSession_;
    RaceEndWatch end_;
    std::ostringstream sink_;
};

// One run of a play recording: `replay` runs the session (its set-up,
// scripted inputs and end rule) and hands this its frames. body runs them,
// from the boot screen on; the race's start is the last load of the race
// scene before the run ends.
class PlayRun : public FrameSource, public SessionDriver {
  public:
    PlayRun(const VideoExportOptions& o, const RaceReplay& recorded, bool drawn,
            std::function<void(PlayRun&)> body)
        : FrameSource(recorded),
          o_(o),
          drawn_(drawn),
          limitS_(recorded.playMaxSeconds * (recorded.races + 1)),
          body_(std::move(body)) {}

    bool attach(GameSession& session, std::ostream& err) override {
        session_ = &session;
        std::string why;
        int code = 1;
        if (prepareRun(session, o_, drawn_, screen_, audio_, why, code)) return true;
        err << "nitrorun: " << why << "\n";
        return false;
    }

    RunEnd drive(GameSession& session, const std::function<bool()>& done,
                 std::ostream& /*err*/) override {
        session_ = &session;
        done_ = &done;
        started = true;
        RunEnd end;
        end.started = true;
        body_(*this);
        // The screen goes before the session it draws.
        screen_.reset();
        audio_ = nullptr;
        done_ = nullptr;
        return end;
    }

    // As the headless loop stops a play run; notes each load of the race scene.
    bool over() override {
        nr::Engine& e = engine();
        if (e.sceneLoadCount() != sceneLoads_) {
            sceneLoads_ = e.sceneLoadCount();
            if (e.activeSceneIndex() == scenes::kRaceSceneIndex) raceStartS = now();
        }
        if (e.quitRequested()) return true;
        if (*done_ && (*done_)()) return true;
        return now() >= limitS_ - 1e-9;
    }

    bool started = false;
    double raceStartS = -1.0;  // the last race's start on the run's clock; -1: none yet

  private:
    const VideoExportOptions& o_;
    bool drawn_;
    double limitS_;
    std::function<void(PlayRun&)> body_;
    const std::function<bool()>* done_ = nullptr;
    int sceneLoads_ = -1;
};

// Runs a play recording through `replay` with run as its driver. False with
// why and code set when the run never reached its frames.
bool runPlayRecording(const VideoExportOptions& o, const RaceReplay& recorded, PlayRun& run,
                      std::string& why, int& code) {
    GlobalOptions g = recorded.g;
    g.driver = &run;
    g.headless = true;
    g.quiet = true;
    ReplayOptions ro;
    ro.path = o.replayPath;
    ro.gameDataDir = o.gameDataDir;
    std::ostringstream out, err;
    const int ran = runReplay(g, ro, o.programPath, out, err);
    if (run.started) return true;
    why = said(err);
    if (why.empty()) why = o.replayPath + ": the recording could not be run";
    code = ran != 0 ? ran : 1;
    return false;
}

// A free name for the finished file in videos/: NAME.mp4, NAME-2.mp4, ...
std::string freeVideoName(const fs::path& folder, const std::string& stem) {
    for (int n = 1;; ++n) {
        const fs::path p = folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".mp4");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) return p.string();
    }
}

// The temporary file beside the final one: made by the encoder (O_EXCL), so
// a name already taken (a run killed before it could clean up) is skipped.
std::string temporaryName(const fs::path& final, int attempt) {
    return (final.parent_path() / ("." + final.filename().string() + ".part-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(attempt)))
        .string();
}

// Pictures read back one picture late: the read of the frame just drawn is
// queued into a pixel buffer, and the one before is taken, so the rasteriser
// finishes a picture while the next frame is worked out instead of holding
// the loop up. Rows come bottom first, as OpenGL keeps them (the encoder turns
// them over). Needs the window's context current, as it is after a frame.
class Readback {
  public:
    Readback(int width, int height)
        : width_(width), height_(height), bytes_(std::size_t(width) * height * 4) {
        glGenBuffers(2, pbo_);
        for (GLuint b : pbo_) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
            glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes_), nullptr, GL_STREAM_READ);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    ~Readback() { glDeleteBuffers(2, pbo_); }
    Readback(const Readback&) = delete;
    Readback& operator=(const Readback&) = delete;

    // Queues the frame just drawn, to be shown `copies` times.
    void queue(int copies) {
        GLint readFbo = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
        if (readFbo == 0) glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const int slot = (next_++) % 2;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_[slot]);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        copies_[slot] = copies;
    }

    // The newest queued picture is shown n more times; false when none is queued.
    bool moreCopies(int n) {
        if (next_ == taken_) return false;
        copies_[(next_ - 1) % 2] += n;
        return true;
    }

    // The oldest queued picture not yet taken, leaving the newest queued
    // (all of them with `all`): its copies, or 0 when there is none.
    int take(std::vector<std::uint8_t>& into, bool all) {
        const int queued = next_ - taken_;
        if (queued <= (all ? 0 : 1)) return 0;
        const int slot = (taken_++) % 2;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_[slot]);
        const void* p =
            glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes_), GL_MAP_READ_BIT);
        if (p) {
            into.resize(bytes_);
            std::memcpy(into.data(), p, bytes_);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return p ? copies_[slot] : -1;
    }

  private:
    int width_, height_;
    std::size_t bytes_;
    GLuint pbo_[2] = {0, 0};
    int copies_[2] = {0, 0};
    int next_ = 0, taken_ = 0;
};

// The file named, or a free name in the data folder's videos/ (made when
// missing); empty with why set when there is none.
fs::path outputFile(const VideoExportOptions& o, std::string& why) {
    if (!o.outputPath.empty()) return o.outputPath;
    if (o.dataDir.empty()) {
        why = "no data folder to keep the video in";
        return {};
    }
    const fs::path folder = fs::path(o.dataDir) / "videos";
    if (nr::safefile::isSymlink(folder.string())) {
        why = folder.string() + " is a symbolic link; not following it";
        return {};
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        why = "cannot make " + folder.string() + ": " + ec.message();
        return {};
    }
    return freeVideoName(folder, fs::path(o.replayPath).stem().string());
}

// The export as a child program: its own process, offscreen drawing and
// event queue, so a window's loop keeps its own. Progress comes back as
// "video: progress DONE TOTAL" lines; a cancel is a SIGTERM, which the child
// takes as Ctrl-C (its temporary file removed).
VideoExportResult exportInChild(const VideoExportOptions& o,
                                const std::function<bool(double, double)>& progress) {
    VideoExportResult result;
    std::string why;
    const fs::path final = outputFile(o, why);
    if (final.empty()) {
        result.code = 2;
        result.message = why;
        return result;
    }
    std::error_code ec;
    std::string exe = o.childProgram;
    if (exe.empty()) exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (exe.empty()) exe = o.programPath;
    std::vector<std::string> args = {exe, "--quiet", "--size",
                                     std::to_string(o.width) + "x" + std::to_string(o.height)};
    if (!o.dataDir.empty()) args.insert(args.end(), {"--data-dir", o.dataDir});
    args.insert(args.end(),
                {"replay", o.replayPath, "--video", final.string(), "--fps", std::to_string(o.fps),
                 "--camera", replayCameraName(o.camera), "--progress-lines"});
    if (!o.gameDataDir.empty()) args.insert(args.end(), {"--game-data", o.gameDataDir});
    auto seconds = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    if (o.fromS) args.insert(args.end(), {"--from", seconds(*o.fromS)});
    if (o.toS) args.insert(args.end(), {"--to", seconds(*o.toS)});
    if (!o.sound) args.push_back("--no-sound");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.message = std::string("cannot start the export: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.message = std::string("cannot start the export: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.message = "cannot start " + exe + ": " + std::strerror(rc);
        return result;
    }
    std::string outText, errText, closing;
    bool killed = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            (k == 0 ? outText : errText).append(buf, std::size_t(n));
        }
        for (std::size_t nl; (nl = outText.find('\n')) != std::string::npos;) {
            const std::string lineText = outText.substr(0, nl);
            outText.erase(0, nl + 1);
            if (lineText.rfind("video: result\t", 0) == 0) closing = lineText;
            double done = 0, total = 0;
            if (std::sscanf(lineText.c_str(), "video: progress %lf %lf", &done, &total) == 2 &&
                !killed && progress && !progress(done, total)) {
                ::kill(pid, SIGTERM);
                killed = true;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (killed) {
        result.cancelled = true;
        result.code = 1;
        result.message = "cancelled; nothing written";
        return result;
    }
    // The child's last message is the reason; its warnings are notes.
    std::istringstream lines(errText);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("nitrorun: ", 0) == 0) result.message = l.substr(10);
        const std::size_t at = l.find("video: no sound track");
        if (at != std::string::npos) result.notes.push_back(l.substr(at + 7));
    }
    if (result.code != 0) {
        if (result.message.empty())
            result.message = "the export stopped (exit " + std::to_string(result.code) + ")";
        return result;
    }
    // What was written, from the child's closing line.
    std::istringstream fields(closing.empty() ? std::string() : closing.substr(14));
    std::string pictures, length, race;
    std::getline(fields, pictures, '\t');
    std::getline(fields, length, '\t');
    std::getline(fields, race, '\t');
    std::getline(fields, result.videoCodec, '\t');
    std::getline(fields, result.audioCodec);
    result.pictures = std::atoi(pictures.c_str());
    result.seconds = std::atof(length.c_str());
    result.raceSeconds = std::atof(race.c_str());
    result.message.clear();
    result.path = final.string();
    return result;
}

bool sizeOk(int w, int h) {
    return w >= 320 && h >= 240 && w <= 3840 && h <= 2160 && w % 2 == 0 && h % 2 == 0;
}

}  // namespace

std::string videoOptionsProblem(const VideoExportOptions& o) {
    if (!sizeOk(o.width, o.height))
        return "a video size must be even, from 320x240 to 3840x2160, not " +
               std::to_string(o.width) + "x" + std::to_string(o.height);
    if (o.fps != 30 && o.fps != 60)
        return "a video runs at 30 or 60 pictures a second, not " + std::to_string(o.fps);
    if (o.fromS && (!std::isfinite(*o.fromS) || *o.fromS < 0))
        return "--from must be a time in seconds from 0 on";
    if (o.toS && (!std::isfinite(*o.toS) || *o.toS <= 0))
        return "--to must be a time in seconds after 0";
    if (o.fromS && o.toS && *o.toS <= *o.fromS)
        return "--to (" + secondsText(*o.toS) + " s) must come after --from (" +
               secondsText(*o.fromS) + " s)";
    if (!o.outputPath.empty()) {
        const fs::path out(o.outputPath);
        std::error_code ec;
        if (o.outputPath.back() == '/' || fs::is_directory(out, ec))
            return "cannot write the video " + o.outputPath + ": it is a folder";
        if (const std::string missing = nr::safefile::missingParent(o.outputPath); !missing.empty())
            return "cannot write the video " + o.outputPath + ": " + missing;
    }
    return {};
}

namespace {

// The pictures and sound of a cut, from a run at its start, encoded to a
// temporary file renamed to final when complete. False with result's code
// and message set when not written.
struct Cut {
    double from = 0.0;      // the first picture's time, on the run's clock
    double warmFrom = 0.0;  // drawing starts here (effects build up)
    int pictures = 1;
    double seconds = 0.0;  // the video's length
    double end = 0.0;      // where the undrawn run ended, on the run's clock
};

bool encodeRun(FrameSource& run, const VideoExportOptions& o, const Cut& cut, const fs::path& final,
               VideoExportResult& result, const std::function<bool(double, double)>& progress) {
    auto refuse = [&](int code, std::string why) {
        result.code = code;
        result.message = std::move(why);
        return false;
    };
    std::string why;
    const double from = cut.from;
    const int pictures = cut.pictures;
    const double seconds = cut.seconds;
    nr::video::EncoderSettings es;
    es.width = o.width;
    es.height = o.height;
    es.fps = o.fps;
    es.sampleRate = run.audio() ? kSampleRate : 0;
    std::unique_ptr<nr::video::VideoEncoder> encoder;
    std::string temp;
    for (int attempt = 1; attempt <= 20 && !encoder; ++attempt) {
        temp = temporaryName(final, attempt);
        encoder = nr::video::VideoEncoder::create(temp, es, &why);
        std::error_code ec;
        if (!encoder && !fs::exists(fs::symlink_status(temp, ec))) break;  // not a taken name
    }
    if (!encoder) return refuse(2, "cannot write the video " + final.string() + ": " + why);
    struct RemoveUnlessKept {
        std::string path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep) ::unlink(path.c_str());
        }
    } tempFile{temp};
    result.videoCodec = encoder->videoCodec();
    result.audioCodec = encoder->audioCodec();
    if (o.sound && encoder->audioCodec().empty())
        result.notes.push_back("no sound track: " + encoder->audioProblem());

    // Pictures: number j is at from + j/fps and shows the last frame at or
    // before it. Sound: the samples from `from` to the video's end.
    const std::int64_t firstSample = std::llround(from * kSampleRate);
    const std::int64_t lastSample = firstSample + std::llround(seconds * kSampleRate);
    std::int64_t mixedTo = 0, fedTo = firstSample;
    std::vector<float> mix;
    int j = 0;
    double t = 0.0;  // the replay's time after the frames run so far
    auto pictureTime = [&](int k) { return from + double(k) / o.fps; };
    bool drawing = false;
    bool ok = true;
    GameScreen& screen = *run.screen();
    Readback readback(o.width, o.height);
    int given = 0;  // pictures handed to the encoder
    // The pictures read back so far, to the encoder in order.
    auto handOver = [&](bool all) {
        while (true) {
            std::vector<std::uint8_t> shot = encoder->pictureBuffer();
            const int copies = readback.take(shot, all);
            if (copies == 0) return true;
            if (copies < 0) {
                result.message = "cannot read the pictures back from the drawing";
                return false;
            }
            for (int c = 0; c < copies; ++c) {
                const bool again = c + 1 < copies;
                if (!(again ? encoder->addPicture(shot.data(), true)
                            : encoder->addPicture(std::move(shot), true)))
                    return false;
                ++given;
                if (progress && !progress(double(given) / o.fps, seconds)) {
                    result.cancelled = true;
                    return false;
                }
            }
        }
    };
    while (ok && (j < pictures || fedTo < lastSample) && !run.over()) {
        const double after = t + run.stepAhead(0);
        const double next = after + run.stepAhead(1);
        const bool take = j < pictures && pictureTime(j) + kSameTimeS < next;
        const bool warm = j == 0 && after >= cut.warmFrom;
        if (take || warm) {
            if (!drawing) screen.startDrawing();
            drawing = true;
            // From the first drawn frame on, smoke keeps the race's pace
            // across the frames between pictures.
            // Each picture draws its own shadow map (the same pictures from
            // the same replay, whichever frames were drawn before).
            if (nr::Renderer* r = run.engine().system<nr::Renderer>()) {
                r->catchUpParticles = true;
                r->exactShadows = true;
            }
        } else if (drawing) {
            screen.stopDrawing();
            drawing = false;
        }
        run.frame();
        t = after;
        if (run.audio()) {
            const std::int64_t upTo = std::llround(t * kSampleRate);
            const int n = int(upTo - mixedTo);
            if (n > 0) {
                mix.resize(std::size_t(2 * n));
                run.audio()->mixer().mix(mix.data(), n);
                const std::int64_t a = std::max(mixedTo, fedTo), b = std::min(upTo, lastSample);
                if (b > a)
                    ok = encoder->addSound(mix.data() + 2 * (a - mixedTo), std::size_t(b - a));
                fedTo = std::max(fedTo, b);
                mixedTo = upTo;
            }
        } else {
            fedTo = lastSample;
        }
        if (take) {
            int copies = 0;
            for (int k = j; k < pictures && pictureTime(k) + kSameTimeS < next; ++k) ++copies;
            j += copies;
            readback.queue(copies);
            ok = handOver(false);
            if (!ok && result.cancelled) return refuse(1, "cancelled; nothing written");
        }
        if (drawing) screen.afterFrame();
    }
    // A replay that ended a moment early: its last picture and silence fill the rest.
    if (ok && j < pictures) {
        // Drawing never changes the race, so this says something is wrong.
        nr::logWarn("video: the drawn replay ended at " + secondsText(t) + " s, before its " +
                    "measured end " + secondsText(cut.end) + " s");
        if (!readback.moreCopies(pictures - j)) {
            const std::vector<std::uint8_t> black(std::size_t(o.width) * o.height * 4, 0);
            for (; ok && j < pictures; ++j) ok = encoder->addPicture(black.data(), true);
        }
        j = pictures;
    }
    if (ok) ok = handOver(true);
    if (!ok && result.cancelled) return refuse(1, "cancelled; nothing written");
    if (ok && run.audio() && fedTo < lastSample) {
        const std::vector<float> silence(std::size_t(2 * (lastSample - fedTo)), 0.f);
        ok = encoder->addSound(silence.data(), std::size_t(lastSample - fedTo));
    }
    if (ok) ok = encoder->finish();
    if (!ok) return refuse(1, result.message.empty() ? encoder->problem() : result.message);
    encoder.reset();
    std::error_code ec;
    fs::rename(temp, final, ec);
    if (ec)
        return refuse(1,
                      "cannot put the video in place as " + final.string() + ": " + ec.message());
    tempFile.keep = true;
    result.code = 0;
    result.path = final.string();
    result.pictures = pictures;
    result.seconds = seconds;
    return true;
}

}  // namespace

namespace {

// The last race of a play recording: the session runs undrawn up to the
// race's start, and the video's clock (--from, --to, its length) starts there.
VideoExportResult exportPlayVideo(const VideoExportOptions& o, const RaceReplay& recorded,
                                  const std::function<bool(double, double)>& progress) {
    VideoExportResult result;
    auto refuse = [&](int code, std::string why) {
        result.code = code;
        result.message = std::move(why);
        return result;
    };
    std::string why;
    int code = 2;

    // ---- where the race starts and ends, from a run with nothing drawn ----
    double start = -1.0, end = 0.0;
    {
        PlayRun measure(o, recorded, false, [&](PlayRun& run) {
            while (!run.over()) run.frame();
            start = run.raceStartS;
            end = run.now();
        });
        if (!runPlayRecording(o, recorded, measure, why, code)) return refuse(code, why);
    }
    if (start < 0.0) return refuse(2, o.replayPath + ": the recorded session never reaches a race");
    const double length = end - start;
    result.raceSeconds = length;
    const double from = o.fromS.value_or(0.0);
    const double to = o.toS.value_or(length);
    if (from >= length)
        return refuse(2, "--from " + secondsText(from) + " s is past the end of the replay (" +
                             secondsText(length) + " s)");
    if (to > length + kSameTimeS)
        return refuse(2, "--to " + secondsText(to) + " s is past the end of the replay (" +
                             secondsText(length) + " s)");
    const int pictures = std::max(1, int(std::lround((to - from) * o.fps)));
    const double seconds = double(pictures) / o.fps;

    const fs::path final = outputFile(o, why);
    if (final.empty()) return refuse(2, why);

    // ---- the drawn run: nothing drawn or heard before the race ----
    Cut cut;
    cut.from = start + from;
    cut.warmFrom = std::max(start, cut.from - kWarmUpS);
    cut.pictures = pictures;
    cut.seconds = seconds;
    cut.end = end;
    bool ran = false;
    PlayRun drawn(o, recorded, true, [&](PlayRun& run) {
        ran = true;
        if (ReplayView* view = replayView(run.engine())) view->length = end;
        encodeRun(run, o, cut, final, result, progress);
    });
    if (!runPlayRecording(o, recorded, drawn, why, code)) return refuse(code == 0 ? 1 : code, why);
    if (!ran) return refuse(1, "the recorded session could not be drawn");
    return result;
}

}  // namespace

VideoExportResult exportReplayVideo(const VideoExportOptions& o,
                                    const std::function<bool(double, double)>& progress) {
    VideoExportResult result;
    auto refuse = [&](int code, std::string why) {
        result.code = code;
        result.message = std::move(why);
        return result;
    };
    if (std::string why = videoOptionsProblem(o); !why.empty()) return refuse(2, why);
    if (o.separateProcess) return exportInChild(o, progress);
    std::string why;
    if (!nr::video::videoEncoderAvailable(&why)) return refuse(2, why);
    RaceReplay recorded;
    if (!readRaceReplay(o.replayPath, recorded, why)) return refuse(2, why);

    if (recorded.play) return exportPlayVideo(o, recorded, progress);

    // ---- the replay's length, from a run with nothing drawn ----
    double length = 0.0;
    {
        int code = 2;
        auto run = ReplayRun::start(o, recorded, false, why, code);
        if (!run) return refuse(code, why);
        while (!run->over()) run->frame();
        length = run->now();
        run->finish();
    }
    result.raceSeconds = length;
    const double from = o.fromS.value_or(0.0);
    const double to = o.toS.value_or(length);
    if (from >= length)
        return refuse(2, "--from " + secondsText(from) + " s is past the end of the replay (" +
                             secondsText(length) + " s)");
    if (to > length + kSameTimeS)
        return refuse(2, "--to " + secondsText(to) + " s is past the end of the replay (" +
                             secondsText(length) + " s)");
    const int pictures = std::max(1, int(std::lround((to - from) * o.fps)));
    const double seconds = double(pictures) / o.fps;

    // ---- where it goes ----
    const fs::path final = outputFile(o, why);
    if (final.empty()) return refuse(2, why);

    // ---- the drawn run ----
    int code = 2;
    auto run = ReplayRun::start(o, recorded, true, why, code);
    if (!run) return refuse(code == 0 ? 1 : code, why);
    if (ReplayView* view = replayView(run->engine())) view->length = length;

    Cut cut;
    cut.from = from;
    cut.warmFrom = from - kWarmUpS;
    cut.pictures = pictures;
    cut.seconds = seconds;
    cut.end = length;
    if (encodeRun(*run, o, cut, final, result, progress)) run->finish();
    return result;
}

}  // namespace nitro::app

// ---- the command line ----------------------------------------------------------

namespace nitro::app {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
    interrupted = 1;
}

// Ctrl-C and a polite kill stop the export (its file removed) instead of the
// program; the old handlers come back after it.
class InterruptGuard {
  public:
    InterruptGuard() {
        interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

std::string clock(double seconds) {
    const int s = int(std::lround(std::max(0.0, seconds)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
    return buf;
}

std::string fixed1(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

void addVideoOptions(CLI::App& replay, ReplayOptions& o) {
    CLI::Option* video =
        replay
            .add_option("--video", o.videoPath,
                        "Make the replay into an MP4 video (H.264 and AAC where the encoders "
                        "exist) instead; the picture size is --size")
            ->type_name("FILE");
    replay
        .add_option("--fps", o.videoFps, "Pictures a second of the --video: 30 or 60 (default 30)")
        ->type_name("30|60")
        ->check(CLI::IsMember({30, 60}))
        ->needs(video);
    replay
        .add_option("--camera", o.camera,
                    "The --video's camera: chase, cinematic, top or orbit (default chase)")
        ->type_name("NAME")
        ->check(CLI::IsMember({"chase", "cinematic", "top", "orbit"}))
        ->needs(video);
    replay.add_option("--from", o.fromS, "Start the --video at this race time, in seconds")
        ->type_name("SECONDS")
        ->needs(video);
    replay.add_option("--to", o.toS, "End the --video at this race time, in seconds")
        ->type_name("SECONDS")
        ->needs(video);
    replay.add_flag("--no-sound", o.noSound, "The --video without a sound track")->needs(video);
    // The window's export runs this program as a child and reads these.
    replay
        .add_flag("--progress-lines", o.progressLines,
                  "Progress of the --video as a 'video: progress DONE TOTAL' line a picture, "
                  "for a program that runs this one")
        ->needs(video);
}

int runReplayVideo(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath,
                   std::ostream& out, std::ostream& err) {
    VideoExportOptions v;
    v.replayPath = o.path;
    v.outputPath = o.videoPath;
    v.gameDataDir = o.gameDataDir;
    v.programPath = programPath;
    v.width = g.width;
    v.height = g.height;
    v.fps = o.videoFps;
    v.camera = parseReplayCamera(o.camera).value_or(ReplayCamera::Chase);
    v.fromS = o.fromS;
    v.toS = o.toS;
    v.sound = !o.noSound;
    if (!o.outcomePath.empty() || !o.expectPath.empty()) {
        err << "nitrorun: --video makes a file of the replay; --outcome and --expect are for a "
               "plain replay\n";
        return 2;
    }
    if (const std::string why = videoOptionsProblem(v); !why.empty()) {
        err << "nitrorun: " << why << "\n";
        return 2;
    }

    ProgressLine line(out, g.terminal, !g.quiet);
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    int lastTenth = -1;
    InterruptGuard guard;
    auto progress = [&](double done, double total) {
        if (interrupted) return false;
        if (o.progressLines) {  // for a parent process (the window's export)
            out << "video: progress " << done << " " << total << "\n" << std::flush;
            return true;
        }
        const double share = total > 0 ? done / total : 1.0;
        if (line.inPlace()) {
            constexpr int kBar = 24;
            const int filled = int(share * kBar);
            const double spent = std::chrono::duration<double>(Clock::now() - began).count();
            const std::string left =
                share > 0.02 ? clock(spent / share - spent) + " left" : "time left unknown";
            line.update("video: [" + std::string(std::size_t(filled), '#') +
                        std::string(std::size_t(kBar - filled), '-') + "] " +
                        std::to_string(int(share * 100)) + "%  " + fixed1(done) + "/" +
                        fixed1(total) + " s  " + left);
        } else {
            const int tenth = int(share * 10);
            if (tenth != lastTenth) {
                lastTenth = tenth;
                line.update("video: " + std::to_string(tenth * 10) + "% (" + fixed1(done) + " of " +
                            fixed1(total) + " s)");
            }
        }
        return true;
    };
    const VideoExportResult r = exportReplayVideo(v, progress);
    line.end();
    for (const std::string& note : r.notes) nr::logWarn("video: " + note);
    if (r.code != 0) {
        err << "nitrorun: " << (interrupted ? "interrupted; nothing written" : r.message) << "\n";
        return r.code;
    }
    if (o.progressLines)
        out << "video: result\t" << r.pictures << "\t" << r.seconds << "\t" << r.raceSeconds << "\t"
            << r.videoCodec << "\t" << r.audioCodec << "\n";
    const double spent = std::chrono::duration<double>(Clock::now() - began).count();
    line.line("video: wrote " + r.path + " (" + fixed1(r.seconds) + " s, " +
              std::to_string(r.pictures) + (r.pictures == 1 ? " picture " : " pictures ") +
              std::to_string(v.width) + "x" + std::to_string(v.height) + " at " +
              std::to_string(v.fps) + " fps, " + r.videoCodec +
              (r.audioCodec.empty() ? ", no sound" : " and " + r.audioCodec) + ") in " +
              fixed1(spent) + " s");
    return 0;
}

}  // namespace nitro::app
