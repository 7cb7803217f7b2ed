// A toggle (check box, switch) and the group that lets at most one toggle of
// a set be on. Every change of isOn, by a tap or by code, raises
// onValueChanged with the new state; setIsOnWithoutNotify changes it quietly.
#pragma once

#include <vector>

#include "platform/core/handle.h"
#include "selectable.h"
#include "widget_event.h"

namespace nr {

class ToggleGroup;

class Toggle : public Selectable {
  public:
    WidgetEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    // Turning a grouped toggle on turns the others of its group off first.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);

    ToggleGroup* group() const { return group_.get(); }
    // Joins a group (null leaves it). Joining while on turns the group's
    // other toggles off.
    void setGroup(ToggleGroup* group);

    bool clickable() const override { return true; }
    // A tap flips the toggle, except that the last toggle on in a group
    // that may not be switched off stays on.
    bool press() override;

  private:
    friend class ToggleGroup;
    void assign(bool on, bool notify);

    bool isOn_ = false;
    Handle<ToggleGroup> group_;
};

class ToggleGroup : public Component {
  public:
    // When false, a tap cannot turn off the toggle that is on.
    bool allowSwitchOff = false;

    bool anyOn() const;
    // The toggles of the group, in the order they joined.
    std::vector<Toggle*> toggles() const;

  private:
    friend class Toggle;
    void add(Toggle* t);
    void remove(Toggle* t);
    void turnOthersOff(Toggle* keep, bool notify);

    std::vector<Handle<Toggle>> members_;
};

}  // namespace nr
