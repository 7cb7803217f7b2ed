// Scene 1: the menu built from cars.json, the career's level count and the
// publisher's addresses of game.json.
#include "scenes/menu_scene.h"

#include "scenes/race_scene.h"

namespace nitro::scenes {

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
        c.body = car.body;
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
    // Our own settings rows (ghosts, catch-up, the controls and display page).
    if (objects.menu) buildPlayerSettings(e, objects.menu->menuPanels.Settings.get());
    return objects;
}

void registerMenuScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    engine.registerScene(1, [content](nr::Engine& e) { buildMenuScene(e, *content); });
}

}  // namespace nitro::scenes
