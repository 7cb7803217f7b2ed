// Game-wide data (data/game.json) and the loader of all the data a race needs:
// game.json, cars.json and the career levels data/levels/01.json, 02.json, ...
//
//   { "playerName": "You",
//     "opponentNames": ["Rico", "Vega", ...],
//     "countdown": [ { "sprite": "count_ready", "sizePx": [512, 256] }, ... ],  // in the order
//     shown;
//                                                      // empty: the race starts at the start
//                                                      button
//     "texts": { "nosOffer": "...", "rateUs": "...", ... },
//     "publisherPage": "https://...", "privacyPolicy": "https://...",
//     "storePage": "https://...", "feedbackAddress": "support@example.org",
//     "developerName": "Studio", "links": [ { "name": "WEBSITE", "url": "https://..." } ],
//     "iconAds": [ { "name": "Drift King", "url": "https://...", "color": "#e04040" }, ... ],
//     "environments": { "City": { "fog": true, "farClip": 1500, "fogColor": "#a0b0c0",
//                                 "skyColor": ..., "equatorColor": ..., "groundColor": ...,
//                                 "skybox": "day", "postProcessing": true }, ... } }
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenes/car_data.h"
#include "scenes/data_error.h"
#include "scenes/level_data.h"

namespace nitro::scenes {

struct CountdownPicture {
    std::string sprite;              // sprite name
    glm::vec2 sizePx{512.f, 256.f};  // its native size
};

// The look an environment object applies when it is switched on.
struct EnvironmentLook {
    bool fog = false;
    bool postProcessing = false;
    float farClip = 2000.f;  // m, before the low-memory scaling
    glm::vec4 fogColor{0.f};
    glm::vec4 skyColor{0.f};
    glm::vec4 equatorColor{0.f};
    glm::vec4 groundColor{0.f};
    std::string skybox;  // name of a code-made sky
};

// A link of the front end: a button caption or an advert's name, and the
// web address it opens.
struct LinkData {
    std::string name;
    std::string url;
    glm::vec4 color{0.2f, 0.5f, 0.9f, 1.f};  // an advert icon's colour
};

struct GameInfo {
    std::string file;
    std::string playerName = "You";
    std::vector<std::string> opponentNames;
    std::vector<CountdownPicture> countdown;
    std::map<std::string, std::string> texts;  // interface texts by name
    std::string
        publisherPage;  // http(s) address of the store's developer page (.../store/apps/developer)
    std::string
        developerName;  // the publisher's name on the store, under the page's query key "id"
    std::string privacyPolicy;      // http(s) address of the privacy policy
    std::string storePage;          // http(s) address of this game's store page (rating)
    std::string feedbackAddress;    // plain e-mail address
    std::vector<LinkData> links;    // the menu's link buttons
    std::vector<LinkData> iconAds;  // the menu's icon adverts, cycled in order
    std::array<EnvironmentLook, 4> environments;  // by EnvironmentKind
    std::string splashVideo;  // the boot splash's file in the data folder; "" = none

    // A text by name, or fallback when the file has none.
    std::string text(const std::string& name, const std::string& fallback) const;
};

// The boot splash flag a splash file name sets (0 Elbrin .. 4 UVO), or -1.
int splashFlagFor(const std::string& file);

std::optional<GameInfo> parseGameInfo(std::string_view text, const std::string& shownName,
                                      DataProblems& problems);
std::optional<GameInfo> loadGameInfoFile(const std::string& path, const std::string& shownName,
                                         DataProblems& problems);

// Everything the race scene is built from.
struct GameContent {
    std::string dir;  // the data folder
    GameInfo game;
    CarsData cars;
    std::vector<LevelData> levels;  // the career, levels[0] is 01.json
};

// Loads dir/game.json, dir/cars.json and dir/levels/NN.json (01, 02, ... with no
// gaps), then checks them against each other (every level's opponent slots
// can get a car different from the player's and from each other). Files are
// named in messages as dir-relative paths prefixed with shownDir ("data").
std::optional<GameContent> loadGameContent(const std::string& dir, DataProblems& problems,
                                           const std::string& shownDir = "data");
// The cross-file checks alone (loadGameContent runs them).
void checkContent(const GameContent& content, DataProblems& problems);

// The data folder: $NITRORUN_DATA when set, else data/ beside the program or
// one folder up (a build folder inside the checkout), else the checkout's data/
// the program was built from.
std::string findGameDataDir(const std::string& programPath = "");

}  // namespace nitro::scenes
