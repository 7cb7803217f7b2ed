// A slider: a value between a minimum and a maximum. Every change of the
// value, by the player or by code, raises onValueChanged with the new value;
// setValueWithoutNotify changes it quietly.
#pragma once

#include <glm/glm.hpp>

#include "rect_transform.h"
#include "selectable.h"
#include "widget_event.h"

namespace nr {

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Selectable {
  public:
    WidgetEvent<float> onValueChanged;
    SliderDirection direction = SliderDirection::LeftToRight;

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    // Changing a bound keeps the value inside the new range (raising the
    // event when that moves it). NaN bounds are ignored.
    void setMinValue(float v);
    void setMaxValue(float v);
    bool wholeNumbers() const { return wholeNumbers_; }
    void setWholeNumbers(bool on);

    float value() const { return value_; }
    // Clamped to the range (rounded when whole numbers); a NaN is ignored.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // 0 at the minimum, 1 at the maximum (0 when the range is empty).
    float normalizedValue() const;
    void setNormalizedValue(float t);

    // The value a pointer at canvasPoint means on a slider whose track is
    // trackRect (canvas space), along the slider's direction.
    float valueAt(glm::vec2 canvasPoint, const Rect& trackRect) const;

  private:
    float clampValue(float v) const;
    void assign(float v, bool notify);

    float min_ = 0.f;
    float max_ = 1.f;
    float value_ = 0.f;
    bool wholeNumbers_ = false;
};

}  // namespace nr
