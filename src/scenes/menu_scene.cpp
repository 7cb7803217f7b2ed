// Scene 1: the menu built from cars.json, the career's level count and the
// publisher's addresses of game.json.
#include "scenes/menu_scene.h"

#include <algorithm>
#include <map>
#include <mutex>
#include "look/world_stage.h"
#include "platform/render/render_model.h"
#include "platform/render/renderer.h"
#include "scenes/loading_fade.h"
#include "scenes/race_scene.h"
#include "scenes/touch_buttons_choice.h"
#include "scenes/track_geometry.h"

namespace nitro::scenes {

std::vector<glm::vec2> trackOutline(const LevelData& level, int maxPoints) {
    std::vector<glm::vec2> out;
    if (!level.geometry || level.geometry->samples().size() < 2 || maxPoints < 2) return out;
    const auto& samples = level.geometry->samples();
    const std::size_t step = std::max<std::size_t>(1, samples.size() / std::size_t(maxPoints));
    glm::vec2 lo(1e30f), hi(-1e30f);
    for (std::size_t i = 0; i < samples.size(); i += step) {
        // Seen from above with north up: x east, z north, so the picture's
        // y (down) is -z.
        const glm::vec2 p{samples[i].position.x, -samples[i].position.z};
        out.push_back(p);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    if (!level.track.loop) {  // a sprint ends where it ends
        const glm::vec2 p{samples.back().position.x, -samples.back().position.z};
        out.push_back(p);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Fitted into the unit square, aspect kept, centred; a straight sprint
    // (no width or height) stays a centred line.
    const glm::vec2 size = hi - lo;
    const float side = std::max({size.x, size.y, 1e-3f});
    const glm::vec2 offset = (glm::vec2(side) - size) * 0.5f;
    for (glm::vec2& p : out) p = (p - lo + offset) / side;
    return out;
}

namespace {

// The outlines are worked out once a process, at the first menu, and kept.
const std::vector<glm::vec2>& cachedOutline(const LevelData& level) {
    static std::mutex m;
    static std::map<std::string, std::vector<glm::vec2>> cache;
    std::lock_guard<std::mutex> lock(m);
    const std::string key = level.file + "#" + std::to_string(level.number);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, trackOutline(level, 96)).first;
    return it->second;
}

// Builds the menus' stage once a renderer draws the scene (headless: never).
class MenuStage : public nr::Component {
  public:
    nr::Handle<nr::Object> turntable;

    void start() override { tryBuild(); }
    void update() override {
        if (!built_) tryBuild();
    }

  private:
    void tryBuild() {
        if (built_ || !engine().system<nr::Renderer>()) return;
        built_ = true;
        look::buildMenuStage(engine(), &object(), turntable.get());
        if (nr::RenderSettings* rs = engine().system<nr::RenderSettings>()) rs->fog = true;
        // The stage's floor takes the plain turntable disc's place.
        if (nr::Object* t = turntable.get())
            if (nr::Object* floor = t->findChild("Floor")) floor->setActive(false);
    }
    bool built_ = false;
};

}  // namespace

MenuConfig menuConfig(const GameContent& content) {
    MenuConfig m;
    m.levelCount = int(content.levels.size());
    for (const LevelData& level : content.levels)
        m.levels.push_back({level.name, cachedOutline(level), level.track.loop});
    for (const CarData& car : content.cars.cars) {
        MenuCar c;
        c.name = car.name;
        c.price = car.price;
        c.power.speed =
            car.bars.speed * 100.f;  // the bars are 0..1 in the data, 0..100 in the menu
        c.power.braking = car.bars.braking * 100.f;
        c.power.nitro = car.bars.nitro * 100.f;
        c.bodyColor = car.colors.body;
        c.body = car.body;
        m.cars.push_back(c);
    }
    m.links.publisherPage = content.game.publisherPage;
    m.links.privacyPolicy = content.game.privacyPolicy;
    m.links.developerName = content.game.developerName;
    for (const LinkData& l : content.game.links) m.linkButtons.push_back({l.name, l.url, l.color});
    for (const LinkData& l : content.game.iconAds) m.iconAds.push_back({l.name, l.url, l.color});
    m.rateText = content.game.text("rateUs", m.rateText);
    m.raceSceneIndex = kRaceSceneIndex;
    m.bootSceneIndex = 0;
    return m;
}

MenuObjects buildMenuScene(nr::Engine& e, const GameContent& content) {
    addRaceSystems(e, content.game);  // the menu's quality, adverts and audio are the race's
    MenuObjects objects = buildMenuInterface(e, menuConfig(content));
    e.createObject("MenuStage")->addComponent<MenuStage>()->turntable = objects.turntable;
    // Our own settings rows (ghosts, catch-up, the controls and display page
    // with the touch buttons' choice).
    if (PlayerSettings* ps = objects.menu
                                 ? buildPlayerSettings(e, objects.menu->menuPanels.Settings.get())
                                 : nullptr)
        buildTouchButtonsChoice(e, ps->controlsPage.get());
    // After RACE the fade ends on the loading screen's picture, never on black.
    fadeToLoadingScreen(e, objects.menu);
    return objects;
}

void registerMenuScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    engine.registerScene(1, [content](nr::Engine& e) { buildMenuScene(e, *content); });
}

}  // namespace nitro::scenes
