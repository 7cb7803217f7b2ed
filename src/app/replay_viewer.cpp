#include "app/replay_viewer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "app/game_session.h"
#include "app/video_export.h"
#include "app/window_game.h"
#include "base/replay_view.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/render/renderer.h"
#include "platform/save/save_store.h"
#include "platform/ui/text.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "race/racer.h"
#include "scenes/level_track.h"
#include "scenes/replay_cameras.h"
#include "scenes/replay_viewer.h"

namespace nitro::app {

namespace {

// A frame's real step is capped so that a stall does not become a leap.
constexpr double kMaxRealStep = 0.1;
// The most replay frames one window frame runs at speed (4x at a slow
// window): past that the replay falls behind rather than stalling the window.
constexpr int kMostFramesPerShow = 32;
// A skip's frames run undrawn, this many per window frame, so the window
// stays alive (and says SEEKING) during a long one.
constexpr int kSeekFramesPerShow = 240;

// Output nobody reads: the runs after the first repeat what it printed.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
};

// What the viewer knows of the recording before any run: where it ends.
struct Recording {
    float fixedStep = 1.f / 60.f;
    std::int64_t lastFrame = 0;
    double lengthS = 0.0;
    std::string title;
};

bool readRecording(const std::string& path, Recording& r, std::ostream& err) {
    auto header = readRecordingHeader(path, err);
    if (!header) return false;
    RecordedRun run;
    std::string why;
    if (!readRecordedRun(*header, path, GlobalOptions(), run, why)) {
        err << "nitrorun: " << why << "\n";
        return false;
    }
    r.fixedStep = 1.f / float(run.g.fps);
    auto script = loadScriptOrReport(path, err);
    if (!script) return false;
    std::map<std::int64_t, float> steps;
    for (const nr::ScriptEvent& e : script->events) r.lastFrame = std::max(r.lastFrame, e.frame);
    for (const nr::FrameStep& s : script->steps) {
        r.lastFrame = std::max(r.lastFrame, s.frame);
        steps[s.frame] = s.seconds;
    }
    // The time a replay reaches at its last frame, summed as the engine sums it.
    double t = 0.0;
    for (std::int64_t f = 1; f <= r.lastFrame; ++f) {
        const auto it = steps.find(f);
        t += double(it == steps.end() ? r.fixedStep : it->second);
    }
    r.lengthS = t;
    if (!run.play) r.title = "LEVEL " + std::to_string(run.race.level);
    return true;
}

double realClock(std::chrono::steady_clock::time_point& last) {
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxRealStep);
    last = now;
    return dt;
}

// A video being made of the recording watched: a child program does the
// work (its own offscreen drawing), this thread waits on its progress, and
// the viewer goes on meanwhile, saying how far it is.
class VideoJob {
  public:
    VideoJob(VideoExportOptions o) {
        thread_ = std::thread([this, o = std::move(o)] {
            result_ = exportReplayVideo(o, [this](double done, double total) {
                done_ = done;
                total_ = total;
                return !stop_.load();
            });
            finished_ = true;
        });
    }
    ~VideoJob() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    VideoJob(const VideoJob&) = delete;
    VideoJob& operator=(const VideoJob&) = delete;

    bool finished() const { return finished_.load(); }
    // 0..1, as far as the child has told.
    double share() const {
        const double total = total_.load();
        return total > 0.0 ? std::clamp(done_.load() / total, 0.0, 1.0) : 0.0;
    }
    // Once finished.
    const VideoExportResult& result() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

  private:
    std::atomic<double> done_{0.0}, total_{0.0};
    std::atomic<bool> stop_{false}, finished_{false};
    VideoExportResult result_;
    std::thread thread_;
};

// Drives each run of the replay for the viewer.
class ViewerDriver : public SessionDriver {
  public:
    ViewerDriver(GameSession& shell, GameScreen& screen, const WatchOptions& o,
                 const Recording& rec)
        : shell_(shell),
          screen_(screen),
          o_(o),
          rec_(rec),
          link_(scenes::replayViewerLink(shell.engine())) {}

    bool attach(GameSession& session, std::ostream& err) override {
        nr::Engine& race = session.engine();
        auto& renderer = race.addSystem<nr::Renderer>(race, screen_.window());
        if (!renderer.ready()) {
            err << "nitrorun: cannot draw the replay: " << renderer.error() << "\n";
            return false;
        }
        ReplayView& view = startReplayView(race);
        view.camera = link_.camera;
        view.followCar = link_.followCar;
        view.length = rec_.lengthS;
        attachSound(race);
        return true;
    }

    RunEnd drive(GameSession& session, const std::function<bool()>& done,
                 std::ostream& err) override;

    // Set by a run that ended for a skip back or a restart: where the next
    // run goes to before it is drawn.
    std::optional<double> restartAt;
    bool started = false;               // a run reached its frames
    bool closed = false;                // the window was closed
    bool left = false;                  // the player left
    std::optional<double> firstTarget;  // the next run's seek target

  private:
    // The replay's sound: a mixer of its own (the race's players, clips and
    // engines, as a window race has them), heard through the window's
    // device. Without a device in the window the replay stays unheard.
    void attachSound(nr::Engine& race) {
        replaySound_ = nullptr;
        windowSound_ = shell_.engine().system<nr::AudioDevice>();
        if (!windowSound_) return;
        nr::AudioDeviceOptions o;
        o.sampleRate = windowSound_->mixer().sampleRate();
        o.openDevice = false;
        replaySound_ = &race.addSystem<nr::AudioDevice>(race, o);
        // Unheard until the run is driven: the window's mixer never reads it before.
        windowSound_->mixer().setInputGain(0.f);
        windowSound_->hearAlso(&replaySound_->mixer());
        heard_ = false;
    }
    void detachSound() {
        if (windowSound_) {
            windowSound_->mixer().setInputGain(0.f);
            windowSound_->hearAlso(nullptr);
        }
        replaySound_ = nullptr;
    }
    // Before this window frame's replay frames: heard only while playing
    // (not paused, not at the end, not skipping); at any speed but 1x only
    // the music. Sound that comes back after a silence starts afresh from
    // where the race is, so what was run unheard is never heard.
    void followSound(bool seeking, bool atEnd) {
        if (!replaySound_) return;
        const bool heard = !seeking && !link_.paused && !atEnd;
        replaySound_->setEffectsMuted(seeking || link_.speed() != 1.0);
        if (heard && !heard_) {
            replaySound_->mixer().cut();
            cutPending_ = true;  // heard once a replay frame has told the mixer anew
        }
        heard_ = heard;
        windowSound_->mixer().setInputGain(heard && !cutPending_ ? 1.f : 0.f);
    }
    void framesRan() {
        if (!replaySound_ || !cutPending_) return;
        cutPending_ = false;
        if (heard_) windowSound_->mixer().setInputGain(1.f);
    }

    float stepOf(GameSession& s) const {
        return s.frameStep(s.engine().time().frameCount() + 1, rec_.fixedStep);
    }
    // One frame of the replay, as the headless loop runs it.
    void frame(GameSession& s, const std::function<bool()>& done) {
        if (done) done();
        s.engine().frame(stepOf(s));
    }
    bool atEnd(nr::Engine& race) const {
        return race.quitRequested() || race.time().frameCount() >= rec_.lastFrame;
    }
    void show(GameSession& session, nr::Renderer* renderer, double dt, bool drew);
    void serveVideo(double nowS);
    bool windowDone() {
        if (shell_.engine().quitRequested()) closed = true;
        // A viewing asked for a picture ends once the picture is taken.
        if (!o_.g.screenshotPath.empty() && !screen_.screenshotDue()) left = true;
        if (o_.maxSeconds > 0.0 &&
            shell_.engine().time().realtimeSinceStartup() - shellStart_ >= o_.maxSeconds - 1e-9)
            left = true;
        return closed || left;
    }

    GameSession& shell_;
    GameScreen& screen_;
    const WatchOptions& o_;
    const Recording& rec_;
    scenes::ReplayViewerLink& link_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    double shellStart_ = -1.0;
    std::unique_ptr<VideoJob> video_;         // leaving the viewer stops it
    nr::AudioDevice* windowSound_ = nullptr;  // the window's device, when it has sound
    nr::AudioDevice* replaySound_ = nullptr;  // this run's mixer, heard through it
    bool heard_ = false;
    bool cutPending_ = false;
};

RunEnd ViewerDriver::drive(GameSession& session, const std::function<bool()>& done,
                           std::ostream& /*err*/) {
    started = true;
    RunEnd end;
    end.started = true;
    end.windowClosed = true;  // the run always ends by the viewer's hand, never by the race
    nr::Engine& race = session.engine();
    nr::Engine& shell = shell_.engine();
    if (shellStart_ < 0.0) shellStart_ = shell.time().realtimeSinceStartup();
    auto* renderer = o_.draw ? race.system<nr::Renderer>() : nullptr;
    if (!o_.draw)
        if (auto* r = race.system<nr::Renderer>()) r->drawing = false;
    std::optional<double> seek = std::exchange(firstTarget, std::nullopt);
    double budget = 0.0;
    last_ = std::chrono::steady_clock::now();

    while (!windowDone()) {
        const double dt = o_.clock ? o_.clock() : realClock(last_);
        if (link_.leave) {
            left = true;
            break;
        }
        if (link_.seekTo) {
            const double to = *link_.seekTo;
            link_.seekTo.reset();
            budget = 0.0;
            if (to < race.time().realtimeSinceStartup() - 1e-9) {
                // Back: the race cannot run backwards, so it is run anew.
                restartAt = to;
                break;
            }
            seek = to;
        }
        if (ReplayView* v = replayView(race)) {
            v->camera = link_.camera;
            v->followCar = link_.followCar;
            link_.exporting = v->exporting;
        }

        followSound(seek.has_value(), atEnd(race));
        const std::int64_t framesBefore = race.time().frameCount();
        bool drew = false;
        if (seek) {
            // Undrawn, at full speed, to the frame at the target.
            if (renderer) renderer->drawing = false;
            for (int n = 0; n < kSeekFramesPerShow && !atEnd(race) &&
                            race.time().realtimeSinceStartup() < *seek - 1e-9;
                 ++n)
                frame(session, done);
            if (atEnd(race) || race.time().realtimeSinceStartup() >= *seek - 1e-9) seek.reset();
            if (renderer) renderer->drawing = true;
        } else if (!link_.paused && !atEnd(race)) {
            // As many frames as the replay's time scale affords; only the last is drawn.
            budget += dt * link_.speed();
            int frames = 0;
            double rest = budget;
            std::int64_t f = race.time().frameCount() + 1;
            while (frames < kMostFramesPerShow && f + frames <= rec_.lastFrame) {
                const double s = session.frameStep(f + frames, rec_.fixedStep);
                if (rest < s - 1e-9) break;
                rest -= s;
                ++frames;
            }
            budget = frames == kMostFramesPerShow ? 0.0 : rest;
            for (int i = 0; i < frames && !atEnd(race); ++i) {
                if (renderer) renderer->drawing = i == frames - 1;
                frame(session, done);
                drew = i == frames - 1;
            }
            if (renderer) renderer->drawing = true;
        }
        if (race.time().frameCount() != framesBefore) framesRan();
        if (atEnd(race)) {
            budget = 0.0;
            if (!link_.paused) link_.paused = true;  // the end holds until play or a skip
        }
        link_.seeking = seek.has_value();
        link_.ended = atEnd(race);
        show(session, renderer, dt, drew);
        shell.frame(float(dt));
        if (o_.afterFrame) o_.afterFrame(race);
        screen_.afterFrame();
    }
    detachSound();  // before the run's engine goes
    return end;
}

// Draws the replay when no frame of it did, fills the link, serves the
// screen's requests.
void ViewerDriver::show(GameSession& session, nr::Renderer* renderer, double dt, bool drew) {
    nr::Engine& race = session.engine();
    nr::Engine& shell = shell_.engine();
    scenes::ReplayCameras* cams = scenes::replayCameras(race);
    if (!drew && renderer && !link_.seeking) {
        // Paused, slowed or between frames: the same moment again, with the
        // camera as now chosen (the orbit goes on turning).
        if (cams) cams->place(float(dt));
        renderer->onDrawEarly();
        renderer->onDraw();
    }
    link_.timeS = race.time().realtimeSinceStartup();
    link_.lengthS = rec_.lengthS;
    link_.title = rec_.title;
    if (const scenes::LevelTrack* t = scenes::LevelTrack::current(); t && t->content)
        link_.title = "LEVEL " + std::to_string(t->levelIndex + 1) + "   " + t->level().name;
    const GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    link_.board = g && g->positionText ? g->positionText->text() : "";
    link_.timer = g && g->timerText ? g->timerText->text() : "";
    const std::vector<nr::Object*> cars = cams ? cams->cars() : std::vector<nr::Object*>{};
    link_.carCount = int(cars.size());
    if (!cars.empty())
        link_.followCar = ((link_.followCar % link_.carCount) + link_.carCount) % link_.carCount;
    nr::Object* car = cams ? cams->followed() : nullptr;
    const Racer* racer = car ? car->componentInChildren<Racer>(true) : nullptr;
    link_.carName = racer ? racer->Name : "";
    serveVideo(shell.time().realtimeSinceStartup());
}

// EXPORT VIDEO: the recording made into videos/ in the data folder, at the
// window's picture size up to 1080 lines, from the camera now chosen.
void ViewerDriver::serveVideo(double nowS) {
    if (auto path = takeVideoExportRequest(shell_.engine())) {
        if (video_ && !video_->finished()) {
            link_.say("A VIDEO IS BEING MADE ALREADY", nowS);
        } else {
            VideoExportOptions v;
            v.replayPath = *path;
            v.dataDir = nr::resolveDataDir(o_.g.dataDir);
            v.gameDataDir = o_.gameDataDir;
            v.programPath = o_.programPath;
            v.camera = link_.camera;
            v.separateProcess = true;
            v.childProgram = o_.videoProgram;
            nr::logInfo("viewer: making a video of " + *path + " in " + v.dataDir + "/videos");
            video_ = std::make_unique<VideoJob>(std::move(v));
        }
    }
    if (!video_) return;
    if (!video_->finished()) {
        char text[64];
        std::snprintf(text, sizeof text, "MAKING VIDEO %d%%", int(video_->share() * 100.0));
        link_.say(text, nowS, 0.5);
        return;
    }
    const VideoExportResult& r = video_->result();
    if (r.code == 0) {
        nr::logInfo("viewer: video written: " + r.path);
        link_.say("VIDEO SAVED: " + r.path, nowS, 8.0);
    } else {
        nr::logWarn("viewer: no video made: " + r.message);
        link_.say("NO VIDEO: " + r.message, nowS, 8.0);
    }
    video_.reset();
}

}  // namespace

bool wantsReplayViewer(const GlobalOptions& g, const ReplayOptions& o) {
    if (g.headless || g.driver) return false;
    if (!o.outcomePath.empty() || !o.expectPath.empty()) return false;
    return nr::Window::displayAvailable();
}

WatchEnd watchReplay(GameSession& shell, GameScreen& screen, const WatchOptions& o,
                     std::ostream& out, std::ostream& err) {
    WatchEnd end;
    Recording rec;
    if (!readRecording(o.path, rec, err)) {
        end.code = 2;
        return end;
    }
    nr::Engine& engine = shell.engine();
    if (!engine.hasScene(scenes::kReplayViewerSceneIndex))
        scenes::registerReplayViewerScene(engine);
    scenes::ReplayViewerLink& link = scenes::replayViewerLink(engine);
    link = scenes::ReplayViewerLink();
    link.recordingPath = o.path;
    link.lengthS = rec.lengthS;
    link.title = rec.title;
    engine.loadSceneNow(scenes::kReplayViewerSceneIndex);
    screen.setSceneDrawing(false);
    if (!o.draw) screen.stopDrawing();
    nr::logInfo("viewer: watching " + o.path);

    // What the game keeps process-wide is the window's game's, not the
    // replay's: the replay's race registers its own sound manager (as it does
    // headless) and the chosen car comes back after. The listener's volume
    // and pause are each engine's own. The game's music stops while the
    // race's is heard, and plays again after.
    const nr::Handle<SoundManager_Script> keptSound = SoundManager_Script::_instance;
    SoundManager_Script::_instance = {};
    const int vehicleNo = GameConstant::vehicleNo;
    nr::AudioSource* gameMusic = keptSound ? keptSound->musicPlayer() : nullptr;
    const bool musicWasOn = gameMusic && gameMusic->isPlaying();
    if (musicWasOn) keptSound->gp_Sound_Stop();

    ViewerDriver driver(shell, screen, o, rec);
    GlobalOptions g = o.g;
    g.driver = &driver;
    g.headless = true;
    g.screenshotPath.clear();  // the shell's screen takes the pictures
    ReplayOptions ro;
    ro.path = o.path;
    ro.gameDataDir = o.gameDataDir;
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    for (;;) {
        ++end.runs;
        // A run that never began says why; the end of one that did is the
        // viewer's to tell (the player left, or closed the window).
        std::ostringstream why;
        const int code = runReplay(g, ro, o.programPath, quiet, why);
        if (!driver.started) {
            err << why.str();
            end.code = code != 0 ? code : 1;
            break;
        }
        if (driver.closed || driver.left || !driver.restartAt) break;
        driver.firstTarget = driver.restartAt;
        driver.restartAt.reset();
        driver.started = false;
    }
    (void)out;
    SoundManager_Script::_instance = keptSound;
    GameConstant::vehicleNo = vehicleNo;
    if (musicWasOn && keptSound) keptSound->gp_Sound_Resume();
    end.windowClosed = driver.closed;
    if (!o.draw) screen.startDrawing();
    screen.setSceneDrawing(true);
    nr::logInfo("viewer: closed");
    return end;
}

int runReplayViewer(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath,
                    std::ostream& out, std::ostream& err) {
    // A recording that cannot be replayed is said so before any window opens.
    Recording rec;
    if (!readRecording(o.path, rec, err)) return 2;
    auto content = loadContentOrReport(o.gameDataDir, programPath, err);
    if (!content) return 2;
    // The shell holds the window and the viewer's screen; it keeps nothing.
    GlobalOptions sg = g;
    sg.tracePath.clear();
    sg.recordPath.clear();
    SessionSetup setup;
    setup.inMemorySave = true;
    int code = 0;
    auto shell = GameSession::create(sg, content, std::move(setup), err, &code);
    if (!shell) return code;
    shell->engine().setHeadless(false);
    ScreenOptions so;
    so.screenshotPath = g.screenshotPath;
    so.screenshotAt = g.screenshotAt;
    so.width = g.width;
    so.height = g.height;
    std::ostringstream why;
    auto screen = GameScreen::open(*shell, "", so, why, &code);
    if (!screen) {
        // A display that cannot be had is no reason not to replay.
        shell.reset();
        err << why.str() << "nitrorun: replaying headless.\n";
        GlobalOptions headless = g;
        headless.headless = true;
        return runReplay(headless, o, programPath, out, err);
    }
    screen->ui().clearNotices();  // the shell keeps nothing, and says so to no one
    if (!g.quiet) out << "replay: watching " << o.path << " in a window; Escape leaves\n";
    WatchOptions w;
    w.path = o.path;
    w.gameDataDir = o.gameDataDir;
    w.programPath = programPath;
    w.g = g;
    const WatchEnd end = watchReplay(*shell, *screen, w, out, err);
    code = end.code;
    if (code == 0 && screen->screenshotFailed()) code = 1;
    return shell->finish(code, err);
}

}  // namespace nitro::app
