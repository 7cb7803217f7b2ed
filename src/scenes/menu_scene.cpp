// Scene 1: the menu built from cars.json, the career's level count and the
// publisher's addresses of game.json.
#include "scenes/menu_scene.h"

#include "look/world_stage.h"
#include "platform/render/render_model.h"
#include "platform/render/renderer.h"
#include "scenes/race_scene.h"

namespace nitro::scenes {

namespace {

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
        look::buildMenuStage(engine(), &object());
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
    for (const CarData& car : content.cars.cars) {
        MenuCar c;
        c.name = car.name;
        c.price = car.price;
        c.power.speed = car.bars.speed * 100.f;  // the bars are 0..1 in the data, 0..100 in the menu
        c.power.braking = car.bars.braking * 100.f;
        c.power.nitro = car.bars.nitro * 100.f;
        c.bodyColor = car.colors.body;
        m.cars.push_back(c);
    }
    m.links.publisherPage = content.game.publisherPage;
    m.links.privacyPolicy = content.game.privacyPolicy;
    m.rateText = content.game.text("rateUs", m.rateText);
    m.raceSceneIndex = kRaceSceneIndex;
    m.bootSceneIndex = 0;
    return m;
}

MenuObjects buildMenuScene(nr::Engine& e, const GameContent& content) {
    addRaceSystems(e, content.game);  // the menu's quality, adverts and audio are the race's
    MenuObjects objects = buildMenuInterface(e, menuConfig(content));
    e.createObject("MenuStage")->addComponent<MenuStage>()->turntable = objects.turntable;
    // Our own settings rows (ghosts, catch-up, the controls and display page).
    if (objects.menu) buildPlayerSettings(e, objects.menu->menuPanels.Settings.get());
    return objects;
}

void registerMenuScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    engine.registerScene(1, [content](nr::Engine& e) { buildMenuScene(e, *content); });
}

}  // namespace nitro::scenes
