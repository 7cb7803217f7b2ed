// Marks an interface object (a dialog, a panel, a button group, a warning)
// whose showing and hiding the trace records: "activate" when it becomes
// active in the hierarchy, "deactivate" when it leaves it, each with the
// object's path. Objects that are active when their scene is built write
// "activate" right after the trace's "scene" event, so the trace always tells
// which panels are on screen; objects destroyed with their scene write
// nothing (the next "scene" event says they are gone).
#pragma once

#include "platform/core/object.h"

namespace nr {

class TracedPanel : public Component {
  public:
    void onEnable() override;
    void onDisable() override;
};

}  // namespace nr
