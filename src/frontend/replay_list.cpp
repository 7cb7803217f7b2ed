/*
 * Shows the kept races a page at a time and lets the player watch or delete them by button,
 * keyboard or pad. Opening the panel calls refresh, which reads the folder into entries_; show
 * then paints the rows from entries_, page_ and lit_, so a change to any of these needs another
 * show. Deleting takes two steps: DeleteReplay stores the file name in asking_ and opens the
 * question, and ConfirmDeleteReplay removes the file and reads the folder again. While asking_ is
 * not empty, update sends the keys to the question instead of the list.
 */
#include "frontend/replay_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "gameplay/sound_manager.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/save/save_store.h"

namespace nitro {

namespace {

const glm::vec4 kRowColor{0.1f, 0.11f, 0.15f, 1.f};
const glm::vec4 kLitRowColor{0.32f, 0.2f, 0.06f, 1.f};
const glm::vec4 kAnswerColor{0.12f, 0.13f, 0.18f, 1.f};
const glm::vec4 kLitAnswerColor{0.85f, 0.45f, 0.08f, 1.f};
const glm::vec4 kLitYesColor{0.75f, 0.18f, 0.12f, 1.f};

void clickSound() {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
}

void setText(const nr::Handle<nr::Text>& t, const std::string& s) {
    if (nr::Text* x = t.get()) x->setText(s);
}

void setShown(const nr::Handle<nr::Object>& o, bool on) {
    if (o && o->activeSelf() != on) o->setActive(on);
}

std::string ordinalText(int n) {
    const int tens = n % 100, ones = n % 10;
    // 11 to 13 are tested on the last two digits first, so 12 and 112 take "th" while 22 takes
    // "nd".
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : ones == 1                ? "st"
                         : ones == 2                ? "nd"
                         : ones == 3                ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

}  // namespace

// Place 2 of 8 cars reads "2nd of 8", or "FAILED, 2nd of 8" for a failed race; a place of 0 counts
// as unknown and is left out.
std::string ReplayList::placeText(const replays::KeptRace& r) {
    const std::string place =
        r.place > 0 ? ordinalText(r.place) + (r.cars > 0 ? " of " + std::to_string(r.cars) : "")
                    : "";
    if (r.completed) return place;
    return place.empty() ? "FAILED" : "FAILED, " + place;
}

std::string ReplayList::timeText(double s) {
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996 s
    // becomes 60000 ms and reads "01:00.000". Negative times show as zero, and minutes run on past
    // 59.
    const long ms = std::lround(std::max(0.0, s) * 1000.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld.%03ld", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return buf;
}

int ReplayList::pageCount() const {
    // Rounds up so a part-filled page counts, and gives an empty list one page, which keeps the
    // clamps on page_ valid.
    return std::max(1, int((entries_.size() + kRows - 1) / kRows));
}

// The pointer leads into entries_, so it does not outlive the next refresh. Rows off the page or
// past the last entry give null.
const replays::Entry* ReplayList::entryAt(int row) const {
    const std::size_t i = std::size_t(page_ * kRows + row);
    return row >= 0 && row < kRows && i < entries_.size() ? &entries_[i] : nullptr;
}

void ReplayList::ShowReplays(bool on) {
    clickSound();
    if (on) {
        page_ = 0;
        lit_ = 0;
        refresh();
    }
    // Done on opening as well as closing, so a pending question cannot carry over and hold the
    // keys.
    asking_.clear();
    setShown(deleteQuestion, false);
    setShown(panel, on);
}

void ReplayList::refresh() {
    // A folder already set wins; otherwise it is the replay folder beside the save file. A store
    // without a path leaves it empty, and nothing is listed.
    std::string dir = folder;
    if (dir.empty()) {
        const std::string db = prefs(engine()).path();
        if (!db.empty())
            dir = (std::filesystem::path(db).parent_path() / replays::kFolder).string();
    }
    entries_ = dir.empty() ? std::vector<replays::Entry>{} : replays::list(dir);
    // Keeps the derived folder, which ConfirmDeleteReplay hands to replays::remove.
    if (!folder.empty() || !dir.empty()) folder = dir;
    // A shorter list may no longer have the page that was shown. The lit row is not adjusted here;
    // callers place it themselves.
    page_ = std::clamp(page_, 0, pageCount() - 1);
    if (nr::Toggle* t = keepToggle.get())
        t->setIsOnWithoutNotify(prefs(engine()).getInt(keys::KeepReplays, defaults::KeepReplays) !=
                                0);
    if (entries_.empty())
        setText(emptyText, dir.empty() ? "RACES ARE KEPT ONLY WHEN PROGRESS IS SAVED"
                                       : "NO REPLAYS YET: EVERY RACE YOU FINISH IS KEPT HERE");
    if (nr::Text* t = emptyText.get())
        setShown(nr::Handle<nr::Object>(&t->object()), entries_.empty());
    show();
}

void ReplayList::show() {
    for (int k = 0; k < int(rows.size()); ++k) {
        const Row& r = rows[std::size_t(k)];
        const replays::Entry* e = entryAt(k);
        setShown(r.row, e != nullptr);
        if (!e) continue;
        if (nr::Image* b = r.back.get()) b->setColor(k == lit_ ? kLitRowColor : kRowColor);
        // Rows are reused from page to page, so the size is set in both cases, or a small font
        // would stay behind.
        if (nr::Text* t = r.level.get()) t->setFontSize(e->readable ? 24.f : 18.f);
        if (e->readable) {
            setText(r.level, std::to_string(e->race.level) + "  " + e->race.name);
            setText(r.date, e->race.date.substr(0, 16));  // to the minute
            setText(r.place, placeText(e->race));
            setText(r.time, timeText(e->race.timeS));
            setText(r.best, e->personalBest ? "PB" : "");
        } else {
            // A foreign file's name, smaller and cut to its column.
            setText(r.level, e->file.size() > 30 ? e->file.substr(0, 27) + "..." : e->file);
            setText(r.date, "UNREADABLE");
            setText(r.place, e->problem);
            setText(r.time, "");
            setText(r.best, "");
        }
        // The two buttons follow different tests: a damaged file with a kept name can be deleted
        // but not watched, and a readable recording under another name can be watched but not
        // deleted.
        setShown(r.watch, e->readable);
        setShown(r.remove, replays::isKeptName(e->file));
    }
    setText(pageText, "PAGE " + std::to_string(page_ + 1) + " / " + std::to_string(pageCount()));
    setShown(prevPage, page_ > 0);
    setShown(nextPage, page_ + 1 < pageCount());
}

void ReplayList::Watch(int row) {
    const replays::Entry* e = entryAt(row);
    // The keys call this for the lit row whether or not its button is shown, so the test is
    // repeated here.
    if (!e || !e->readable) return;
    clickSound();
    nr::logInfo("replays: watching " + e->path);
    requestReplayWatch(engine(), e->path);
}

void ReplayList::DeleteReplay(int row) {
    const replays::Entry* e = entryAt(row);
    if (!e || !replays::isKeptName(e->file)) return;
    clickSound();
    // The name is remembered, not the row, so the answer applies to this file wherever it stands
    // in the list.
    asking_ = e->file;
    lit_ = row;  // the row asked about is the lit one
    show();
    if (e->readable)
        setText(questionDetail, std::to_string(e->race.level) + "  " + e->race.name + "   " +
                                    e->race.date.substr(0, 16) + "   " + placeText(e->race));
    else
        setText(questionDetail, e->file);
    // NO is lit at first, so a hasty Enter keeps the replay.
    lightAnswer(false);
    setShown(deleteQuestion, true);
}

void ReplayList::KeepReplay() {
    clickSound();
    asking_.clear();
    setShown(deleteQuestion, false);
}

void ReplayList::ConfirmDeleteReplay() {
    if (asking_.empty()) return;
    clickSound();
    // Emptying asking_ here ends the question whether or not the deletion then succeeds.
    const std::string file = std::exchange(asking_, std::string());
    setShown(deleteQuestion, false);
    // Where the replay stood in the list: the light stays there.
    int at = page_ * kRows + lit_;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].file == file) at = int(i);
    std::string why;
    if (!replays::remove(folder, file, why)) {
        nr::logWarn("replays: " + why);
        return;
    }
    nr::logInfo("replays: deleted " + file);
    refresh();
    // After the refresh the old index belongs to the next entry, so the light moves on to it.
    // Deleting the last of five (index 4) clamps to 3, and an emptied list gives 0.
    const int to = std::clamp(at, 0, std::max(0, int(entries_.size()) - 1));
    page_ = to / kRows;
    lit_ = to % kRows;
    show();
}

void ReplayList::lightAnswer(bool yes) {
    yesLit_ = yes;
    if (nr::Image* b = yesBack.get()) b->setColor(yes ? kLitYesColor : kAnswerColor);
    if (nr::Image* b = noBack.get()) b->setColor(yes ? kAnswerColor : kLitAnswerColor);
}

void ReplayList::questionKeys(const nr::Input& in) {
    auto any = [&in](std::initializer_list<const char*> names) {
        for (const char* k : names)
            if (in.keyDown(k)) return true;
        return false;
    };
    if (any({"Escape", "GamepadB", "Backspace"})) return KeepReplay();
    if (any({"Delete", "GamepadX"})) return ConfirmDeleteReplay();
    // Handled before Enter, so if both arrive in one frame the answer just switched to is the one
    // taken.
    if (any({"Left", "Right", "GamepadDpadLeft", "GamepadDpadRight", "Tab"})) lightAnswer(!yesLit_);
    if (any({"Enter", "KeypadEnter", "GamepadA", "Space"}))
        return yesLit_ ? ConfirmDeleteReplay() : KeepReplay();
}

void ReplayList::ReplayPage(int delta) {
    const int to = std::clamp(page_ + delta, 0, pageCount() - 1);
    // At either end the page does not change, so there is no click and the lit row stays.
    if (to == page_) return;
    clickSound();
    page_ = to;
    lit_ = 0;
    show();
}

void ReplayList::SetKeepReplays(nr::Toggle* t) {
    if (t) prefs(engine()).setInt(keys::KeepReplays, t->isOn() ? 1 : 0);
}

void ReplayList::moveLit(int delta) {
    // The last page may be part-filled; an empty list gives 0 and there is nothing to light.
    const int onPage = std::min<int>(kRows, int(entries_.size()) - page_ * kRows);
    if (onPage <= 0) return;
    int to = lit_ + delta;
    if (to < 0 && page_ > 0) {
        --page_;
        // A page before another one is full, so its last row holds an entry.
        lit_ = kRows - 1;
    } else if (to >= onPage && page_ + 1 < pageCount()) {
        ++page_;
        lit_ = 0;
    } else {
        lit_ = std::clamp(to, 0, onPage - 1);
    }
    show();
}

void ReplayList::update() {
    const nr::Input* in = engine().system<nr::Input>();
    if (!in) return;
    // Must come before the list's own keys: Escape would otherwise close the whole panel and Enter
    // would start the replay.
    if (!asking_.empty()) return questionKeys(*in);
    auto any = [in](std::initializer_list<const char*> names) {
        for (const char* k : names)
            if (in->keyDown(k)) return true;
        return false;
    };
    if (any({"Escape", "GamepadB", "Backspace"})) return ShowReplays(false);
    if (any({"Up", "GamepadDpadUp"})) moveLit(-1);
    if (any({"Down", "GamepadDpadDown"})) moveLit(1);
    if (any({"Left", "PageUp", "GamepadDpadLeft", "GamepadLeftShoulder"})) ReplayPage(-1);
    if (any({"Right", "PageDown", "GamepadDpadRight", "GamepadRightShoulder"})) ReplayPage(1);
    // Runs after the movement keys, so it acts on the row they have just lit.
    if (any({"Enter", "KeypadEnter", "GamepadA"})) Watch(lit_);
    if (any({"Delete", "GamepadX"})) DeleteReplay(lit_);
}

}  // namespace nitro
