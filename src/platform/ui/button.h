// A button: a tap runs its click listeners in the order they were added.
#pragma once

#include "selectable.h"
#include "widget_event.h"

namespace nr {

class Button : public Selectable {
  public:
    WidgetEvent<> onClick;

    bool clickable() const override { return true; }
    // A tap: runs onClick when the button takes input.
    bool press() override {
        if (!acceptsInput()) return false;
        onClick.invoke();
        return true;
    }
};

}  // namespace nr
