// A list of callbacks that a widget raises (a button's click, a slider's or a
// toggle's new value). Listeners run in the order they were added.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace nr {

template <class... Args>
class WidgetEvent {
  public:
    using Listener = std::function<void(Args...)>;

    void addListener(Listener listener) {
        if (listener) listeners_.push_back(std::move(listener));
    }
    void removeAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }

    // Runs every listener. A listener may add or remove listeners while this
    // runs: the ones present when the event was raised all run, exactly once.
    void invoke(Args... args) const {
        const std::vector<Listener> snapshot = listeners_;
        for (const Listener& l : snapshot) l(args...);
    }

  private:
    std::vector<Listener> listeners_;
};

}  // namespace nr
