/*
 * Sets up one run of the game, feeds it input and closes it down, and turns the state the run
 * starts from into '#' header lines and back. loadSessionScript fills a SessionSetup from a
 * recording or a script, and GameSession::create then builds the save store, engine systems,
 * script player and recorder from it. The caller registers the scenes and asks frameStep how long
 * each frame lasts. finish has to run at the end, because the recorder writes only events and the
 * header kept in the session is put in front of them there. Problems go to the error stream, with
 * an empty result or an exit code for the caller.
 */
#include "app/game_session.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "app/data_lookup.h"
#include "app/window_game.h"
#include "frontend/replay_library.h"
#include "ghost/ghost.h"
#include "ghost/ghost_run.h"
#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/input/recorder.h"
#include "platform/input/script_player.h"
#include "platform/save/save_command.h"
#include "platform/ui/interaction.h"
#include "scenes/boot_scene.h"
#include "scenes/menu_scene.h"
#include "scenes/race_scene.h"
#include "vehicle_physics/touch_input.h"

namespace nitro::app {

namespace {

// The shortest decimal that reads back as the same float, whatever the locale, so a replay starts
// from the exact value: 0.1f becomes "0.1". to_chars writes no terminator, so the end of the text
// comes from r.ptr.
std::string floatText(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One header line for one save entry, in the form parseRecordingHeader reads: an int 5 under the
// key coins gives "# save coins Int 5" if saveTypeName calls the type Int. The key and the type
// are read back as single words, so a key must hold no spaces; only the value may.
std::string saveLine(const nr::SaveEntry& e) {
    std::string value;
    if (const int* i = std::get_if<int>(&e.value))
        value = std::to_string(*i);
    else if (const float* f = std::get_if<float>(&e.value))
        value = floatText(*f);
    else
        value = nlohmann::json(std::get<std::string>(e.value)).dump();  // quoted, escaped, one line
    return "# save " + e.key + " " + nr::saveTypeName(e.type) + " " + value + "\n";
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Works through the bytes in groups of three, each giving four characters of six bits, so the
// length is rounded up to whole groups: 4 bytes make 8 characters. No bytes give an empty string.
std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (n > 1) v |= std::uint32_t(bytes[i + 1]) << 8;
        if (n > 2) v |= bytes[i + 2];
        // n bytes fill n + 1 characters and '=' pads the rest. The single byte 0x4D gives v =
        // 0x4D0000, whose top two six-bit values are 19 and 16, so the text is "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Strict: the standard alphabet, padded to a multiple of four, '=' only at the end.
std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
    // Empty text passes this test and decodes to no bytes, which is how the ghost line of an empty
    // file is read back.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = -1;
            // Padding counts only as the third or fourth character of the last group. Once one '='
            // is seen, pad is above zero and the branch below takes no more letters, so "TQ=A" is
            // refused.
            if (c == '=' && last && k >= 2) {
                ++pad;
                // The NUL is ruled out first because strchr also finds the string's terminator,
                // which would pass as digit 64.
                d = 0;
            } else if (pad == 0 && c != '\0') {
                if (const char* at = std::strchr(kBase64, c)) d = int(at - kBase64);
            }
            if (d < 0) return std::nullopt;
            v = (v << 6) | std::uint32_t(d);
        }
        // Each '=' drops one byte from the end: "TQ==" has pad 2 and yields just 0x4D, while a
        // full group yields three bytes.
        out.push_back(std::uint8_t(v >> 16));
        if (pad < 2) out.push_back(std::uint8_t(v >> 8));
        if (pad < 1) out.push_back(std::uint8_t(v));
    }
    return out;
}

// The level is padded to two digits, so level 3 is written as 03; the header parser reads it as a
// decimal number and gets 3 again.
std::string ghostLine(int level, const std::vector<std::uint8_t>& bytes) {
    char nn[16];
    std::snprintf(nn, sizeof nn, "%02d", level);  // as in the file's name
    return std::string("# ghost ") + nn + " " + toBase64(bytes) + "\n";
}

// The largest ghost file the format allows: a bigger one is not a ghost, and
// no race reads it.
constexpr std::uintmax_t kMostGhostBytes = 48 + 10 * std::uintmax_t(ghost::kMaxGhostSamples) + 4;

// The player's ghost files a race of this session would read, as header
// lines: the files beside the saved progress, or the ones kept in memory.
std::string ghostLines(nr::Engine& engine, int levelCount) {
    std::string out;
    const std::string dir = ghost::ghostSaveDir(engine);
    // No save folder means the ghosts live in memory, as in a replay, where create put the
    // recording's own ghosts there. Without that system either, the result is empty.
    if (dir.empty()) {
        if (const auto* memory = engine.system<ghost::GhostMemory>())
            for (const auto& [level, bytes] : memory->files) out += ghostLine(level, bytes);
        return out;
    }
    for (int level = 1; level <= levelCount; ++level) {
        const std::string path = ghost::playerGhostPath(dir, level);
        std::error_code ec;
        // Levels without a ghost file are simply left out. The regular-file test also keeps the
        // stream below from opening a pipe and waiting on it.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        // The size is checked before the read, so an oversized file is never loaded or copied into
        // the header.
        if (ec || size > kMostGhostBytes) continue;
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (in.bad()) continue;  // unreadable: the race cannot read it either
        out += ghostLine(level, bytes);
    }
    return out;
}

// Hands the touch axes to the scene's touch input as they are applied.
void bridgeTouch(nr::Engine& engine, const nr::InputEvent& event) {
    // Events other than axis changes are ignored, and so are axis changes while the scene has no
    // touch input, as may be the case outside a race.
    const auto* a = std::get_if<nr::AxisEvent>(&event);
    if (!a) return;
    nr::TouchInput* touch = engine.findFirst<nr::TouchInput>(true);
    if (!touch) return;
    const std::string& n = a->axis;
    if (n == touch_axes::Accelerator)
        touch->setAccelerator(a->value);
    else if (n == touch_axes::Brake)
        touch->setBrake(a->value);
    else if (n == touch_axes::Steering)
        touch->setSteering(a->value);
    else if (n == touch_axes::EmergencyBrake)
        touch->setEmergencyBrake(a->value);
    else if (n == touch_axes::Boost)
        touch->setBoost(a->value > 0.5f);
}

}  // namespace

// The listener keeps a reference to the engine, so the engine must outlive any event the input
// delivers. create makes the bridge a system of that same engine.
TouchAxisBridge::TouchAxisBridge(nr::Engine& engine, nr::Input& input)
    : hook_(input.addListener(
          [&engine](std::int64_t, const nr::InputEvent& event) { bridgeTouch(engine, event); })) {}

// A folder given by the caller is used as it is; the search relative to the program runs only when
// none is given. On failure the reason is already printed and the result is null. The content is
// shared as const, so the session and its scenes can hold the same copy.
std::shared_ptr<const scenes::GameContent> loadContentOrReport(const std::string& gameDataDir,
                                                               const std::string& programPath,
                                                               std::ostream& err) {
    std::string dir = gameDataDir;
    if (dir.empty()) {
        const DataFound found = findGameData(dataSearchHere(programPath));
        if (found.dir.empty()) {
            err << dataNotFoundMessage(found);
            return nullptr;
        }
        dir = found.dir;
    }
    scenes::DataProblems problems;
    auto loaded = scenes::loadGameContent(dir, problems, dir);
    if (!loaded) {
        for (const scenes::DataError& e : problems.list()) err << "nitrorun: " << e.text() << "\n";
        return nullptr;
    }
    return std::make_shared<const scenes::GameContent>(std::move(*loaded));
}

namespace {

// Whether a regular file past the usual size starts as a kept race does: its
// first lines hold a '# kept' line the replay list reads.
bool keptRecordingAt(const std::string& path) {
    // Only the first four lines are looked at, and the search stops at a line of 4096 characters
    // or more, so an ordinary large file is turned down without going through all its lines.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;  // never opens a FIFO
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int n = 0; n < 4 && std::getline(in, line) && line.size() < 4096; ++n)
        if (replays::parseKeptLine(line)) return true;
    return false;
}

}  // namespace

std::optional<std::string> readInputFileOrReport(const std::string& path, const char* what,
                                                 std::ostream& err) {
    std::string text, why;
    std::size_t line = 0;
    nr::safefile::TextLimits limits;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The larger limit is given only to a file that is over the normal limit and also carries the
    // kept mark. If the size cannot be read, kept stays false and readText reports what is wrong
    // with the path.
    const bool kept = !ec && size > limits.maxBytes && keptRecordingAt(path);
    if (kept) limits.maxBytes = kKeptRecordingMaxBytes;
    if (!nr::safefile::readText(path, text, why, &line, limits)) {
        // A line number above zero means the content of that line was refused; zero means the file
        // as a whole could not be used.
        if (line > 0)
            err << "nitrorun: " << path << ":" << line << ": " << why << " (refused as " << what
                << ")\n";
        else
            err << "nitrorun: " << path << ": cannot use it as " << what << ": " << why
                << (kept ? "; a kept race holds its whole session, and this session ran too "
                           "long to replay"
                         : "")
                << "\n";
        return std::nullopt;
    }
    return text;
}

// Reading errors are reported by readInputFileOrReport and syntax errors here, so a caller that
// gets nothing back has no message of its own to add.
std::optional<nr::ScriptParse> loadScriptOrReport(const std::string& path, std::ostream& err) {
    auto text = readInputFileOrReport(path, "an input script", err);
    if (!text) return std::nullopt;
    nr::ScriptParse parsed = nr::InputScript::parse(*text, path);
    if (!parsed.ok()) {
        err << "nitrorun: " << parsed.error->text() << "\n";
        return std::nullopt;
    }
    return parsed;
}

// A replay path wins over an inject path, and with neither the setup is left alone. The recording
// is read twice, once for its header and once for its events, and the setup changes only after
// both succeed. The header's options are not applied here.
bool loadSessionScript(SessionSetup& setup, const std::string& replayPath,
                       const std::string& injectPath, std::ostream& err) {
    if (!replayPath.empty()) {
        auto header = readRecordingHeader(replayPath, err);
        if (!header) return false;
        auto events = loadScriptOrReport(replayPath, err);
        if (!events) return false;
        // A replay starts from the recorded save in a store of its own in memory, so it depends on
        // nothing in the player's progress and writes nothing to it.
        setup.inMemorySave = true;
        setup.initialSave = std::move(header->save);
        setup.initialGhosts = std::move(header->ghosts);
        setup.script = std::move(events->events);
        setup.steps = std::move(events->steps);
        setup.replaying = true;
    } else if (!injectPath.empty()) {
        auto events = loadScriptOrReport(injectPath, err);
        if (!events) return false;
        setup.script = std::move(events->events);
        setup.steps = std::move(events->steps);
    }
    return true;
}

// The save entries and ghosts as they stand at the moment of the call, so it has to be called
// before the race to be recorded changes either.
std::string recordingStartLines(nr::Engine& engine, const nr::SaveStore& store, int levelCount) {
    std::string out;
    for (const nr::SaveEntry& e : store.dump()) out += saveLine(e);
    return out + ghostLines(engine, levelCount);
}

std::optional<RecordingHeader> readRecordingHeader(const std::string& path, std::ostream& err) {
    auto text = readInputFileOrReport(path, "a recording", err);
    if (!text) return std::nullopt;
    return parseRecordingHeader(*text, path, err);
}

// Reads lines up to the first one that is neither empty nor a '#' line. Comment lines it does not
// know are skipped, but a malformed option, save or ghost line refuses the whole recording, since
// a replay from a partly read state would drift from the original run.
std::optional<RecordingHeader> parseRecordingHeader(const std::string& text,
                                                    const std::string& path, std::ostream& err) {
    std::istringstream f(text);
    RecordingHeader h;
    std::string line;
    int number = 0;
    // Captures the line counter by reference, so the message names the line being read when it is
    // called. The nullopt it returns lets a caller report and leave in one statement.
    auto bad = [&](const std::string& what) {
        err << "nitrorun: " << path << ":" << number << ": " << what << "\n";
        return std::nullopt;
    };
    while (std::getline(f, line)) {
        ++number;
        if (line.rfind("# option ", 0) == 0) {
            std::istringstream in(line.substr(9));
            // Both are read as single words, so an option's value cannot contain spaces. A
            // repeated name keeps the later value.
            std::string key, value;
            if (!(in >> key >> value)) return bad("an option line needs a name and a value");
            h.options[key] = value;
        } else if (line.rfind("# save ", 0) == 0) {
            std::istringstream in(line.substr(7));
            std::string key, type;
            if (!(in >> key >> type)) return bad("a save line needs a key, a type and a value");
            std::string value;
            // Takes the rest of the line rather than one word, because a quoted string value may
            // contain spaces.
            std::getline(in >> std::ws, value);
            nr::SaveEntry e{key, nr::SaveType::Int, 0};
            if (!nr::parseSaveType(type, e.type)) return bad("unknown save type '" + type + "'");
            try {
                if (e.type == nr::SaveType::Int) {
                    std::size_t used = 0;
                    e.value = std::stoi(value, &used);
                    // stoi stops at the first character it cannot use, so "12x" would pass as 12;
                    // used is 2 there and the size 3, which makes it an error. Numbers out of int
                    // range throw by themselves and end in the same handler.
                    if (used != value.size()) throw std::invalid_argument(value);
                } else if (e.type == nr::SaveType::Float) {
                    // As `save set` reads it: NaN and infinities are refused.
                    float v = 0.f;
                    std::string why;
                    if (!nr::parseSaveFloat(value, v, why))
                        return bad("float value for " + key + ": \"" + value + "\" " + why);
                    e.value = v;
                } else {
                    // Undoes the quoting of saveLine. Text that is not JSON, or JSON that is not a
                    // string, throws and is reported below.
                    e.value = nlohmann::json::parse(value).get<std::string>();
                }
            } catch (const std::exception&) {
                return bad("bad " + type + " value for " + key + ": " + value);
            }
            h.save.push_back(std::move(e));
        } else if (line.rfind("# ghost ", 0) == 0) {
            std::istringstream in(line.substr(8));
            std::string levelText, data, extra;
            in >> levelText >> data >> extra;  // an empty file has no base64 text
            int level = 0;
            // The whole word must be a number: "03" gives 3, while "3a" stops before its end and
            // is refused.
            const auto r =
                std::from_chars(levelText.data(), levelText.data() + levelText.size(), level);
            if (levelText.empty() || r.ec != std::errc() ||
                r.ptr != levelText.data() + levelText.size() || level < 1)
                return bad("a ghost line needs a level number (1 or more), not '" + levelText +
                           "'");
            if (!extra.empty())
                return bad("a ghost line holds a level number and one base64 text, no more");
            auto bytes = fromBase64(data);
            if (!bytes)
                return bad("the ghost of level " + std::to_string(level) + " is not valid base64");
            // emplace leaves an existing entry in place and says so, which turns a repeated level
            // into an error instead of a silent choice between two ghosts.
            if (!h.ghosts.emplace(level, std::move(*bytes)).second)
                return bad("a second ghost line for level " + std::to_string(level));
        } else if (!line.empty() && line[0] != '#') {
            break;  // the events begin; the script parser checks them
        }
    }
    return h;
}

GameSession::GameSession(const GlobalOptions& g, std::shared_ptr<const scenes::GameContent> content)
    : g_(g), content_(std::move(content)), engine_(g.seed) {}

// The order of the steps matters: the save is filled before the header copies it, the store is
// handed to the engine before ghosts are looked up, and the driver is attached last. On failure
// the result is null and code tells why: 2 for an output that cannot be written, 1 for a driver
// that would not attach.
std::unique_ptr<GameSession> GameSession::create(const GlobalOptions& g,
                                                 std::shared_ptr<const scenes::GameContent> content,
                                                 SessionSetup setup, std::ostream& err, int* code) {
    *code = 0;
    std::unique_ptr<GameSession> s(new GameSession(g, std::move(content)));
    nr::Engine& engine = s->engine_;

    std::unique_ptr<nr::SaveStore> store;
    if (setup.inMemorySave) {
        store = nr::SaveStore::openInMemory();
    } else {
        store = nr::SaveStore::open(setup.dataDir);
        // A store that cannot keep progress is a warning, not a failure: the session goes on, but
        // log files are not started in that folder.
        if (!store->persistent())
            err << "nitrorun: " << store->problem() << "; progress will not be kept.\n";
        else
            nr::logging::init(setup.dataDir, consoleLevel(g));
        if (!store->openWarning().empty()) err << "nitrorun: " << store->openWarning() << "\n";
    }
    // Written over whatever the store already holds, and before the header is made, so a recording
    // of this session includes these values.
    for (const nr::SaveEntry& e : setup.initialSave) {
        if (const int* i = std::get_if<int>(&e.value))
            store->setInt(e.key, *i);
        else if (const float* f = std::get_if<float>(&e.value))
            store->setFloat(e.key, *f);
        else
            store->setString(e.key, std::get<std::string>(e.value));
    }

    engine.setHeadless(true);
    engine.setMemoryMb(g.memoryMb.value_or(machineMemoryMb()));
    // Checked before anything runs: a picture with nowhere to go is bad usage,
    // and no folder is made for it.
    if (!g.screenshotPath.empty()) {
        if (const std::string missing = nr::safefile::missingParent(g.screenshotPath);
            !missing.empty()) {
            err << "nitrorun: cannot write the screenshot " << g.screenshotPath << ": " << missing
                << "\n";
            *code = 2;
            return nullptr;
        }
    }
    if (!g.tracePath.empty() && !s->trace_.open(g.tracePath)) {
        err << "nitrorun: cannot write the trace file " << g.tracePath << ": " << s->trace_.error()
            << "\n";
        *code = 2;
        return nullptr;
    }
    s->trace_.setClock([&engine] {
        return std::pair{engine.time().realtimeSinceStartup(), engine.time().frameCount()};
    });

    // The recording's header: what a replay needs besides the events.
    if (!g.recordPath.empty()) {
        // Kept in memory until finish. The store's entries must be copied here, because the store
        // is moved into the engine a few lines further down.
        std::string& h = s->recordHeader_;
        h = "# nitrorun recording: replay with `nitrorun replay FILE`\n";
        for (const auto& [k, v] : setup.recordOptions) h += "# option " + k + " " + v + "\n";
        for (const nr::SaveEntry& e : store->dump()) h += saveLine(e);
    }

    engine.setTrace(&s->trace_);
    nr::logging::setTrace(&s->trace_);
    s->prefs_ = &engine.adoptSystem(std::move(store));
    s->prefs_->setTrace(&s->trace_);
    if (!setup.initialGhosts.empty())
        engine.addSystem<ghost::GhostMemory>().files = std::move(setup.initialGhosts);
    // Added only now because ghostLines asks the engine, which needs the store and any ghosts in
    // memory to be in place.
    if (!g.recordPath.empty())
        s->recordHeader_ += ghostLines(engine, int(s->content_->levels.size()));

    s->input_ = &engine.addSystem<nr::Input>(engine.time());
    s->input_->setClickAction(
        [&engine](std::string_view path) { return nr::clickButton(engine, path); });
    s->input_->setHoldAction([&engine](std::string_view path, bool held) {
        return holdScreenButton(engine, path, held);
    });
    s->input_->setSlideAction([&engine](std::string_view path, float value) {
        return nr::setSlider(engine, path, value);
    });
    engine.addSystem<TouchAxisBridge>(engine, *s->input_);
    s->input_->setReplaying(setup.replaying);
    if (!setup.script.empty())
        engine.addSystem<nr::ScriptPlayer>(*s->input_, std::move(setup.script));
    // Keyed by frame number for frameStep; if a frame is listed twice, the later step wins.
    for (const nr::FrameStep& st : setup.steps) s->steps_[st.frame] = st.seconds;
    if (!g.recordPath.empty()) {
        s->recorder_ = &engine.addSystem<nr::Recorder>(*s->input_);
        // The recorder is told the usual step, 1/60 s when no positive rate is set.
        s->recorder_->recordSteps(engine.time(), 1.f / float(g.fps > 0 ? g.fps : 60));
        if (!s->recorder_->open(g.recordPath)) {
            err << "nitrorun: cannot write the recording " << g.recordPath << ": "
                << s->recorder_->error() << "\n";
            *code = 2;
            return nullptr;
        }
    }
    scenes::RaceSystemsConfig rc;
    // The race systems get the data folder only when the store really keeps its data, so a replay
    // in memory does not point them at the player's files.
    rc.dataDir = s->prefs_->persistent() ? setup.dataDir : "";
    rc.adsEnabled = !g.noAds;
    rc.analyticsFile = !g.noAnalytics;
    scenes::addRaceSystems(engine, s->content_->game, rc);
    // Attached once all the systems above exist, so a driver can rely on finding them.
    if (g.driver && !g.driver->attach(*s, err)) {
        *code = 1;
        return nullptr;
    }
    return s;
}

// The log's trace pointer is global and outlives the session, so it must be cleared before trace_
// goes away. prefs_ is still null when create gave up before handing over the store.
GameSession::~GameSession() {
    nr::logging::setTrace(nullptr);
    if (prefs_) prefs_->setTrace(nullptr);
    engine_.setTrace(nullptr);
}

void GameSession::registerScenes() {
    scenes::registerBootScene(engine_, content_);
    scenes::registerMenuScene(engine_, content_);
    scenes::registerRaceScene(engine_, content_);
}

// Replays the recorded length of a frame where there is one and falls back to the fixed step
// elsewhere: with only frame 120 stored as 0.05, frame 120 gives 0.05 and frame 121 gives fixed.
float GameSession::frameStep(std::int64_t frame, float fixed) const {
    const auto it = steps_.find(frame);
    return it == steps_.end() ? fixed : it->second;
}

// Does its work once; a later call just returns the code it is given. A recording that fails sets
// the code to 1, while a trace that fails changes it only if it was 0.
int GameSession::finish(int code, std::ostream& err) {
    if (finished_) return code;
    finished_ = true;
    if (recorder_) {
        if (!recorder_->close()) {
            err << "nitrorun: the recording " << g_.recordPath
                << " is incomplete: " << recorder_->error() << "\n";
            code = 1;
        } else {
            // Put the header in front of the events.
            std::ifstream in(g_.recordPath, std::ios::binary);
            // The events are read fully into memory and the file closed before it is opened again,
            // because opening with trunc empties that same file.
            std::stringstream body;
            body << in.rdbuf();
            in.close();
            std::ofstream out(g_.recordPath, std::ios::binary | std::ios::trunc);
            out << recordHeader_ << body.str();
            if (!out) {
                err << "nitrorun: cannot write the recording " << g_.recordPath << "\n";
                code = 1;
            }
        }
    }
    // A trace cut short by a full disk is a failed run, not a finished one.
    if (!g_.tracePath.empty() && !trace_.close()) {
        err << "nitrorun: the trace file " << g_.tracePath << " is incomplete: " << trace_.error()
            << "\n";
        if (code == 0) code = 1;
    }
    return code;
}

}  // namespace nitro::app
