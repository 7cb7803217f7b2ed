/*
 * Resolves nested interface rectangles into canvas or screen space and walks the objects that are
 * drawn. Rectangle queries climb to the outermost canvas, then work back down, carrying an offset
 * and a scale. The drawing walk first collects and sorts root canvases, then visits each subtree
 * parent before children, which puts children on top.
 */
#include "layout.h"

#include <algorithm>

namespace nr {

Canvas* rootCanvas(const Object& obj) {
    Canvas* found = nullptr;
    // The climb goes on after a match, so an outer canvas replaces an inner one.
    for (const Object* o = &obj; o; o = o->parent())
        if (auto* c = o->component<Canvas>()) found = c;
    return found;
}

std::optional<Rect> canvasRect(const Object& obj, glm::vec2 screenSize) {
    if (!obj.component<RectTransform>()) return std::nullopt;
    Canvas* canvas = rootCanvas(obj);
    if (!canvas) return std::nullopt;

    // The chain from just below the root canvas down to the object.
    std::vector<const Object*> chain;
    // The canvas object itself is left out: its rectangle is the full canvas size, which an empty
    // chain returns unchanged.
    for (const Object* o = &obj; o && o != &canvas->object(); o = o->parent()) chain.push_back(o);
    std::reverse(chain.begin(), chain.end());

    // Each element maps its own space to canvas space by offset + scale * p.
    Rect local{glm::vec2(0.f), canvas->canvasSize(screenSize)};
    glm::vec2 offset(0.f), scale(1.f);
    for (const Object* o : chain) {
        const auto* rt = o->component<RectTransform>();
        if (!rt) continue;  // a plain grouping object passes its parent's rectangle on
        const Rect r = rt->rectIn(local);
        const glm::vec2 pivotPoint = r.min + r.size * rt->pivot;
        const glm::vec2 s(o->localScale().x, o->localScale().y);
        // Keeps the pivot in place: with a rectangle from 0 to 100, pivot 0.5 and scale 2, offset
        // becomes 50 - 100 = -50, so the edges map to -50 and 150.
        offset += scale * (pivotPoint - s * pivotPoint);
        scale *= s;
        local = r;
    }
    // A negative scale swaps the corners, so the minimum and the absolute size are taken
    // afterwards.
    glm::vec2 a = offset + scale * local.min;
    glm::vec2 b = offset + scale * local.max();
    return Rect{glm::min(a, b), glm::abs(b - a)};
}

std::optional<Rect> screenRect(const Object& obj, glm::vec2 screenSize) {
    auto r = canvasRect(obj, screenSize);
    if (!r) return std::nullopt;
    return rootCanvas(obj)->canvasToScreen(*r, screenSize);
}

namespace {

void collectRootCanvases(Object* o, std::vector<Canvas*>& out) {
    if (o->destroyPending() || !o->activeInHierarchy()) return;
    if (auto* c = o->component<Canvas>()) {
        if (c->isActiveAndEnabled()) out.push_back(c);
        return;  // canvases below it draw with it
    }
    for (Object* ch : o->children()) collectRootCanvases(ch, out);
}

void visitDrawn(Object& o, Canvas& root, const std::function<void(Object&, Canvas&)>& fn) {
    if (o.destroyPending() || !o.activeInHierarchy()) return;
    // A disabled nested canvas hides its whole subtree, not just itself.
    if (auto* c = o.component<Canvas>(); c && !c->enabled()) return;
    fn(o, root);
    // Index, not iterator: a callback may add children.
    for (std::size_t i = 0; i < o.children().size(); ++i) visitDrawn(*o.children()[i], root, fn);
}

}  // namespace

std::vector<Canvas*> canvasesInDrawOrder(const Engine& engine) {
    std::vector<Canvas*> out;
    for (Object* r : engine.roots()) collectRootCanvases(r, out);
    // Stability keeps canvases of equal sortOrder in the order they were collected.
    std::stable_sort(out.begin(), out.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
    return out;
}

void forEachInDrawOrder(const Engine& engine, const std::function<void(Object&, Canvas&)>& fn) {
    for (Canvas* c : canvasesInDrawOrder(engine)) visitDrawn(c->object(), *c, fn);
}

}  // namespace nr
