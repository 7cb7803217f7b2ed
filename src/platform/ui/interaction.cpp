/*
 * Finds widgets by object path for scripted input and by screen point for pointer input. Path
 * lookups stop at the first match in the engine's list, while hit tests walk the drawing order and
 * keep the last match. TapTracker runs the hit test at press and again at release, holding the
 * pressed widget per pointer id in between.
 */
#include "interaction.h"

#include "layout.h"
#include "slider.h"

namespace nr {

bool pathEndsWith(std::string_view path, std::string_view suffix) {
    if (suffix.empty() || !path.ends_with(suffix)) return false;
    if (path.size() == suffix.size()) return true;
    // The character before the suffix must be a separator. For "Canvas/HUD/gp_1" and "HUD/gp_1"
    // that is index 15 - 8 - 1 = 6, a '/'.
    return path[path.size() - suffix.size() - 1] == '/';
}

bool clickButton(Engine& engine, std::string_view pathSuffix) {
    if (pathSuffix.empty()) return false;
    for (Selectable* s : engine.findAll<Selectable>()) {
        if (!s->clickable() || !s->acceptsInput()) continue;
        if (!pathEndsWith(s->object().path(), pathSuffix)) continue;
        return s->press();
    }
    return false;
}

bool setSlider(Engine& engine, std::string_view pathSuffix, float value) {
    if (pathSuffix.empty()) return false;
    for (Slider* s : engine.findAll<Slider>()) {
        if (!s->acceptsInput() || !pathEndsWith(s->object().path(), pathSuffix)) continue;
        s->setValue(value);
        return true;
    }
    return false;
}

namespace {

template <class T>
T* topmostAt(Engine& engine, glm::vec2 screenPoint, glm::vec2 screenSize) {
    T* hit = nullptr;
    forEachInDrawOrder(engine, [&](Object& o, Canvas& canvas) {
        for (T* w : o.allComponents<T>()) {
            if (!w->isActiveAndEnabled()) continue;
            const auto r = canvasRect(o, screenSize);
            // Overwriting the earlier hit lets the widget drawn last win. Interactability is not
            // tested, so a disabled-looking widget still blocks what it covers.
            if (r && r->contains(canvas.screenToCanvas(screenPoint, screenSize))) hit = w;
        }
    });
    return hit;
}

}  // namespace

Button* buttonAt(Engine& engine, glm::vec2 screenPoint, glm::vec2 screenSize) {
    return topmostAt<Button>(engine, screenPoint, screenSize);
}

Selectable* selectableAt(Engine& engine, glm::vec2 screenPoint, glm::vec2 screenSize) {
    return topmostAt<Selectable>(engine, screenPoint, screenSize);
}

void TapTracker::pointerDown(int pointerId, glm::vec2 p, glm::vec2 screenSize) {
    Selectable* s = selectableAt(engine_, p, screenSize);
    // A press that lands elsewhere drops whatever this pointer id held, so a stale press cannot
    // complete at the next release.
    if (s && s->clickable() && s->acceptsInput())
        pressed_[pointerId] = Handle<Component>(s);
    else
        pressed_.erase(pointerId);
}

Selectable* TapTracker::pointerUp(int pointerId, glm::vec2 p, glm::vec2 screenSize) {
    auto it = pressed_.find(pointerId);
    if (it == pressed_.end()) return nullptr;
    Component* down = it->second.get();
    pressed_.erase(it);
    if (!down) return nullptr;  // destroyed while held
    Selectable* up = selectableAt(engine_, p, screenSize);
    // Here down is not null, so a release over empty space fails this comparison too.
    if (up != down || !up->acceptsInput()) return nullptr;
    return up;
}

}  // namespace nr
