/*
 * Builds the results table from the race controller's cars. StandingsManagement sorts the
 * controller's own racers list, so the new order outlasts the call, then PopulateData writes that
 * order into the rows and SetUI copies the rows to the screen texts. The last two steps must keep
 * this order, since SetUI shows what the rows hold.
 */
#include "race/standings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "race/race_manager.h"
#include "race/racer.h"

namespace nitro {

std::string formatStandingTime(float seconds) {
    // The negated test turns NaN, like a negative time, into 0. For example, 3725.4 s becomes
    // 3725400 ms and prints as "01:02:05".
    if (!(seconds > 0.f)) seconds = 0.f;
    const long long ms = std::llround(static_cast<double>(seconds) * 1000.0);
    const long long hours = (ms / 3600000) % 24;
    const long long minutes = (ms / 60000) % 60;
    const long long secs = (ms / 1000) % 60;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", hours, minutes, secs);
    return buf;
}

void StandingHandler::onEnable() {
    instance = this;
}

void StandingHandler::StandingsManagement() {
    if (RaceManager* rm = RaceManager::instance.get()) {
        std::vector<nr::Handle<Racer>> sorted = rm->racers;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const nr::Handle<Racer>& a, const nr::Handle<Racer>& b) {
                             const Racer* ra = a.get();
                             const Racer* rb = b.get();
                             // Empty handles go after the live ones, and two empty ones count as
                             // equal, which keeps the strict ordering the sort needs. Cars with
                             // equal times keep their earlier order.
                             if (!ra || !rb) return ra && !rb;
                             return ra->timeElapsed < rb->timeElapsed;
                         });
        rm->racers = std::move(sorted);
    }
    PopulateData();
    SetUI();
}

namespace {
std::vector<const Racer*> liveRacers() {
    std::vector<const Racer*> out;
    if (const RaceManager* rm = RaceManager::instance.get())
        for (const auto& r : rm->racers)
            if (r) out.push_back(r.get());
    return out;
}
}  // namespace

void StandingHandler::PopulateData() {
    const auto racers = liveRacers();
    // Row i belongs to the i-th live car; the shorter of the two lists bounds the loop.
    const std::size_t n = std::min(racers.size(), standings.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Racer& r = *racers[i];
        Standing& row = standings[i];
        row.position = static_cast<int>(i) + 1;
        row.Name = r.Name;
        row.timeElapsed = r.raceState == RaceState::Finished ? formatStandingTime(r.timeElapsed)
                                                             : kUnfinishedTime;
        if (row.bestTime) row.bestTime->setActive(r.isPlayer && r.isBestTime);
    }
}

void StandingHandler::SetUI() {
    const std::size_t count = liveRacers().size();
    for (std::size_t i = 0; i < standings.size(); ++i) {
        Standing& row = standings[i];
        if (i < count) {
            if (row.positionText) row.positionText->setText(std::to_string(row.position));
            if (row.nameText) row.nameText->setText(row.Name);
            if (row.timeText) row.timeText->setText(row.timeElapsed);
        } else {
            if (row.positionText) row.positionText->object().setActive(false);
            if (row.nameText) row.nameText->object().setActive(false);
            if (row.timeText) row.timeText->object().setActive(false);
        }
    }
}

}  // namespace nitro
