/*
 * Switches toggles and keeps a group to one lit member. Taps and setters end in Toggle::assign,
 * which stops when nothing changes, clears the group first, then stores the state and raises the
 * event. The group calls assign(false) back on its members; that branch never touches the group,
 * so the two do not recurse.
 */
#include "toggle.h"

#include <algorithm>

namespace nr {

void Toggle::assign(bool on, bool notify) {
    if (on == isOn_) return;
    if (on)
        if (ToggleGroup* g = group()) g->turnOthersOff(this, notify);
    // Set after the others went off, so their listeners still see this toggle as off.
    isOn_ = on;
    if (notify) onValueChanged.invoke(isOn_);
}

void Toggle::setIsOn(bool on) {
    assign(on, true);
}
void Toggle::setIsOnWithoutNotify(bool on) {
    assign(on, false);
}

void Toggle::setGroup(ToggleGroup* g) {
    if (g == group()) return;
    if (ToggleGroup* old = group()) old->remove(this);
    group_ = g;
    if (g) {
        g->add(this);
        if (isOn_) g->turnOthersOff(this, true);
    }
}

bool Toggle::press() {
    if (!acceptsInput()) return false;
    if (isOn_) {
        ToggleGroup* g = group();
        if (g && !g->allowSwitchOff) return true;  // taken, but the group keeps it on
    }
    setIsOn(!isOn_);
    return true;
}

void ToggleGroup::add(Toggle* t) {
    // Handles of destroyed toggles are swept here, so they do not pile up.
    std::erase_if(members_, [](const Handle<Toggle>& h) { return !h; });
    members_.push_back(Handle<Toggle>(t));
}

void ToggleGroup::remove(Toggle* t) {
    std::erase_if(members_, [t](const Handle<Toggle>& h) { return !h || h.get() == t; });
}

void ToggleGroup::turnOthersOff(Toggle* keep, bool notify) {
    // Copy: a listener may change the group while we go through it.
    const std::vector<Handle<Toggle>> members = members_;
    for (const Handle<Toggle>& h : members) {
        Toggle* t = h.get();
        if (!t || t == keep || !t->isOn()) continue;
        // A listener called earlier in this loop may have moved the toggle to another group.
        if (t->group() != this) continue;
        t->assign(false, notify);
    }
}

bool ToggleGroup::anyOn() const {
    return std::any_of(members_.begin(), members_.end(),
                       [](const Handle<Toggle>& h) { return h && h->isOn(); });
}

std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    for (const Handle<Toggle>& h : members_)
        if (Toggle* t = h.get()) out.push_back(t);
    return out;
}

}  // namespace nr
