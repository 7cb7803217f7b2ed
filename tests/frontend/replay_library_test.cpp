// The kept races' folder: names, the header line the list reads, the list
// with damaged and foreign files, and what is kept when the folder is pruned.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/replay_view.h"
#include "frontend/replay_library.h"
#include "frontend/replay_list.h"
#include "menu_fixture.h"

namespace fs = std::filesystem;
namespace replays = nitro::replays;

namespace {

fs::path freshDir() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path dir =
        fs::temp_directory_path() / ("nr-replays-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

replays::KeptRace sampleRace() {
    replays::KeptRace r;
    r.level = 3;
    r.name = "Harbour \"Loop\"\n";  // quotes and a newline stay inside the one line
    r.place = 2;
    r.cars = 8;
    r.timeS = 61.2504;
    r.completed = true;
    r.best = true;
    r.date = "2026-12-25 21:40:12";
    return r;
}

std::string keptFile(const replays::KeptRace& r) {
    return "# nitrorun recording: replay with `nitrorun replay FILE`\n" + replays::keptLine(r) +
           "# option command race\n# input recording: FRAME EVENT ARGS\n10 key Up down\n";
}

std::tm at(int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

}  // namespace

TEST(ReplayLibrary, NamesCarryTheTimeAndLevel) {
    EXPECT_EQ(replays::fileName(at(5, 7, 8, 9), 3), "20261205-070809-level03.rec");
    EXPECT_EQ(replays::fileName(at(5, 7, 8, 9), 12, 2), "20261205-070809-level12-2.rec");
    EXPECT_EQ(replays::dateText(at(5, 7, 8, 9)), "2026-12-05 07:08:09");
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {
        {"20261205-070809-level03.rec", true},     {"20261205-070809-level123.rec", true},
        {"20261205-070809-level03-2.rec", true},   {"20261205-070809-level3.rec", false},
        {"20261205-070809-level03-.rec", false},   {"20261205-070809-level03.txt", false},
        {"2026120x-070809-level03.rec", false},    {"notes.rec", false},
        {"../20261205-070809-level03.rec", false},
    };
    for (const Case& c : cases) EXPECT_EQ(replays::isKeptName(c.name), c.kept) << c.name;
}

TEST(ReplayLibrary, KeptLineReadsBackAndRefusesDamage) {
    const replays::KeptRace r = sampleRace();
    const std::string line = replays::keptLine(r);
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const auto back = replays::parseKeptLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->level, 3);
    EXPECT_EQ(back->name, r.name);
    EXPECT_EQ(back->place, 2);
    EXPECT_EQ(back->cars, 8);
    EXPECT_DOUBLE_EQ(back->timeS, 61.25);  // to the millisecond
    EXPECT_TRUE(back->completed);
    EXPECT_TRUE(back->best);
    EXPECT_EQ(back->date, r.date);

    // Every cut of the line, and hand-made damage: refused, never thrown.
    for (std::size_t n = 0; n + 1 < line.size(); ++n)
        EXPECT_NO_THROW(EXPECT_FALSE(replays::parseKeptLine(line.substr(0, n))) << n);
    const char* bad[] = {
        "# kept []",
        "# kept {\"level\": \"3\", \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"complete\", \"best\": false, \"date\": \"d\"}",
        "# kept {\"level\": 0, \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"complete\", \"best\": false, \"date\": \"d\"}",
        "# kept {\"level\": 1e30, \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"complete\", \"best\": false, \"date\": \"d\"}",
        "# kept {\"level\": 1, \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": -1, "
        "\"result\": \"complete\", \"best\": false, \"date\": \"d\"}",
        "# kept {\"level\": 1, \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"won\", \"best\": false, \"date\": \"d\"}",
        "# kept {\"level\": 1, \"name\": \"x\", \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"complete\", \"best\": 1, \"date\": \"d\"}",
        "# kept {\"level\": 1, \"name\": 5, \"place\": 1, \"cars\": 8, \"time\": 1, "
        "\"result\": \"complete\", \"best\": false, \"date\": \"d\"}",
        "# kept \xff\xfe{}",
        "#kept {}",
    };
    for (const char* b : bad) EXPECT_NO_THROW(EXPECT_FALSE(replays::parseKeptLine(b)) << b);
}

TEST(ReplayLibrary, DamagedAndForeignFilesAreListedAsUnreadable) {
    const fs::path dir = freshDir();
    replays::KeptRace r = sampleRace();
    write(dir / replays::fileName(at(3, 10, 0, 0), 3), keptFile(r));
    write(dir / "20261203-090000-level01.rec", "");
    write(dir / "20261203-080000-level01.rec",
          "\x7f"
          "ELF\x02\x01\x01\0\0\0binary");
    write(dir / "20261203-070000-level01.rec",
          "# nitrorun recording\n# option command play\n10 key Up down\n");  // no kept line
    std::string cut = keptFile(r);
    write(dir / "20261203-060000-level01.rec", cut.substr(0, cut.find("\"place\"")));
    write(dir / "notes.txt", "hello\n");
    fs::create_directory(dir / "20261203-050000-level01.rec");
    fs::create_symlink(dir / "notes.txt", dir / "20261203-040000-level01.rec");
    ::mkfifo((dir / "20261203-030000-level01.rec").c_str(), 0600);  // must not block the list
    write(dir / ".hidden", "x");
    write(dir / "20261203-020000-level01.rec.tmp-123", keptFile(r));  // being written

    // Bytes of a good file flipped here and there: whatever comes out, no crash.
    const std::string good = keptFile(r);
    std::uint32_t seed = 12345;
    for (int k = 0; k < 40; ++k) {
        std::string s = good;
        for (int flips = 0; flips < 1 + k % 5; ++flips) {
            seed = seed * 1664525u + 1013904223u;
            s[(seed >> 8) % s.size()] = char(seed >> 24);
        }
        write(dir / ("20261202-0000" + std::to_string(10 + k) + "-level02.rec"), s);
    }

    std::vector<replays::Entry> all;
    ASSERT_NO_THROW(all = replays::list(dir.string()));
    ASSERT_EQ(all.size(), 9u + 40u);
    // Newest first; the files not named as kept races last, by name.
    EXPECT_EQ(all[0].file, "20261203-100000-level03.rec");
    EXPECT_TRUE(all[0].readable);
    EXPECT_EQ(all[0].race.name, r.name);
    EXPECT_TRUE(all[0].personalBest);
    EXPECT_EQ(all.back().file, "notes.txt");
    for (std::size_t i = 1; i <= 7; ++i) {
        EXPECT_FALSE(all[i].readable) << all[i].file;
        EXPECT_FALSE(all[i].problem.empty()) << all[i].file;
    }
    EXPECT_EQ(all[3].problem, "a recording, but not of a kept race");
    EXPECT_EQ(all[5].problem, "not a regular file");
    EXPECT_EQ(all[6].problem, "a symbolic link, not followed");
    for (const auto& e : all) {
        EXPECT_NE(e.file, ".hidden");
        EXPECT_EQ(e.file.find(".tmp-"), std::string::npos);
    }
    EXPECT_TRUE(replays::list((dir / "missing").string()).empty());
    fs::remove_all(dir);
}

TEST(ReplayLibrary, PruneKeepsTheNewestFiftyAndEveryPersonalBest) {
    const fs::path dir = freshDir();
    // 52 races, oldest first: the first four are the oldest, and among them
    // level 1's and level 2's personal bests; level 3's best of race 2 was
    // beaten by race 40.
    for (int i = 0; i < 52; ++i) {
        replays::KeptRace r = sampleRace();
        r.level = i < 2 ? i + 1 : 3 + i % 4;
        r.best = i == 0 || i == 1 || i == 2 || i == 40;
        if (i == 2) r.level = 3;
        if (i == 40) r.level = 3;
        write(dir / replays::fileName(at(1 + i / 24, i % 24, 0, 0), r.level), keptFile(r));
    }
    write(dir / "notes.txt", "mine\n");
    const std::vector<replays::Entry> before = replays::list(dir.string());
    ASSERT_EQ(before.size(), 53u);
    const std::string oldest = before[51].file, secondOldest = before[50].file,
                      third = before[49].file, fourth = before[48].file;

    const std::vector<std::string> gone = replays::prune(dir.string(), 48);
    // Beyond the newest 48: races 0..3. Races 0 and 1 are their levels'
    // bests; race 2's best is no longer level 3's (race 40 beat it).
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0], third);   // race 2, older, first
    EXPECT_EQ(gone[1], fourth);  // race 3
    EXPECT_TRUE(fs::exists(dir / oldest));
    EXPECT_TRUE(fs::exists(dir / secondOldest));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));  // not a kept race: never deleted

    // With the default of 50 nothing more goes.
    EXPECT_TRUE(replays::prune(dir.string()).empty());
    EXPECT_EQ(replays::list(dir.string()).size(), 51u);
    fs::remove_all(dir);
}

TEST(ReplayLibrary, RemoveTakesOnlyANameOfTheFolder) {
    const fs::path dir = freshDir();
    write(dir / "20261201-000000-level01.rec", "x");
    write(dir.parent_path() / "outside.rec", "x");
    std::string why;
    EXPECT_FALSE(replays::remove(dir.string(), "../outside.rec", why));
    EXPECT_NE(why.find("not a file of the replay folder"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.parent_path() / "outside.rec"));
    EXPECT_TRUE(replays::remove(dir.string(), "20261201-000000-level01.rec", why));
    EXPECT_FALSE(replays::remove(dir.string(), "20261201-000000-level01.rec", why));
    fs::remove(dir.parent_path() / "outside.rec");
    fs::remove_all(dir);
}

TEST(ReplayList, RowTexts) {
    replays::KeptRace r = sampleRace();
    EXPECT_EQ(nitro::ReplayList::placeText(r), "2nd of 8");
    r.place = 11;
    r.completed = false;
    EXPECT_EQ(nitro::ReplayList::placeText(r), "FAILED, 11th of 8");
    r.place = 0;
    EXPECT_EQ(nitro::ReplayList::placeText(r), "FAILED");
    EXPECT_EQ(nitro::ReplayList::timeText(61.2504), "01:01.250");
    EXPECT_EQ(nitro::ReplayList::timeText(0.0), "00:00.000");
}

// The panel in a menu built as the game builds it: pages, keys, WATCH asking
// the window for the file, DELETE removing it, the toggle writing the setting.
TEST(ReplayList, PanelPagesWatchesAndDeletes) {
    const fs::path dir = freshDir();
    for (int i = 0; i < 19; ++i) {
        replays::KeptRace r = sampleRace();
        r.level = 1 + i % 5;
        r.name = "Track " + std::to_string(i);
        write(dir / replays::fileName(at(1, i, 0, 0), r.level), keptFile(r));
    }
    frontend_test::MenuFixture f;
    f.loadMenu();
    f.frames(2);
    auto* list = f.engine.findFirst<nitro::ReplayList>(true);
    ASSERT_NE(list, nullptr);
    list->folder = dir.string();
    ASSERT_TRUE(f.click("MainMenu/ShowReplays(true)"));
    f.frames(1);
    EXPECT_TRUE(f.active("Canvas/Replays"));
    ASSERT_EQ(list->entries().size(), 19u);
    EXPECT_EQ(list->pageText->text(), "PAGE 1 / 3");
    EXPECT_EQ(list->rows[0].level->text(), "4  Track 18");  // the newest first
    EXPECT_TRUE(f.active("Canvas/Replays/ReplayRow(7)"));

    // Keys: the next page, then the last page's three rows, the lit row moved.
    f.input->push(nr::KeyEvent{"Right", true});
    f.frames(1);
    f.input->push(nr::KeyEvent{"Right", false});
    f.input->push(nr::KeyEvent{"PageDown", true});
    f.frames(1);
    EXPECT_EQ(list->page(), 2);
    EXPECT_FALSE(f.active("Canvas/Replays/ReplayRow(3)"));
    EXPECT_FALSE(f.active("Canvas/Replays/ReplayPage(1)"));
    f.input->push(nr::KeyEvent{"Down", true});
    f.frames(1);
    EXPECT_EQ(list->litRow(), 1);
    f.input->push(nr::KeyEvent{"Enter", true});
    f.frames(1);
    const auto asked = nitro::takeReplayWatchRequest(f.engine);
    ASSERT_TRUE(asked);
    EXPECT_EQ(fs::path(*asked).filename(), replays::fileName(at(1, 1, 0, 0), 2));

    // DELETE asks first; NO keeps the file, YES deletes it and the list follows.
    const fs::path third = dir / replays::fileName(at(1, 2, 0, 0), 3);
    ASSERT_TRUE(f.click("Replays/ReplayRow(0)/DeleteReplay(0)"));
    EXPECT_TRUE(f.active("Canvas/Replays/DeleteQuestion"));
    EXPECT_EQ(list->askingAbout(), third.filename().string());
    ASSERT_TRUE(f.click("Replays/DeleteQuestion/KeepReplay"));
    EXPECT_FALSE(f.active("Canvas/Replays/DeleteQuestion"));
    EXPECT_TRUE(fs::exists(third));
    ASSERT_TRUE(f.click("Replays/ReplayRow(0)/DeleteReplay(0)"));
    ASSERT_TRUE(f.click("Replays/DeleteQuestion/ConfirmDeleteReplay"));
    EXPECT_FALSE(f.active("Canvas/Replays/DeleteQuestion"));
    EXPECT_FALSE(fs::exists(third));
    EXPECT_EQ(list->entries().size(), 18u);
    EXPECT_EQ(list->page(), 2);
    EXPECT_EQ(list->litRow(), 0);  // on the replay after the one deleted
    ASSERT_TRUE(f.click("Replays/ReplayRow(0)/Watch(0)"));
    EXPECT_EQ(fs::path(*nitro::takeReplayWatchRequest(f.engine)).filename(),
              replays::fileName(at(1, 1, 0, 0), 2));

    // Keys: Delete asks with NO lit, and Enter keeps; Escape keeps; Delete
    // twice deletes; Right lights YES and Enter deletes.
    auto press = [&](const char* key) {
        f.input->push(nr::KeyEvent{key, true});
        f.frames(1);
        f.input->push(nr::KeyEvent{key, false});
        f.frames(1);
    };
    for (const char* held : {"PageDown", "Down", "Enter"}) f.input->push(nr::KeyEvent{held, false});
    f.frames(1);
    press("Down");  // the last row of the last page
    ASSERT_EQ(list->litRow(), 1);
    const fs::path last = dir / replays::fileName(at(1, 0, 0, 0), 1);
    for (const char* answer : {"Enter", "Escape"}) {
        press("Delete");
        EXPECT_TRUE(f.active("Canvas/Replays/DeleteQuestion")) << answer;
        press(answer);
        EXPECT_FALSE(f.active("Canvas/Replays/DeleteQuestion")) << answer;
        EXPECT_TRUE(fs::exists(last)) << answer;
    }
    press("Delete");
    press("Delete");
    EXPECT_FALSE(fs::exists(last));
    // The last one gone: the light on the one before it.
    EXPECT_EQ(list->entries().size(), 17u);
    EXPECT_EQ(list->page(), 2);
    EXPECT_EQ(list->litRow(), 0);
    press("Delete");
    press("Right");
    press("Enter");
    EXPECT_EQ(list->entries().size(), 16u);
    // The last page emptied: the light on the last row of the page before.
    EXPECT_EQ(list->page(), 1);
    EXPECT_EQ(list->litRow(), 7);
    EXPECT_FALSE(f.active("Canvas/Replays/DeleteQuestion"));

    // The toggle turns keeping off; Escape closes the panel.
    ASSERT_TRUE(f.click("Replays/keepReplaysToggle"));
    EXPECT_EQ(f.store->getInt(nitro::keys::KeepReplays, 1), 0);
    f.input->push(nr::KeyEvent{"Escape", true});
    f.frames(1);
    EXPECT_FALSE(f.active("Canvas/Replays"));
    fs::remove_all(dir);
}
