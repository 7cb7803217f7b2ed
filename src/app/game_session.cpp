#include "app/game_session.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/input/recorder.h"
#include "platform/input/script_player.h"
#include "platform/ui/interaction.h"
#include "scenes/boot_scene.h"
#include "scenes/menu_scene.h"
#include "scenes/race_scene.h"
#include "vehicle_physics/touch_input.h"

namespace nitro::app {

namespace {

std::string floatText(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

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

// Hands the touch axes to the scene's touch input as they are applied.
void bridgeTouch(nr::Engine& engine, const nr::InputEvent& event) {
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

TouchAxisBridge::TouchAxisBridge(nr::Engine& engine, nr::Input& input)
    : hook_(input.addListener([&engine](std::int64_t, const nr::InputEvent& event) { bridgeTouch(engine, event); })) {}

std::shared_ptr<const scenes::GameContent> loadContentOrReport(const std::string& gameDataDir,
                                                              const std::string& programPath, std::ostream& err) {
    const std::string dir = gameDataDir.empty() ? scenes::findGameDataDir(programPath) : gameDataDir;
    if (dir.empty()) {
        err << "nitrorun: the game's data folder (data/ with game.json and levels/) was not found; "
               "pass --game-data DIR\n";
        return nullptr;
    }
    scenes::DataProblems problems;
    auto loaded = scenes::loadGameContent(dir, problems, dir);
    if (!loaded) {
        for (const scenes::DataError& e : problems.list()) err << "nitrorun: " << e.text() << "\n";
        return nullptr;
    }
    return std::make_shared<const scenes::GameContent>(std::move(*loaded));
}

std::optional<std::vector<nr::ScriptEvent>> loadScriptOrReport(const std::string& path, std::ostream& err) {
    nr::ScriptParse parsed = nr::InputScript::load(path);
    if (!parsed.ok()) {
        err << "nitrorun: " << parsed.error->text() << "\n";
        return std::nullopt;
    }
    return std::move(parsed.events);
}

bool loadSessionScript(SessionSetup& setup, const std::string& replayPath,
                       const std::string& injectPath, std::ostream& err) {
    if (!replayPath.empty()) {
        auto header = readRecordingHeader(replayPath, err);
        if (!header) return false;
        auto events = loadScriptOrReport(replayPath, err);
        if (!events) return false;
        setup.inMemorySave = true;
        setup.initialSave = std::move(header->save);
        setup.script = std::move(*events);
    } else if (!injectPath.empty()) {
        auto events = loadScriptOrReport(injectPath, err);
        if (!events) return false;
        setup.script = std::move(*events);
    }
    return true;
}

std::optional<RecordingHeader> readRecordingHeader(const std::string& path, std::ostream& err) {
    std::ifstream f(path);
    if (!f) {
        err << "nitrorun: " << path << ": cannot read the recording\n";
        return std::nullopt;
    }
    RecordingHeader h;
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& what) {
        err << "nitrorun: " << path << ":" << number << ": " << what << "\n";
        return std::nullopt;
    };
    while (std::getline(f, line)) {
        ++number;
        if (line.rfind("# option ", 0) == 0) {
            std::istringstream in(line.substr(9));
            std::string key, value;
            if (!(in >> key >> value)) return bad("an option line needs a name and a value");
            h.options[key] = value;
        } else if (line.rfind("# save ", 0) == 0) {
            std::istringstream in(line.substr(7));
            std::string key, type;
            if (!(in >> key >> type)) return bad("a save line needs a key, a type and a value");
            std::string value;
            std::getline(in >> std::ws, value);
            nr::SaveEntry e{key, nr::SaveType::Int, 0};
            if (!nr::parseSaveType(type, e.type)) return bad("unknown save type '" + type + "'");
            try {
                if (e.type == nr::SaveType::Int) {
                    std::size_t used = 0;
                    e.value = std::stoi(value, &used);
                    if (used != value.size()) throw std::invalid_argument(value);
                } else if (e.type == nr::SaveType::Float) {
                    float v = 0.f;
                    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
                    if (r.ec != std::errc() || r.ptr != value.data() + value.size())
                        throw std::invalid_argument(value);
                    e.value = v;
                } else {
                    e.value = nlohmann::json::parse(value).get<std::string>();
                }
            } catch (const std::exception&) {
                return bad("bad " + type + " value for " + key + ": " + value);
            }
            h.save.push_back(std::move(e));
        } else if (!line.empty() && line[0] != '#') {
            break;  // the events begin; the script parser checks them
        }
    }
    return h;
}

GameSession::GameSession(const GlobalOptions& g, std::shared_ptr<const scenes::GameContent> content)
    : g_(g), content_(std::move(content)), engine_(g.seed) {}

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
        if (!store->persistent())
            err << "nitrorun: " << store->problem() << "; progress will not be kept.\n";
        else
            nr::logging::init(setup.dataDir, g.quiet);
        if (!store->openWarning().empty()) err << "nitrorun: " << store->openWarning() << "\n";
    }
    for (const nr::SaveEntry& e : setup.initialSave) {
        if (const int* i = std::get_if<int>(&e.value)) store->setInt(e.key, *i);
        else if (const float* f = std::get_if<float>(&e.value)) store->setFloat(e.key, *f);
        else store->setString(e.key, std::get<std::string>(e.value));
    }

    engine.setHeadless(true);
    engine.setMemoryMb(g.memoryMb.value_or(machineMemoryMb()));
    if (!g.tracePath.empty() && !s->trace_.open(g.tracePath)) {
        err << "nitrorun: cannot write the trace file " << g.tracePath << "\n";
        *code = 2;
        return nullptr;
    }
    s->trace_.setClock([&engine] {
        return std::pair{engine.time().realtimeSinceStartup(), engine.time().frameCount()};
    });

    // The recording's header: what a replay needs besides the events.
    if (!g.recordPath.empty()) {
        std::string& h = s->recordHeader_;
        h = "# nitrorun recording: replay with `nitrorun replay FILE`\n";
        for (const auto& [k, v] : setup.recordOptions) h += "# option " + k + " " + v + "\n";
        for (const nr::SaveEntry& e : store->dump()) h += saveLine(e);
    }

    engine.setTrace(&s->trace_);
    nr::logging::setTrace(&s->trace_);
    s->prefs_ = &engine.adoptSystem(std::move(store));
    s->prefs_->setTrace(&s->trace_);

    s->input_ = &engine.addSystem<nr::Input>(engine.time());
    s->input_->setClickAction([&engine](std::string_view path) { return nr::clickButton(engine, path); });
    engine.addSystem<TouchAxisBridge>(engine, *s->input_);
    if (!setup.script.empty()) engine.addSystem<nr::ScriptPlayer>(*s->input_, std::move(setup.script));
    if (!g.recordPath.empty()) {
        s->recorder_ = &engine.addSystem<nr::Recorder>(*s->input_);
        if (!s->recorder_->open(g.recordPath)) {
            err << "nitrorun: cannot write the recording " << g.recordPath << ": " << s->recorder_->error() << "\n";
            *code = 2;
            return nullptr;
        }
    }
    scenes::RaceSystemsConfig rc;
    rc.dataDir = s->prefs_->persistent() ? setup.dataDir : "";
    rc.adsEnabled = !g.noAds;
    rc.analyticsFile = !g.noAnalytics;
    scenes::addRaceSystems(engine, s->content_->game, rc);
    return s;
}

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

int GameSession::finish(int code, std::ostream& err) {
    if (finished_) return code;
    finished_ = true;
    if (recorder_) {
        if (!recorder_->close()) {
            err << "nitrorun: the recording " << g_.recordPath << " is incomplete: " << recorder_->error() << "\n";
            code = 1;
        } else {
            // Put the header in front of the events.
            std::ifstream in(g_.recordPath, std::ios::binary);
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
    trace_.flush();
    return code;
}

}  // namespace nitro::app
