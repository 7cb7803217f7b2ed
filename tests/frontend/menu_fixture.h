// A menu scene built the way the game builds it, over an in-memory store,
// with adverts, analytics and links that record what they are asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "frontend/link_opener.h"
#include "frontend/main_menu.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/input/input.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/ui/interaction.h"
#include "scenes/menu_interface.h"

namespace frontend_test {

// Builds an engine with the game's services and three scenes, of which only the menu is real, and
// records what the menu asks of the outside. Trace events go to one list and addresses to be
// opened to another, so tests can count them afterwards. A test changes the store or config, calls
// loadMenu, then moves time on in frames of this fixed length.
inline constexpr float kFrame = 1.f / 60.f;

struct MenuFixture {
    explicit MenuFixture(int memoryMb = 4096) {
        engine.setMemoryMb(memoryMb);
        // The callbacks here capture this, so the fixture has to stay where it was constructed.
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        engine.setTrace(&trace);
        nr::logging::setTrace(&trace);
        nitro::addGameServices(engine);
        // The game services are added first, because the store is fetched from the engine; the
        // advert callback below writes through this pointer.
        store = &nitro::prefs(engine);
        input = &engine.addSystem<nr::Input>(engine.time());
        nr::AdConfig ac;
        ac.storePageUrl = "https://store.example.org/nitro";
        ac.feedbackAddress = "help@example.org";
        ad = &engine.addSystem<nr::AdService>(
            engine, ac, [this](const std::string& k, int v) { store->setInt(k, v); },
            nr::UrlOpener([this](const std::vector<std::string>& argv) {
                // Only the last argument, the address, is kept. Reporting success without starting
                // anything lets the caller go on; LinkOpener fills the same list.
                launched.push_back(argv.back());
                return true;
            }));
        engine.addSystem<nr::AnalyticsService>(engine, nr::AnalyticsConfig{"", false});
        engine.addSystem<nitro::LinkOpener>(
            engine, nr::UrlOpener([this](const std::vector<std::string>& argv) {
                launched.push_back(argv.back());
                return true;
            }));

        config.levelCount = 5;
        config.cars = {{"Starter", 0, {40.f, 50.f, 30.f}},
                       {"Runner", 150, {55.f, 55.f, 50.f}},
                       {"Blaze", 250, {70.f, 60.f, 65.f}},
                       {"Apex", 1000, {95.f, 80.f, 90.f}}};
        config.links = {"https://store.example.org/store/apps/developer?id=Nitro+Works",
                        "https://nitro.example.org/privacy", ""};
        engine.registerScene(0, [](nr::Engine& e) { e.createObject("Boot"); });
        // The builder reads config when the scene loads, so changes made before loadMenu still
        // count.
        engine.registerScene(
            1, [this](nr::Engine& e) { objects = nitro::buildMenuInterface(e, config); });
        engine.registerScene(2, [](nr::Engine& e) { e.createObject("Race"); });
    }
    // Members are destroyed in reverse order, so trace goes before engine. Both pointers to it are
    // cleared first.
    ~MenuFixture() {
        nr::logging::setTrace(nullptr);
        engine.setTrace(nullptr);
    }

    // Each call rebuilds the scene and refills objects.
    nitro::MainMenu& loadMenu() {
        engine.loadSceneNow(1);
        return *objects.menu;
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) engine.frame(kFrame);
    }
    bool click(const std::string& path) { return nr::clickButton(engine, path); }
    // False for a missing object as well as for one hidden by a parent.
    bool active(const std::string& path) const {
        nr::Object* o = engine.findByPath(path);
        return o && o->activeInHierarchy();
    }
    int count(const std::string& ev, const std::string& field, const nlohmann::json& value) const {
        int n = 0;
        // The key is checked before it is read, because reading a missing key from a const JSON
        // object is undefined.
        for (const auto& j : events)
            if (j.value("ev", "") == ev && j.contains(field) && j[field] == value) ++n;
        return n;
    }

    nr::Engine engine;
    nr::Trace trace;
    std::vector<nlohmann::json> events;
    nr::SaveStore* store = nullptr;
    nr::Input* input = nullptr;
    nr::AdService* ad = nullptr;
    std::vector<std::string> launched;
    nitro::MenuConfig config;
    nitro::MenuObjects objects;
};

}  // namespace frontend_test
