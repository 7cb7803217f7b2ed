// Scene 0: splash (when configured) -> loading screen -> menu, and the
// consent dialog the loading screen waits on.
#include "scenes/boot_scene.h"

#include <memory>

#include "base/game_services.h"
#include "platform/core/log.h"
#include "platform/services/ad_service.h"
#include "platform/services/camera.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "platform/ui/traced_panel.h"
#include "scenes/menu_interface.h"

namespace nitro::scenes {

namespace {

// Creates a child whose two anchors both sit at 0.5, so pos counts from the middle of the parent
// and size is the full width and height rather than a margin. caption() and consentButton() both
// build on it.
nr::Object* element(nr::Engine& e, nr::Object* parent, const std::string& name, glm::vec2 pos,
                    glm::vec2 size) {
    nr::Object* o = e.createObject(name, parent);
    auto* rt = o->addComponent<nr::RectTransform>();
    rt->anchorMin = rt->anchorMax = glm::vec2(0.5f);
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return o;
}

void caption(nr::Engine& e, nr::Object* parent, const std::string& name, const std::string& text,
             glm::vec2 pos, glm::vec2 size, float fontSize) {
    auto* t = element(e, parent, name, pos, size)->addComponent<nr::Text>(text);
    t->setFontSize(fontSize);
    t->alignment = nr::TextAlignment::MiddleCenter;
}

// The object's name carries the answer, as in "answerConsent(1)", and accepted is the same number
// passed on by the click.
void consentButton(nr::Engine& e, nr::Object* dialog, ConsentPrompt* prompt, int accepted,
                   glm::vec2 pos, const std::string& text) {
    nr::Object* o =
        element(e, dialog, "answerConsent(" + std::to_string(accepted) + ")", pos, {260.f, 70.f});
    o->addComponent<nr::Image>("button")->setColor({0.95f, 0.55f, 0.1f, 1.f});
    auto* b = o->addComponent<nr::Button>();
    // The listener keeps a handle instead of the raw pointer, so a click that arrives after the
    // prompt is gone does nothing.
    nr::Handle<ConsentPrompt> h(prompt);
    b->onClick.addListener([h, accepted] {
        if (ConsentPrompt* p = h.get()) p->answerConsent(accepted);
    });
    caption(e, o, "Text", text, {0.f, 0.f}, {260.f, 70.f}, 24.f);
}

// The consent question: a root that watches the advertising service and the
// dialog it shows.
nr::Object* buildConsent(nr::Engine& e) {
    // The prompt sits on the root, not on the dialog it shows and hides, so hiding the dialog
    // leaves the watcher itself active.
    nr::Object* root = e.createObject("Consent");
    root->addComponent<nr::Canvas>()->sortOrder = 20;
    root->addComponent<nr::RectTransform>()->stretchToParent();
    auto* prompt = root->addComponent<ConsentPrompt>();

    nr::Object* dialog = e.createObject("ConsentDialog", root);
    dialog->addComponent<nr::RectTransform>()->stretchToParent();
    dialog->addComponent<nr::Image>("panel")->setColor({0.05f, 0.06f, 0.09f, 0.92f});
    dialog->addComponent<nr::TracedPanel>();
    caption(
        e, dialog, "Question",
        "We use your data to show you adverts that suit you. You can change this in the settings.",
        {0.f, 80.f}, {900.f, 120.f}, 28.f);
    // The centres are 320 apart and each button is 260 wide, which leaves a gap of 60 between
    // them.
    consentButton(e, dialog, prompt, 1, {-160.f, -80.f}, "ACCEPT");
    consentButton(e, dialog, prompt, 0, {160.f, -80.f}, "DECLINE");
    // Starts hidden; ConsentPrompt::update() shows it once a question is pending.
    dialog->setActive(false);
    prompt->dialog = dialog;
    return root;
}

}  // namespace

std::vector<std::string> loadingInstructions(const GameInfo& game) {
    std::vector<std::string> out;
    // Counts up from 1 and stops at the first missing number: with texts 1, 2 and 4 the result
    // holds 1 and 2.
    for (int k = 1;; ++k) {
        auto it = game.texts.find("loadingInstruction" + std::to_string(k));
        if (it == game.texts.end()) break;
        out.push_back(it->second);
    }
    if (out.empty()) out.push_back("Loading...");  // the loading screen needs at least one
    return out;
}

void ConsentPrompt::update() {
    nr::Object* d = dialog.get();
    if (!d) return;
    const nr::AdService* ad = ads(engine());
    // Without an advertising service there is no question, so the dialog is kept hidden.
    const bool open = ad && ad->consentPending();
    if (d->activeSelf() != open) d->setActive(open);
}

void ConsentPrompt::answerConsent(int accepted) {
    nr::AdService* ad = ads(engine());
    // A tap with no question pending, such as a second one after the answer, is dropped here.
    if (!ad || !ad->consentPending()) return;
    ad->answerConsent(accepted != 0);
    // Hides the dialog at once instead of at the next update().
    if (nr::Object* d = dialog.get()) d->setActive(false);
}

void buildBootScene(nr::Engine& e, const GameContent& content, const BootSceneConfig& config) {
    nr::Object* cam = e.createObject("MainCamera");
    cam->addComponent<nr::Camera>();

    BootConfig boot;
    boot.splashFlag = config.splashFlag;
    boot.videoFolder = config.videoFolder;
    boot.brandName = config.brandName;
    // Pictures are left out in one case: a headless engine with decodePictures false.
    boot.decodePictures = config.decodePictures || !e.headless();
    boot.instructions = loadingInstructions(content.game);
    boot.menuSceneIndex = kMenuSceneIndex;
    buildBootInterface(e, boot);
    buildConsent(e);
}

// brandName and decodePictures keep the defaults of BootSceneConfig.
BootSceneConfig bootConfigFor(const GameContent& content) {
    BootSceneConfig c;
    c.splashFlag = splashFlagFor(content.game.splashVideo);
    c.videoFolder = content.dir;
    return c;
}

void registerBootScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    // Must be read from content before the next line moves the pointer away.
    const BootSceneConfig config = bootConfigFor(*content);
    registerBootScene(engine, std::move(content), config);
}

void registerBootScene(nr::Engine& engine, std::shared_ptr<const GameContent> content,
                       BootSceneConfig config) {
    // The builder holds its own shared pointer and copy of the config, so both outlive this call
    // and are there whenever the scene is built.
    engine.registerScene(kBootSceneIndex,
                         [content, config](nr::Engine& e) { buildBootScene(e, *content, config); });
}

}  // namespace nitro::scenes
