// The main menu's REPLAYS panel: the kept races (replay_library.h) newest
// first, a page of rows at a time, each with the level's name, the date, the
// place, the time and a PB mark on the level's personal best, and WATCH and
// DELETE. WATCH asks the window to open the viewer on the file
// (requestReplayWatch); DELETE asks "DELETE THIS REPLAY?" first, and YES
// removes it. A toggle beside the pages turns keeping off and on
// (nr.KeepReplays).
//
// Mouse and touch press the buttons; keys and pads move a lit row (Up/Down,
// the d-pad), turn pages (Left/Right, PageUp/PageDown, the shoulders), watch
// the lit row (Enter, A), delete it (Delete, X) and close the panel (Escape, B).
// In the question NO is lit at first: Left/Right and the d-pad move the
// light, Enter and A answer the lit one, Delete and X (the delete key again)
// answer YES, Escape and B answer NO. After a delete the light stays where
// the replay was (on the one after it, or the one before when it was last).
//
// The panel is built by the menu's builder (menu_interface.cpp): objects
// Canvas/Replays/ReplayRow(k) with Watch(k) and DeleteReplay(k),
// ShowReplays(false), ReplayPage(-1), ReplayPage(1), keepReplaysToggle, and
// the question Canvas/Replays/DeleteQuestion with ConfirmDeleteReplay (YES)
// and KeepReplay (NO).
#pragma once

#include <string>
#include <vector>

#include "frontend/replay_library.h"
#include "platform/core/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"

namespace nr {
class Input;
}

namespace nitro {

class ReplayList : public nr::Component {
  public:
    static constexpr int kRows = 8;

    struct Row {
        nr::Handle<nr::Object> row;
        nr::Handle<nr::Image> back;  // lit for the row the keys are on
        nr::Handle<nr::Text> level, date, place, time, best;
        nr::Handle<nr::Object> watch, remove;
    };
    nr::Handle<nr::Object> panel;  // this component's object, shown over the main menu
    std::vector<Row> rows;
    nr::Handle<nr::Text> pageText;
    nr::Handle<nr::Text> emptyText;  // "NO REPLAYS YET" and the like
    nr::Handle<nr::Object> prevPage, nextPage;
    nr::Handle<nr::Toggle> keepToggle;
    // The question before a delete, with the replay it asks about and its
    // two answers (lit in turn).
    nr::Handle<nr::Object> deleteQuestion;
    nr::Handle<nr::Text> questionDetail;
    nr::Handle<nr::Image> yesBack, noBack;
    // The folder read; empty: found from saved progress (data folder/replays)
    // when the panel opens.
    std::string folder;

    void update() override;  // keys and pads while shown

    void ShowReplays(bool show);
    void Watch(int row);
    void DeleteReplay(int row);  // asks first
    void ConfirmDeleteReplay();  // YES: deletes the replay asked about
    void KeepReplay();           // NO
    void ReplayPage(int delta);
    void SetKeepReplays(nr::Toggle* toggle);

    // What the panel lists now (read when it opens and after a delete).
    const std::vector<replays::Entry>& entries() const { return entries_; }
    int page() const { return page_; }
    int pageCount() const;
    int litRow() const { return lit_; }
    // The file the delete question is about; empty when none is asked.
    const std::string& askingAbout() const { return asking_; }

    // "3rd of 8" (or "FAILED, 3rd of 8"), "01:02.345": a row's place and time.
    static std::string placeText(const replays::KeptRace& race);
    static std::string timeText(double seconds);

  private:
    void refresh();
    void show();
    const replays::Entry* entryAt(int row) const;
    void moveLit(int delta);
    void questionKeys(const nr::Input& in);
    void lightAnswer(bool yes);

    std::vector<replays::Entry> entries_;
    int page_ = 0;
    int lit_ = 0;
    std::string asking_;  // the file the question is about
    bool yesLit_ = false;
};

}  // namespace nitro
