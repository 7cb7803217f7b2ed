// The menu's fade onto the race-loading screen's picture.
#include "scenes/loading_fade.h"

#include "frontend/main_menu.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"

namespace nitro::scenes {

// Scales each copied part by the fade's current alpha. The product starts from the alpha stored in
// the part, not from the colour now on screen, which already holds the last frame's product and
// would shrink again every frame. A part stored at 0.8 with the fade at 0.5 is drawn at 0.4.
void FadeToLoading::lateUpdate() {
    const FadeAnimator* f = fade.get();
    if (!f) return;
    const float a = f->alpha();
    for (Part& p : parts) {
        if (nr::Image* img = p.image.get()) {
            glm::vec4 c = img->color();
            c.a = p.alpha * a;
            img->setColor(c);
        }
        if (nr::Text* t = p.text.get()) {
            glm::vec4 c = t->color();
            c.a = p.alpha * a;
            t->setColor(c);
        }
    }
}

// Copies the loading screen's direct children onto the fade object, so the picture appears
// together with the fade. Returns null, with nothing changed, when the menu, its fade or its
// loading screen is absent.
FadeToLoading* fadeToLoadingScreen(nr::Engine& e, MainMenu* menu) {
    if (!menu || !menu->FadeBackGround || !menu->menuGUI.loading) return nullptr;
    nr::Object& fadeObj = menu->FadeBackGround->object();
    nr::Object* loading = menu->menuGUI.loading.get();
    // Read before the hold below is taken, since afterwards it could not tell whether the caller
    // was already holding hooks.
    const bool wasHeld = e.hooksHeld();
    FadeToLoading* out = nullptr;
    {
        nr::Engine::HoldHooks hold(e);
        // The fade's own colour is the loading screen's background.
        if (auto* mine = fadeObj.component<nr::Image>())
            if (const auto* theirs = loading->component<nr::Image>()) {
                const glm::vec4 c = theirs->color();
                // Only the colour is taken over; the alpha stays the fade's own.
                mine->setColor({c.r, c.g, c.b, mine->color().a});
            }
        out = fadeObj.addComponent<FadeToLoading>();
        out->fade = menu->FadeBackGround;
        for (nr::Object* child : loading->children()) {
            const auto* rt = child->component<nr::RectTransform>();
            const auto* img = child->component<nr::Image>();
            const auto* text = child->component<nr::Text>();
            // The bar's fill is empty until the load begins: only its back shows.
            if (!rt || (!img && !text) || (img && img->type == nr::ImageType::Filled)) continue;
            nr::Object* copy = e.createObject(child->name(), &fadeObj);
            auto* r = copy->addComponent<nr::RectTransform>();
            r->anchorMin = rt->anchorMin;
            r->anchorMax = rt->anchorMax;
            r->pivot = rt->pivot;
            r->anchoredPosition = rt->anchoredPosition;
            r->sizeDelta = rt->sizeDelta;
            FadeToLoading::Part part;
            if (img) {
                auto* i = copy->addComponent<nr::Image>(img->sprite());
                i->setColor(img->color());
                part.image = i;
                // The unscaled alpha has to be recorded here, before the lateUpdate() call below
                // overwrites the copy's colour with the scaled one.
                part.alpha = img->color().a;
            }
            if (text) {
                auto* t = copy->addComponent<nr::Text>(text->text());
                t->setFontSize(text->fontSize());
                t->setColor(text->color());
                t->setBold(text->bold());
                t->alignment = text->alignment;
                t->outlineColor = text->outlineColor;
                t->outlineWidth = text->outlineWidth;
                part.text = t;
                part.alpha = text->color().a;
            }
            out->parts.push_back(part);
        }
        // Without this call the copies would stand at their full alpha until the first regular
        // lateUpdate().
        out->lateUpdate();  // see-through until the fade begins
    }
    // Runs after the block has ended the local hold. If the caller held hooks already, activating
    // the tree is left to the caller.
    if (!wasHeld) e.activateTree(&fadeObj);
    return out;
}

}  // namespace nitro::scenes
