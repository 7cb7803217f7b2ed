// Builders of the boot and menu scenes' objects: controllers, interface,
// turntable cars, every widget bound to its handler.
#include "scenes/menu_interface.h"

#include <array>
#include <functional>

#include "frontend/assets_loading.h"
#include "frontend/rate_system.h"
#include "frontend/replay_list.h"
#include "frontend/splash_video.h"
#include "gameplay/sound_manager.h"
#include "look/car_visuals.h"
#include "platform/core/log.h"
#include "platform/render/render_model.h"
#include "platform/services/camera.h"
#include "platform/ui/builder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/line_picture.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/traced_panel.h"
#include "platform/video/video_player.h"
#include "platform/video/video_writer.h"

namespace nitro {

namespace {

using nr::Engine;
using nr::Object;

// Where round the turntable the menu camera starts, in degrees about the
// vertical from straight behind the car.
constexpr float kMenuCameraStartDeg = 145.f;

// Opaque: nothing of the menu behind a panel shows through it.
const glm::vec4 kPanelColor{0.05f, 0.06f, 0.09f, 1.f};
// Shared by the buttons, the toggles, the rim of the title plate and the fill of both loading
// bars, so a change here recolours all of them together.
const glm::vec4 kButtonColor{0.95f, 0.55f, 0.1f, 1.f};
// The colour each level card's three stars are built with, before any result is shown on them.
const glm::vec4 kDimStar{0.25f, 0.25f, 0.25f, 1.f};
// The colours offered for both the rims and the smoke. colorPicker makes one swatch per entry and
// its bar is sized for eight: a ninth would be centred at 40 + 68 * 8 = 584, past the bar's width
// of 560.
const std::array<glm::vec4, 8> kPalette{{
    {1.f, 1.f, 1.f, 1.f},
    {0.1f, 0.1f, 0.1f, 1.f},
    {0.9f, 0.1f, 0.1f, 1.f},
    {1.f, 0.55f, 0.f, 1.f},
    {1.f, 0.9f, 0.1f, 1.f},
    {0.1f, 0.8f, 0.2f, 1.f},
    {0.1f, 0.4f, 1.f, 1.f},
    {0.6f, 0.2f, 0.9f, 1.f},
}};

// Calls the undo of held hooks: builds with hooks held, then, when the
// caller was not already holding them (not a scene load), fires them.
class Build {
  public:
    // Starts holding hooks at once, so components added afterwards can have their fields filled in
    // before any of their hooks run. The caller's own state is read first, because finish() needs
    // to know who is responsible for firing them.
    explicit Build(Engine& e)
        : e_(e), wasHeld_(e.hooksHeld()), hold_(std::make_unique<Engine::HoldHooks>(e)) {}
    // Every top-level object has to be made here or passed to adopt(). finish() activates only the
    // trees in this list, so a root created directly on the engine would be left out when the
    // caller was not holding hooks. Children need no entry, since they belong to their root's
    // tree.
    Object* root(const std::string& name) {
        Object* o = e_.createObject(name);
        roots_.push_back(o);
        return o;
    }
    // A root made by another builder.
    void adopt(Object* o) {
        // A null is ignored, so the result of another builder can be passed on unchecked.
        if (o) roots_.push_back(o);
    }
    // Call this once, after the last field is set. Our own hold is released first, and only then
    // are the trees activated, in the order the roots were made. When the caller already held
    // hooks, nothing is activated here and that is left to the caller.
    void finish() {
        hold_.reset();
        if (!wasHeld_)
            for (Object* r : roots_) e_.activateTree(r);
    }

  private:
    Engine& e_;
    // Must stay declared above hold_. Members are initialised in the order of declaration, so the
    // other way round this would see our own hold, read true, and finish() would then never
    // activate anything.
    bool wasHeld_;
    // A pointer rather than a plain member, so that finish() can end the hold at a chosen moment
    // instead of at the end of the object's life.
    std::unique_ptr<Engine::HoldHooks> hold_;
    std::vector<Object*> roots_;
};

using nr::ui::element;
using nr::ui::fullScreen;

// Makes a full-screen layer with a solid background. Pass a colour with zero alpha where the 3D
// scene has to stay visible, as the main menu and the garage do. The active flag decides whether
// the panel shows when the scene starts; of the menu's panels only the main one does.
Object* panel(Engine& e, Object* parent, const std::string& name, bool active,
              glm::vec4 color = kPanelColor) {
    Object* o = fullScreen(e, parent, name);
    o->addComponent<nr::Image>("panel_solid")->setColor(color);
    o->addComponent<nr::TracedPanel>();
    o->setActive(active);
    return o;
}

// Positions here and in the helpers below work alike: the anchor is a fraction of the parent, with
// (0, 0) at the bottom left and (1, 1) at the top right, and pos runs from there to the element's
// centre. So an element anchored left at x 70 and 90 wide covers 25 to 115.
nr::Text* label(Engine& e, Object* parent, const std::string& name, const std::string& text,
                glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, float fontSize = 28.f) {
    return nr::ui::textElement(e, parent, name, anchor, pos, size, text, fontSize);
}

// The game's name on the loading screen and at the top of the main menu: heavy letters, NITRO in
// the buttons' orange and RUN in white, outlined, on a dark plate with an orange rim, so it reads
// over any sky and skyline behind it.
void title(Engine& e, Object* parent, glm::vec2 anchor, glm::vec2 at) {
    // With the rim the title is 552 wide, so on a canvas 1100 wide it reaches from 274 to 826. The
    // balance, 220 wide and centred 150 from the right edge, starts at 840, which leaves 14 units
    // between them.
    const glm::vec2 plate{540.f, 124.f}, rim{6.f, 6.f};  // clear of the balance at 4:3
    // Rim, plate and text are siblings at the same anchor, and later siblings draw over earlier
    // ones. The rim goes first and is 6 units larger on each side, so only its edge stays visible
    // round the plate.
    element(e, parent, "TitleRim", anchor, at, plate + rim * 2.f)
        ->addComponent<nr::Image>("button")
        ->setColor(kButtonColor);
    element(e, parent, "TitlePlate", anchor, at, plate)
        ->addComponent<nr::Image>("panel_solid")
        ->setColor({0.05f, 0.06f, 0.09f, 0.92f});
    nr::Text* t = label(e, parent, "Title", "NITRO <color=#ffffff>RUN</color>", anchor,
                        at + glm::vec2(0.f, 2.f), plate, 84.f);
    t->setBold(true);
    // Colours NITRO only, because the colour tag inside the string sets RUN to white.
    t->setColor({1.f, 0.6f, 0.12f, 1.f});
    t->outlineColor = {0.02f, 0.02f, 0.03f, 1.f};
    t->outlineWidth = 3.f;
}

// Builds a button in the menu's orange with an optional caption. Swatches and link buttons pass an
// empty onClick and add their listener afterwards, because that listener needs the button's own
// image or a component placed on the button.
nr::Button* button(Engine& e, Object* parent, const std::string& name, const std::string& caption,
                   glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, std::function<void()> onClick) {
    nr::Button* b =
        nr::ui::buttonElement(e, parent, name, anchor, pos, size, "button", std::move(onClick));
    b->component<nr::Image>()->setColor(kButtonColor);
    // Swatches, level cards, stars and advert pictures pass no caption and so get no text child;
    // they bring their own picture or labels.
    if (!caption.empty())
        label(e, &b->object(), "Text", caption, {0.5f, 0.5f}, {0.f, 0.f}, size, 24.f);
    return b;
}

// Builds a progress bar from two images of the same place and size: a dark back named with the
// suffix "Back", then the coloured fill over it. The fill is what is returned, so callers change
// its fill amount and the back stays whole.
nr::Image* bar(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos,
               glm::vec2 size, glm::vec4 color) {
    Object* back = element(e, parent, name + "Back", anchor, pos, size);
    back->addComponent<nr::Image>("bar_back")->setColor({0.15f, 0.15f, 0.15f, 1.f});
    Object* o = element(e, parent, name, anchor, pos, size);
    auto* img = o->addComponent<nr::Image>("bar");
    // The fill amount cuts the picture horizontally and leaves the rectangle's size alone. It
    // starts at 0, so an untouched bar shows only its back.
    img->type = nr::ImageType::Filled;
    img->fillMethod = nr::FillMethod::Horizontal;
    img->setColor(color);
    img->setFillAmount(0.f);
    return img;
}

// Builds a captioned toggle anchored at the centre of its parent. A caller that wants it elsewhere
// has to move the anchors afterwards, as the replays panel does.
nr::Toggle* toggle(Engine& e, Object* parent, const std::string& name, const std::string& caption,
                   glm::vec2 pos, std::function<void(nr::Toggle*)> onChange) {
    Object* o = element(e, parent, name, {0.5f, 0.5f}, pos, {220.f, 56.f});
    o->addComponent<nr::Image>("toggle")->setColor(kButtonColor);
    auto* t = o->addComponent<nr::Toggle>();
    // The listener keeps a handle, not the raw pointer, and looks it up at each change. The new
    // state is dropped and the toggle itself is passed on, so the handler can read the state from
    // it.
    nr::Handle<nr::Toggle> self(t);
    t->onValueChanged.addListener([self, onChange](bool) {
        if (nr::Toggle* tg = self.get()) onChange(tg);
    });
    label(e, o, "Text", caption, {0.5f, 0.5f}, {0.f, 0.f}, {220.f, 56.f}, 22.f);
    return t;
}

// The coin balance: a coin and the number beside it, right-aligned at the
// top right of its panel.
nr::Text* balance(Engine& e, Object* parent, const std::string& name) {
    // The coin covers x 4 to 44 of the box and the text 50 to 210. The text is left-aligned, so a
    // growing number extends to the right and keeps its distance from the coin.
    Object* box = element(e, parent, name + "Box", {1.f, 1.f}, {-150.f, -50.f}, {220.f, 56.f});
    element(e, box, "coin", {0.f, 0.5f}, {24.f, 0.f}, {40.f, 40.f})
        ->addComponent<nr::Image>("coin");
    nr::Text* t = label(e, box, name, "0", {0.f, 0.5f}, {130.f, 0.f}, {160.f, 56.f}, 34.f);
    t->alignment = nr::TextAlignment::MiddleLeft;
    return t;
}

// A handler of the menu, called only while the menu lives.
template <class Fn>
std::function<void()> call(MainMenu* menu, Fn fn) {
    // Handlers live in widgets that may outlast the controller, so the menu is looked up at the
    // moment of the click and a late click does nothing. What fn captures is copied in here; it
    // must not hold references to locals of the builder.
    nr::Handle<MainMenu> h(menu);
    return [h, fn]() {
        if (MainMenu* m = h.get()) fn(*m);
    };
}

nr::MaterialRef material(const std::string& name, glm::vec4 color,
                         const std::string& texture = "") {
    return nr::makeMaterial(name, color, texture);
}

nr::MeshRenderer* mesh(Object* o, nr::MeshKind kind, nr::MaterialRef mat) {
    return nr::addMeshRenderer(o, kind, std::move(mat));
}

// A turntable car: the race car's look (body, lights, wheels with the rim
// material the garage paints), the rear axle that spins while the smoke
// preview runs and the tyre smoke.
VehicleSetting buildCar(Engine& e, Object* turntable, int index, const MenuCar& car,
                        std::vector<nr::MaterialRef>& resettable) {
    // Name, price and power come straight from the configuration. The materials and objects made
    // below are stored in the same record, so the controller can repaint the rims and smoke and
    // turn the wheels without searching the tree.
    VehicleSetting v;
    v.name = car.name;
    v.price = car.price;
    v.vehiclePower = car.power;
    Object* root = e.createObject("Car" + std::to_string(index), turntable);
    auto body = material(car.name + " body", car.bodyColor);
    // This same material goes to addCarVisuals for the wheels and into the record for painting.
    // Replacing it with a new one in just one of the two places would part the garage's paint from
    // the wheels on screen.
    v.ringMat = material(car.name + " rims", glm::vec4(1.f));
    v.ringMat->setColor("_DiffuseColor", glm::vec4(1.f));
    v.smokeMat = material(car.name + " smoke", glm::vec4(1.f));
    v.smokeMat->setColor("_TintColor", {0.8f, 0.8f, 0.8f, 0.2f});
    // Only the rim material is listed for reset; the body and smoke materials are not.
    resettable.push_back(v.ringMat);

    // The same body and wheels as the race car: wheels where a car of the
    // race's size has them, the rim material the one the garage paints.
    constexpr float kRadius = 0.35f, kTrack = 0.8f, kAxle = 1.35f;
    // Gives the order FL, FR, RL, RR: the front has positive z and the left negative x.
    for (float z : {kAxle, -kAxle})
        for (float x : {-kTrack, kTrack}) {
            Object* w = e.createObject(
                std::string("wheel_") + (z > 0.f ? "F" : "R") + (x < 0.f ? "L" : "R"), root);
            // The wheel object sits at 0.35 + 0.24 = 0.59 and its "visual" child 0.24 lower, at
            // 0.35. That is the wheel's radius, so the tyre just touches height 0. The two offsets
            // have to change together.
            w->setLocalPosition({x, kRadius + 0.24f, z});
            e.createObject("visual", w)->setLocalPosition({0.f, -0.24f, 0.f});
        }
    // Only a menu that draws builds the meshes.
    if (nr::drawsScene(e)) look::addCarVisuals(root, car.bodyColor, kRadius, car.body, v.ringMat);
    // The rear pair on one axle that the smoke preview spins about its X.
    Object* rear = e.createObject("rearWheels", root);
    rear->setLocalPosition({0.f, kRadius, -kAxle});
    for (Object* visual : look::carWheelVisuals(*root)) {
        // Front wheels, at z 1.35, keep their own parents. Only the visuals whose wheel lies at z
        // -1.35 move to the axle.
        if (visual->parent()->localPosition().z > 0.f) continue;
        visual->setParent(rear, true);
    }
    v.rearWheels = rear;

    // Sits low behind the rear axle, at z -1.9 against the axle's -1.35. It is built switched off,
    // so a car emits no smoke until the preview turns the object on.
    Object* smoke = e.createObject("wheelSmokes", root);
    smoke->setLocalPosition({0.f, 0.1f, -1.9f});
    auto* ps = smoke->addComponent<nr::ParticleSystem>();
    ps->emissionRate = 40.f;
    // The same grey and alpha as the tint of the smoke material above, so particles and material
    // start out alike.
    ps->startColor = {0.8f, 0.8f, 0.8f, 0.2f};
    // The renderer carries no mesh of its own; it is there to give the particles their material.
    mesh(smoke, nr::MeshKind::None, v.smokeMat);
    smoke->setActive(false);
    v.wheelSmokes = smoke;

    v.vehicle = root;
    return v;
}

// Builds one row of swatches, hidden at first. The rim picker and the smoke picker both come from
// here and share one position, so they are meant to be shown one at a time. The image returned is
// the bar behind the swatches, and its object is what shows or hides the row.
nr::Image* colorPicker(Engine& e, Object* parent, const std::string& name, MainMenu* menu) {
    Object* o = element(e, parent, name, {0.5f, 0.f}, {0.f, 150.f}, {560.f, 80.f});
    auto* img = o->addComponent<nr::Image>("panel");  // a bar behind the swatches
    img->setColor({0.1f, 0.1f, 0.1f, 0.9f});
    for (int k = 0; k < int(kPalette.size()); ++k) {
        // Swatches are 56 wide and 68 apart. The first is centred at 40 and the eighth at 40 + 68
        // * 7 = 516, so the row covers 12 to 544 of the bar's 560.
        nr::Button* b = button(e, o, "ActiveCurrentColor(" + std::to_string(k) + ")", "",
                               {0.f, 0.5f}, {40.f + 68.f * k, 0.f}, {56.f, 56.f}, {});
        auto* swatch = b->component<nr::Image>();
        swatch->setSprite("swatch");  // drawn in exactly the colour it paints
        swatch->setColor(kPalette[k]);
        // The handler receives the swatch image itself and not an index, so the colour set on the
        // image is also the colour chosen.
        nr::Handle<nr::Image> sw(swatch);
        b->onClick.addListener(call(menu, [sw](MainMenu& m) { m.ActiveCurrentColor(sw.get()); }));
    }
    o->setActive(false);
    return img;
}

}  // namespace

// ---- boot ---------------------------------------------------------------------

BootObjects buildBootInterface(Engine& e, const BootConfig& config) {
    // Builds the loading screen first and then, if one is configured, the splash in front of it.
    // All the fields are filled in while hooks are held, and build.finish() at the end lets the
    // components start.
    Build build(e);
    BootObjects out;

    Object* screen = build.root("LoadingScreen");
    screen->addComponent<nr::Canvas>();
    screen->addComponent<nr::RectTransform>()->stretchToParent();
    screen->addComponent<nr::TracedPanel>();
    fullScreen(e, screen, "Background")
        ->addComponent<nr::Image>("loading_background")
        ->setColor({0.03f, 0.03f, 0.05f, 1.f});
    title(e, screen, {0.5f, 0.5f}, {0.f, 160.f});
    nr::Text* show =
        label(e, screen, "ShowText", "", {0.5f, 0.f}, {0.f, 200.f}, {1100.f, 80.f}, 30.f);
    nr::Image* fill =
        bar(e, screen, "FillBar", {0.5f, 0.f}, {0.f, 110.f}, {900.f, 28.f}, kButtonColor);
    // The script gets its text, bar and next scene here, after both widgets exist.
    auto* loading = screen->addComponent<AssetsLoadingScript>();
    loading->Instructions = config.instructions;
    loading->ShowText = show;
    loading->FillBar = fill;
    loading->nextSceneIndex = config.menuSceneIndex;
    out.loading = loading;
    out.loadingScreen = screen;

    // A negative flag means no splash: the loading screen then stays active and out.splash keeps
    // its default. Values 0 to 4 each set exactly one of the five switches below.
    if (config.splashFlag >= 0) {
        Object* s = build.root("SplashVideo");
        // Draws the splash canvas over the loading screen's, which keeps the default order.
        s->addComponent<nr::Canvas>()->sortOrder = 10;
        s->addComponent<nr::RectTransform>()->stretchToParent();
        s->addComponent<nr::Image>("video")->setColor({0.f, 0.f, 0.f, 1.f});
        s->addComponent<nr::TracedPanel>();
        auto* splash = s->addComponent<SplashVideo>();
        splash->elbrinSplash = config.splashFlag == 0;
        splash->oxaSplash = config.splashFlag == 1;
        splash->pemblySplash = config.splashFlag == 2;
        splash->norvickSplash = config.splashFlag == 3;
        splash->uvoSplash = config.splashFlag == 4;
        splash->videoFolder = config.videoFolder;
        splash->decodePictures = config.decodePictures;
        // The splash holds the screen that was switched off for it, which gives it the object to
        // bring up when it is done.
        splash->loadingScreen = screen;
        // Asked only after the switches are set, since the choice of file depends on them. With a
        // folder "videos" and a chosen "a.mp4" the path becomes "videos/a.mp4"; with no folder the
        // name is used as it is.
        const std::string chosen = splash->chosenVideo();
        const std::string path =
            config.videoFolder.empty() ? chosen : config.videoFolder + "/" + chosen;
        // A title video is made only as a stand-by: a brand name must be set, the file at the path
        // must not be playable already, and a decoder must be there to show the result. A playable
        // file is therefore never overwritten. The checks run left to right, so without a brand
        // name the file is not even probed.
        if (!config.brandName.empty() && !video::probe(path).playable &&
            video::decoderAvailable()) {
            std::string why;
            // A failed write is only logged. The boot goes on with the splash component in place,
            // so a missing video does not stop the scene from being built.
            if (video::writeTitleVideo(path, config.brandName, 2.0, 640, 360, &why))
                nr::logInfo("made the splash video " + path);
            else
                nr::logWarn("could not make the splash video: " + why);
        }
        // Hidden until the splash is over. This comes after the screen is fully built, and before
        // finish(), so the loading script does not start behind the splash.
        screen->setActive(false);
        out.splash = splash;
    }
    build.finish();
    return out;
}

// ---- menu ---------------------------------------------------------------------

namespace {

// The menu's interface, built in the order its objects appear in the scene
// (which decides what is drawn over what and which button a click path
// finds first): scenery, controller, canvas, then each panel and dialog.
class MenuBuilder {
  public:
    MenuBuilder(Engine& engine, const MenuConfig& cfg) : e(engine), config(cfg), build(engine) {}

    // The order of the calls matters beyond drawing, because steps use what earlier ones stored.
    // scenery() sets the turntable and camera for controller(), which sets the menu and canvas for
    // the rest; mainPanelButtons() sets the main panel that the adverts, rating and replays add
    // to; garage() and settingsPanel() make the panels that their second halves fill.
    MenuObjects run() {
        // The sound manager is a single instance, so one that already exists is kept and no second
        // is made. A new one is adopted so that it is activated together with the menu's own
        // roots.
        if (config.soundManager && !SoundManager_Script::_instance)
            build.adopt(SoundManager_Script::create(e));
        scenery();
        controller();
        mainPanelButtons();
        iconAdverts();
        garage();
        garageCustomizing();
        levelSelect();
        settingsPanel();
        settingsToggles();
        eraseQuestion();
        enoughMoneyNotice();
        rateUs();
        replaysPanel();
        fadeAndLoading();
        // The results are copied out before finish(), though the objects' hooks run only inside
        // it.
        out.menu = menu;
        out.canvas = canvas;
        out.turntable = turntable;
        build.finish();
        return out;
    }

  private:
    // The turntable and the camera that orbits it.
    void scenery() {
        // Scenery comes first because the cars are created as children of this root and the
        // controller needs the camera.
        turntable = build.root("vehicleRoot");
        Object* floor = e.createObject("Floor", turntable);
        floor->setLocalScale({12.f, 0.1f, 12.f});
        mesh(floor, nr::MeshKind::Cylinder, material("turntable", {0.2f, 0.2f, 0.22f, 1.f}));
        Object* camObj = build.root("MenuCamera");
        // The camera starts at the car's front three-quarter (the orbit
        // then turns it round the car).
        const glm::quat start =
            glm::angleAxis(glm::radians(kMenuCameraStartDeg), glm::vec3(0.f, 1.f, 0.f));
        // Turning (0, 2.2, -7.5) by 145 degrees about the vertical gives about (-4.3, 2.2, 6.1).
        // Positive z is the car's front, so the camera stands ahead of the car and to its left,
        // still 7.5 from the axis.
        camObj->setPosition(start * glm::vec3(0.f, 2.2f, -7.5f));
        // The same turn is applied to the view direction, so the camera keeps facing the
        // turntable's axis whatever the start angle. The direction drops 0.18 per unit, so over
        // 7.5 units it falls 1.35 and meets the axis at a height of 0.85, about the middle of a
        // car.
        camObj->setRotation(start * glm::quatLookAtLH(glm::normalize(glm::vec3(0.f, -0.18f, 1.f)),
                                                      glm::vec3(0.f, 1.f, 0.f)));
        cam = camObj->addComponent<nr::Camera>();
        cam->clearColor = {0.08f, 0.09f, 0.12f, 1.f};
        build.root("Sun")->addComponent<nr::Light>();
    }

    // The controller with its turntable cars, and the canvas of the panels.
    void controller() {
        // Hooks are still held here, so the component can be filled in step by step, through all
        // the later methods, before it first runs.
        Object* menuObj = build.root("MainMenu");
        menu = menuObj->addComponent<MainMenu>();
        menu->vehicleRoot = turntable;
        menu->menuCamera = cam;
        menu->links = config.links;
        menu->raceSceneIndex = config.raceSceneIndex;
        menu->bootSceneIndex = config.bootSceneIndex;
        // Cars are appended in the order of the configuration, so an index into vehicleSetting is
        // also an index into config.cars. Each call also adds the car's rim material to
        // allRestMaterials.
        for (int i = 0; i < int(config.cars.size()); ++i)
            menu->vehicleSetting.push_back(
                buildCar(e, turntable, i, config.cars[i], menu->allRestMaterials));

        // All panels are children of this one canvas. Their order of creation is what puts the
        // dialogs over the panels and the loading screen over everything.
        canvas = build.root("Canvas");
        canvas->addComponent<nr::Canvas>();
        canvas->addComponent<nr::RectTransform>()->stretchToParent();
    }

    // The main menu: the title, the ways to the races, the garage and the
    // settings, the links, the balance.
    void mainPanelButtons() {
        MenuPanels& panels = menu->menuPanels;
        // The zero alpha keeps the turntable and the car visible behind the buttons.
        mainPanel = panel(e, canvas, "MainMenu", true, {0.f, 0.f, 0.f, 0.f});
        panels.MainMenu = mainPanel;
        title(e, mainPanel, {0.5f, 1.f}, {0.f, -96.f});
        // Button names spell the handler and its argument, here CurrentPanel with 2. Click paths
        // find buttons by these names, so a change of name or argument has to be made in both
        // places.
        button(e, mainPanel, "CurrentPanel(2)", "PLAY", {0.5f, 0.f}, {0.f, 170.f}, {320.f, 90.f},
               call(menu, [](MainMenu& m) { m.CurrentPanel(int(Panels::SelectLevel)); }));
        button(e, mainPanel, "CurrentPanel(1)", "GARAGE", {0.5f, 0.f}, {0.f, 60.f}, {320.f, 80.f},
               call(menu, [](MainMenu& m) { m.CurrentPanel(int(Panels::SelectVehicle)); }));
        button(e, mainPanel, "SettingActive(true)", "SETTINGS", {0.f, 0.f}, {150.f, 60.f},
               {240.f, 70.f}, call(menu, [](MainMenu& m) { m.SettingActive(true); }));
        button(e, mainPanel, "MoreGames", "MORE GAMES", {1.f, 0.f}, {-150.f, 60.f}, {240.f, 70.f},
               call(menu, [](MainMenu& m) { m.MoreGames(); }));
        button(e, mainPanel, "ShowPrivacyPolicy", "PRIVACY", {1.f, 0.f}, {-150.f, 150.f},
               {240.f, 70.f}, call(menu, [](MainMenu& m) { m.ShowPrivacyPolicy(); }));
        // The balance is shown on this panel and on the level panel, and both texts go into one
        // list, so an update of the coins can reach both.
        menu->balanceTexts.push_back(balance(e, mainPanel, "CoinBalance"));
        // Link buttons: each opens its own address (OpenURL), stacked above PRIVACY.
        for (std::size_t k = 0; k < config.linkButtons.size(); ++k) {
            const MenuLink& link = config.linkButtons[k];
            // The buttons are 70 high and 90 apart, which leaves gaps of 20. MORE GAMES is at 60
            // and PRIVACY at 150, so the links follow at 240, 330 and so on upwards.
            nr::Button* b =
                button(e, mainPanel, "OpenTab(" + std::to_string(k) + ")", link.name, {1.f, 0.f},
                       {-150.f, 240.f + 90.f * float(k)}, {240.f, 70.f}, {});
            auto* opener = b->object().addComponent<OpenURL>();
            // The address is copied into the listener, because the configuration is only borrowed
            // while the menu is being built and the click comes much later.
            b->onClick.addListener([h = nr::Handle<OpenURL>(opener), url = link.url] {
                if (OpenURL* o = h.get()) o->OpenTab(url);
            });
        }
    }

    // The icon advert: the first picture alone for 3 s, then the advert view,
    // which cycles the pictures every 3 s. Local pictures; a touch opens the
    // advert's address.
    void iconAdverts() {
        // Without adverts nothing is built and out.iconAds keeps its default.
        if (!config.iconAds.empty()) {
            Object* ads =
                element(e, mainPanel, "IconAds", {0.f, 1.f}, {100.f, -100.f}, {150.f, 170.f});
            auto* icons = ads->addComponent<IconAds>();
            nr::Handle<IconAds> ih(icons);
            // Makes one advert card: a coloured square button with initials and the name under it.
            // It is used both for the pictures that cycle and for the single first one. The button
            // covers the top 5 to 125 of the card's 170 and the name the lowest 33, so they do not
            // overlap.
            auto icon = [&](Object* parent, const std::string& name, const MenuLink& ad) {
                Object* o = element(e, parent, name, {0.5f, 0.5f}, {0.f, 0.f}, {150.f, 170.f});
                nr::Button* b = button(e, o, "ClickOnAd", "", {0.5f, 1.f}, {0.f, -65.f},
                                       {120.f, 120.f}, [ih, url = ad.url] {
                                           if (IconAds* a = ih.get()) a->ClickOnAd(url);
                                       });
                nr::Image* pic = b->component<nr::Image>();
                pic->setSprite("swatch");
                pic->setColor(ad.color);
                std::string initials;
                bool start = true;
                // Collects the first character of each word, and a run of spaces counts as one
                // break. "Sky Jump Hero" gives "SJH", cut to "SJ" below; a name of one word gives
                // one letter and an empty name gives none.
                for (char c : ad.name) {
                    if (start && c != ' ') initials += c;
                    start = c == ' ';
                }
                label(e, &b->object(), "Initials", initials.substr(0, 2), {0.5f, 0.5f}, {0.f, 0.f},
                      {120.f, 120.f}, 52.f);
                label(e, o, "Name", ad.name, {0.5f, 0.f}, {0.f, 18.f}, {200.f, 30.f}, 18.f);
                return o;
            };
            Object* view = element(e, ads, "AdView", {0.5f, 0.5f}, {0.f, 0.f}, {150.f, 170.f});
            view->addComponent<IconCycle>();
            const std::size_t n = config.iconAds.size();
            // Starts from the second advert, because the first has already been shown alone. With
            // three adverts the order is 1, 2, 0; with a single one (0 + 1) % 1 is 0, so the same
            // advert is used again. Only the first card starts active.
            for (std::size_t k = 0; k < n; ++k)
                icon(view, "Icon" + std::to_string(k + 1), config.iconAds[(k + 1) % n])
                    ->setActive(k == 0);
            // The view waits switched off while the single first picture is on show.
            view->setActive(false);
            // This card hangs from the main panel and not from the IconAds object. The helper
            // anchors it at the centre, so the next lines move it to the same corner, offset and
            // size as IconAds, and the change to the view happens in place.
            icons->smalIconAds = icon(mainPanel, "smalIconAds", config.iconAds[0]);
            icons->smalIconAds->component<nr::RectTransform>()->anchorMin = {0.f, 1.f};
            icons->smalIconAds->component<nr::RectTransform>()->anchorMax = {0.f, 1.f};
            icons->smalIconAds->component<nr::RectTransform>()->anchoredPosition = {100.f, -100.f};
            out.iconAds = ads;
        }
    }

    // Vehicle selection (the garage): the car's name, price and performance,
    // the ways to the other cars and panels.
    void garage() {
        // Fills the menu's references to the garage widgets. The texts are built empty and the
        // bars at zero; they show something only once the controller writes the chosen car's
        // values.
        MenuGUI& gui = menu->menuGUI;
        MenuPanels& panels = menu->menuPanels;
        Object* garage = panel(e, canvas, "SelectVehicle", false, {0.f, 0.f, 0.f, 0.f});
        panels.SelectVehicle = garage;
        gui.GameScore = balance(e, garage, "GameScore");
        gui.VehicleName =
            label(e, garage, "VehicleName", "", {0.5f, 1.f}, {0.f, -60.f}, {700.f, 70.f}, 44.f);
        gui.VehiclePrice =
            label(e, garage, "VehiclePrice", "", {0.5f, 1.f}, {0.f, -120.f}, {500.f, 50.f}, 30.f);
        // The performance bars sit right of the "<" button (x 25..115), above
        // its top edge: nothing of them is covered.
        auto statLabel = [&](const std::string& name, const std::string& text, float y) {
            // Each label is 220 wide and centred at 230, so it starts at x 120. Its bar is 280
            // wide and centred at 260, so it starts at 120 as well. A new row should keep that
            // edge, with the bar 28 below its label and 60 from row to row.
            label(e, garage, name, text, {0.f, 1.f}, {230.f, y}, {220.f, 30.f}, 22.f)->alignment =
                nr::TextAlignment::MiddleLeft;
        };
        statLabel("SpeedLabel", "SPEED", -120.f);
        gui.VehicleSpeed = bar(e, garage, "VehicleSpeed", {0.f, 1.f}, {260.f, -148.f},
                               {280.f, 18.f}, {0.2f, 0.8f, 0.3f, 1.f});
        statLabel("BrakingLabel", "BRAKING", -180.f);
        gui.VehicleBraking = bar(e, garage, "VehicleBraking", {0.f, 1.f}, {260.f, -208.f},
                                 {280.f, 18.f}, {0.9f, 0.7f, 0.1f, 1.f});
        statLabel("NitroLabel", "NITRO", -240.f);
        gui.VehicleNitro = bar(e, garage, "VehicleNitro", {0.f, 1.f}, {260.f, -268.f},
                               {280.f, 18.f}, {0.2f, 0.5f, 1.f, 1.f});
        button(e, garage, "PreviousVehicle", "<", {0.f, 0.5f}, {70.f, 0.f}, {90.f, 120.f},
               call(menu, [](MainMenu& m) { m.PreviousVehicle(); }));
        button(e, garage, "NextVehicle", ">", {1.f, 0.5f}, {-70.f, 0.f}, {90.f, 120.f},
               call(menu, [](MainMenu& m) { m.NextVehicle(); }));
        button(e, garage, "CurrentPanel(0)", "BACK", {0.f, 1.f}, {110.f, -50.f}, {180.f, 60.f},
               call(menu, [](MainMenu& m) { m.CurrentPanel(int(Panels::MainMenu)); }));
        button(e, garage, "CurrentPanel(2)", "NEXT", {1.f, 0.f}, {-140.f, 60.f}, {220.f, 80.f},
               call(menu, [](MainMenu& m) { m.CurrentPanel(int(Panels::SelectLevel)); }));
    }

    // The garage's painting row and its buy row.
    void garageCustomizing() {
        // Needs garage() to have run, since it takes the panel back from menuPanels.
        MenuGUI& gui = menu->menuGUI;
        Object* garage = menu->menuPanels.SelectVehicle.get();
        // The painting row and the buy row share one place at the bottom of the panel, so they are
        // alternatives for one spot. The buy row starts hidden.
        Object* customize =
            element(e, garage, "customizeVehicle", {0.5f, 0.f}, {0.f, 60.f}, {700.f, 80.f});
        customize->addComponent<nr::TracedPanel>();
        gui.customizeVehicle = customize;
        // Both pickers stand at 110 to 190 above the bottom edge, just over the painting row,
        // which covers 20 to 100.
        gui.wheelColor = colorPicker(e, garage, "wheelColor", menu);
        gui.smokeColor = colorPicker(e, garage, "smokeColor", menu);
        // The handlers keep their own handles to the pickers, so each button opens its own row and
        // gets null if that row is gone.
        nr::Handle<nr::Image> wheelPicker(gui.wheelColor.get()), smokePicker(gui.smokeColor.get());
        // The four buttons are 160 wide and 175 apart, so they cover 10 to 695 of the row's 700.
        button(e, customize, "ActiveWheelColor", "RIMS", {0.f, 0.5f}, {90.f, 0.f}, {160.f, 64.f},
               call(menu, [wheelPicker](MainMenu& m) { m.ActiveWheelColor(wheelPicker.get()); }));
        button(e, customize, "ActiveSmokeColor", "SMOKE", {0.f, 0.5f}, {265.f, 0.f}, {160.f, 64.f},
               call(menu, [smokePicker](MainMenu& m) { m.ActiveSmokeColor(smokePicker.get()); }));
        button(e, customize, "RandomColor", "RANDOM", {0.f, 0.5f}, {440.f, 0.f}, {160.f, 64.f},
               call(menu, [](MainMenu& m) { m.RandomColor(); }));
        button(e, customize, "OutCustomizeVehicle", "DONE", {0.f, 0.5f}, {615.f, 0.f},
               {160.f, 64.f}, call(menu, [](MainMenu& m) { m.OutCustomizeVehicle(); }));

        Object* buy = element(e, garage, "buyNewVehicle", {0.5f, 0.f}, {0.f, 60.f}, {400.f, 80.f});
        buy->addComponent<nr::TracedPanel>();
        buy->setActive(false);
        gui.buyNewVehicle = buy;
        button(e, buy, "BuyVehicle", "BUY", {0.5f, 0.5f}, {0.f, 0.f}, {260.f, 72.f},
               call(menu, [](MainMenu& m) { m.BuyVehicle(); }));
    }

    // Level selection: a card per level, the race and back buttons.
    void levelSelect() {
        MenuPanels& panels = menu->menuPanels;
        // Opaque by default, unlike the main menu and the garage, so the turntable is hidden here.
        Object* levels = panel(e, canvas, "SelectLevel", false);
        panels.SelectLevel = levels;
        label(e, levels, "Title", "SELECT LEVEL", {0.5f, 1.f}, {0.f, -60.f}, {700.f, 70.f}, 44.f);
        menu->balanceTexts.push_back(balance(e, levels, "CoinBalance"));
        // A card per level: number and name, stars, the track seen from above,
        // the best time; a lock over a locked one.
        const int columns = 6;
        // The number of cards follows levelCount, not the list of level descriptions, which may be
        // shorter.
        for (int i = 0; i < config.levelCount; ++i) levelCard(levels, i, columns);
        button(e, levels, "StartGame", "RACE", {1.f, 0.f}, {-160.f, 60.f}, {260.f, 90.f},
               call(menu, [](MainMenu& m) { m.StartGame(); }));
        button(e, levels, "CurrentPanel(0)", "BACK", {0.f, 0.f}, {130.f, 60.f}, {200.f, 70.f},
               call(menu, [](MainMenu& m) { m.CurrentPanel(int(Panels::MainMenu)); }));
    }

    // Builds the card of level i and appends its widgets to levelSetting. It has to be called for
    // 0, 1, 2 and so on without gaps, so that the entry at i belongs to the button that calls
    // currentLevel(i).
    void levelCard(Object* levels, int i, int columns) {
        // Six across fit a 4:3 screen too (about 1100 canvas units wide there).
        const glm::vec2 pos{-450.f + 180.f * float(i % columns),
                            155.f - 200.f * float(i / columns)};
        // A level without a description still gets a working card, with its number but no name and
        // no track picture.
        const MenuLevel* info =
            i < int(config.levels.size()) ? &config.levels[std::size_t(i)] : nullptr;
        nr::Button* b =
            button(e, levels, "currentLevel(" + std::to_string(i) + ")", "", {0.5f, 0.5f}, pos,
                   {170.f, 186.f}, call(menu, [i](MainMenu& m) { m.currentLevel(i); }));
        Object* bo = &b->object();
        // The number shown counts from 1. Level 2 named "Canyon" reads "3  Canyon", 9 characters,
        // and keeps the larger font; above 17 characters the text drops to 14 so that it fits the
        // card's width of 164.
        const std::string title =
            std::to_string(i + 1) + (info && !info->name.empty() ? "  " + info->name : "");
        label(e, bo, "Text", title, {0.5f, 1.f}, {0.f, -16.f}, {164.f, 26.f},
              title.size() > 17 ? 14.f : 16.f);
        // A line needs at least two points, so a shorter outline leaves the picture out.
        if (info && info->outline.size() >= 2) {
            Object* pic = element(e, bo, "trackPicture", {0.5f, 0.5f}, {0.f, -2.f}, {128.f, 78.f});
            auto* lines = pic->addComponent<nr::LinePicture>();
            lines->points = info->outline;
            lines->closed = info->loop;
            lines->color = {1.f, 1.f, 1.f, 0.9f};
            lines->widthPx = 3.f;
        }
        LevelSetting level;
        level.panel = b;
        level.bestTime =
            label(e, bo, "bestTime", "", {0.5f, 0.f}, {0.f, 16.f}, {164.f, 26.f}, 15.f);
        // Beside the stars, so the track stays in view on a locked card.
        Object* lock = element(e, bo, "lockImage", {0.5f, 1.f}, {63.f, -44.f}, {28.f, 28.f});
        level.lockImage = lock->addComponent<nr::Image>("lock");
        for (int k = 0; k < 3; ++k) {
            Object* s = element(e, bo, "Star" + std::to_string(k + 1), {0.5f, 1.f},
                                {-30.f + 30.f * k, -44.f}, {26.f, 26.f});
            auto* img = s->addComponent<nr::Image>("star");
            img->setColor(kDimStar);
            (k == 0 ? level.stars.Star1 : k == 1 ? level.stars.Star2 : level.stars.Star3) = img;
        }
        // Pushed by copy, so every field has to be set before this line.
        menu->levelSetting.push_back(level);
    }

    // Settings: the qualities and the steering sensitivity.
    void settingsPanel() {
        MenuGUI& gui = menu->menuGUI;
        MenuPanels& panels = menu->menuPanels;
        // Built before the erase question so that the question draws over it, and kept in
        // menuPanels for settingsToggles(), which adds the remaining rows.
        Object* settings = panel(e, canvas, "Settings", false);
        panels.Settings = settings;
        label(e, settings, "Title", "SETTINGS", {0.5f, 1.f}, {0.f, -60.f}, {700.f, 70.f}, 44.f);
        // The four qualities as a row; the chosen one is lit, the others dim.
        for (int q = 1; q <= 4; ++q)
            menu->qualityButtons.push_back(
                button(e, settings, "QualitySetting(" + std::to_string(q) + ")",
                       "QUALITY " + std::to_string(q), {0.5f, 0.5f},
                       {-390.f + 260.f * (q - 1), 190.f}, {230.f, 64.f},
                       call(menu, [q](MainMenu& m) { m.QualitySetting(q); }))
                    ->component<nr::Image>());
        {
            // The range is set before the value, so that 1 already lies inside it. The listener
            // comes last and the value is set without notifying, so building the slider does not
            // count as a change by the player.
            Object* s =
                element(e, settings, "sensitivity", {0.5f, 0.5f}, {0.f, 90.f}, {600.f, 40.f});
            s->addComponent<nr::Image>("slider")->setColor({0.3f, 0.3f, 0.3f, 1.f});
            auto* slider = s->addComponent<nr::Slider>();
            slider->setMinValue(0.1f);
            slider->setMaxValue(2.f);
            slider->setValueWithoutNotify(1.f);
            // The slider passes its new value, but EditSensitivity takes none, so the value is
            // dropped here.
            slider->onValueChanged.addListener(
                [f = call(menu, [](MainMenu& m) { m.EditSensitivity(); })](float) { f(); });
            gui.sensitivity = slider;
            label(e, settings, "SensitivityLabel", "STEERING SENSITIVITY", {0.5f, 0.5f},
                  {0.f, 130.f}, {600.f, 36.f}, 22.f);
        }
    }

    // Settings: sound, music, vibration, the control scheme, erase and close.
    void settingsToggles() {
        MenuGUI& gui = menu->menuGUI;
        Object* settings = menu->menuPanels.Settings.get();
        nr::Handle<MainMenu> mh(menu);
        // Turns a MainMenu method that takes a toggle into a listener, with the same check as
        // call() that the menu still lives. call() itself does not fit, because its handlers get
        // no toggle.
        auto toggleCall = [mh](void (MainMenu::*fn)(nr::Toggle*)) {
            return [mh, fn](nr::Toggle* t) {
                if (MainMenu* m = mh.get()) (m->*fn)(t);
            };
        };
        gui.audio = toggle(e, settings, "audio", "SOUND", {-250.f, 0.f},
                           toggleCall(&MainMenu::DisableAudioButton));
        gui.music = toggle(e, settings, "music", "MUSIC", {0.f, 0.f},
                           toggleCall(&MainMenu::DisableMusicButton));
        gui.vibrateToggle = toggle(e, settings, "vibrateToggle", "VIBRATION", {250.f, 0.f},
                                   toggleCall(&MainMenu::DisableVibration));
        auto* group = settings->addComponent<nr::ToggleGroup>();
        gui.ButtonMode = toggle(e, settings, "ButtonMode", "BUTTONS", {-130.f, -90.f},
                                toggleCall(&MainMenu::ControlModeButtons));
        gui.AccelMode = toggle(e, settings, "AccelMode", "TILT", {130.f, -90.f},
                               toggleCall(&MainMenu::ControlModeAccel));
        // The starting states are set without notifying, so the Disable and control-mode handlers
        // do not run while the menu is still being built.
        for (auto* t : {gui.audio.get(), gui.music.get(), gui.vibrateToggle.get()})
            t->setIsOnWithoutNotify(true);
        // BUTTONS is switched on before the two join the group, so the group starts with exactly
        // one member on.
        gui.ButtonMode->setIsOnWithoutNotify(true);
        gui.ButtonMode->setGroup(group);
        gui.AccelMode->setGroup(group);
        button(e, settings, "AskEraseSave", "ERASE PROGRESS", {0.5f, 0.f}, {-200.f, 70.f},
               {300.f, 64.f}, call(menu, [](MainMenu& m) { m.AskEraseSave(); }));
        button(e, settings, "SettingActive(false)", "CLOSE", {0.5f, 0.f}, {200.f, 70.f},
               {240.f, 64.f}, call(menu, [](MainMenu& m) { m.SettingActive(false); }));
    }

    // The question before the erase: over the settings panel and its rows; NO is
    // the default (lit, and what keys and pads answer).
    void eraseQuestion() {
        // Opaque and created after the settings panel, so it hides the settings completely while
        // it is open.
        Object* question = panel(e, canvas, "EraseQuestion", false, {0.02f, 0.02f, 0.04f, 1.f});
        label(e, question, "Text", "ERASE ALL PROGRESS?", {0.5f, 0.5f}, {0.f, 90.f}, {900.f, 80.f},
              48.f);
        label(e, question, "Detail", "Levels, stars, best times, coins and cars are lost for good.",
              {0.5f, 0.5f}, {0.f, 30.f}, {900.f, 40.f}, 24.f);
        // Dark red in place of the shared orange, so that NO, which keeps the orange, is the one
        // that stands out.
        button(e, question, "EraseSave", "YES", {0.5f, 0.5f}, {-160.f, -70.f}, {240.f, 72.f},
               call(menu, [](MainMenu& m) { m.EraseSave(); }))
            ->component<nr::Image>()
            ->setColor({0.45f, 0.12f, 0.1f, 1.f});
        button(e, question, "KeepSave", "NO", {0.5f, 0.5f}, {160.f, -70.f}, {240.f, 72.f},
               call(menu, [](MainMenu& m) { m.KeepSave(); }));
        menu->eraseQuestion = question;
    }

    // The not-enough-coins notice.
    void enoughMoneyNotice() {
        // Built after the garage and the level panel, so it covers whichever of them was open.
        MenuPanels& panels = menu->menuPanels;
        Object* notice = panel(e, canvas, "EnoughMoney", false);
        panels.EnoughMoney = notice;
        label(e, notice, "Text", "NOT ENOUGH COINS", {0.5f, 0.5f}, {0.f, 40.f}, {800.f, 80.f},
              44.f);
        button(e, notice, "CloseEnoughMoney", "OK", {0.5f, 0.5f}, {0.f, -80.f}, {200.f, 70.f},
               call(menu, [](MainMenu& m) { m.CloseEnoughMoney(); }));
    }

    // The rate-us dialog, and the main menu's button that opens it.
    void rateUs() {
        // The dialog starts hidden and holds two boxes in one place, the question and the thanks.
        // CLOSE belongs to the dialog and not to a box, and is created after both, so it stays on
        // top whichever box is showing.
        Object* rateDialog = panel(e, canvas, "RateUs", false);
        auto* rate = rateDialog->addComponent<RateSystem>();
        rate->ClickedStar = "star_on";
        rate->UnclickedStar = "star_off";
        Object* rateBox =
            element(e, rateDialog, "RateUsBox", {0.5f, 0.5f}, {0.f, 0.f}, {800.f, 400.f});
        rateBox->addComponent<nr::TracedPanel>();
        rate->RateUsBox = rateBox;
        rate->contentText = label(e, rateBox, "contentText", config.rateText, {0.5f, 1.f},
                                  {0.f, -60.f}, {760.f, 80.f}, 30.f);
        Object* stars = element(e, rateBox, "Stars", {0.5f, 0.5f}, {0.f, 10.f}, {600.f, 100.f});
        rate->Stars = stars;
        nr::Handle<RateSystem> rh(rate);
        // Stars count from 1, so starCliked gets the rating itself. They are centred at 60, 180,
        // 300, 420 and 540 in a row 600 wide.
        for (int k = 1; k <= 5; ++k) {
            nr::Button* b =
                button(e, stars, "starCliked(" + std::to_string(k) + ")", "", {0.f, 0.5f},
                       {60.f + 120.f * (k - 1), 0.f}, {96.f, 96.f}, [rh, k] {
                           if (RateSystem* r = rh.get()) r->starCliked(k);
                       });
            // Replaces the button's sprite with the unlit star, since no star is chosen at first.
            b->component<nr::Image>()->setSprite(rate->UnclickedStar);
        }
        nr::Button* submit = button(e, rateBox, "RateUsSubmit", "SUBMIT", {0.5f, 0.f}, {0.f, 60.f},
                                    {260.f, 70.f}, [rh] {
                                        if (RateSystem* r = rh.get()) r->RateUsSubmit();
                                    });
        // Hidden at the start, when no star has been chosen yet.
        submit->object().setActive(false);
        rate->SubmitButton = &submit->object();
        Object* thanks =
            element(e, rateDialog, "ThanksBox", {0.5f, 0.5f}, {0.f, 0.f}, {800.f, 300.f});
        thanks->addComponent<nr::TracedPanel>();
        label(e, thanks, "Text", "THANK YOU!", {0.5f, 0.5f}, {0.f, 40.f}, {700.f, 80.f}, 44.f);
        thanks->setActive(false);
        rate->ThanksBox = thanks;
        // Both CLOSE here and RATE US on the main menu only switch this object on or off, through
        // a handle that is checked at the click.
        nr::Handle<nr::Object> rateHandle(rateDialog);
        button(e, rateDialog, "CloseRateUs", "CLOSE", {1.f, 1.f}, {-120.f, -50.f}, {200.f, 64.f},
               [rateHandle] {
                   if (rateHandle) rateHandle->setActive(false);
               });
        button(e, mainPanel, "RateUs", "RATE US", {0.f, 0.f}, {150.f, 150.f}, {240.f, 70.f},
               [rateHandle] {
                   if (rateHandle) rateHandle->setActive(true);
               });
        out.rate = rate;
    }

    // The fade over the menu, and over it the race-loading screen, which
    // shows from the fade's end until the race's first frame.
    // The kept races, a page at a time, over the main menu; opened by the main
    // menu's REPLAYS button.
    void replaysPanel() {
        Object* p = panel(e, canvas, "Replays", false);
        auto* list = p->addComponent<ReplayList>();
        list->panel = p;
        label(e, p, "Title", "REPLAYS", {0.5f, 1.f}, {0.f, -50.f}, {700.f, 70.f}, 44.f);
        nr::Handle<ReplayList> h(list);
        // The counterpart of call() for the replay list: it wraps a handler so that it runs only
        // while the list lives. Generic, so that each button can pass its own lambda.
        auto on = [h](auto fn) {
            return [h, fn] {
                if (ReplayList* l = h.get()) fn(*l);
            };
        };
        constexpr float kRowWidth = 1180.f, kRowHeight = 52.f;
        // Makes a fixed set of kRows empty rows once; turning a page gives the same rows new
        // content. Row k's buttons pass k, the place on the page, so rows must be pushed in this
        // order. Rows are 52 high and 60 apart, the first centred 128 below the top.
        for (int k = 0; k < ReplayList::kRows; ++k) {
            Object* row = element(e, p, "ReplayRow(" + std::to_string(k) + ")", {0.5f, 1.f},
                                  {0.f, -128.f - 60.f * float(k)}, {kRowWidth, kRowHeight});
            ReplayList::Row r;
            r.row = row;
            r.back = row->addComponent<nr::Image>("panel");
            // Takes the cell's left edge and turns it into the centre that label() expects: x 20
            // and width 320 give a centre of 180. The cells end at 905, WATCH covers 915 to 1045
            // and DELETE 1048 to 1168 of the row's 1180, so a wider column has to take its space
            // from a neighbour.
            auto cell = [&](const std::string& name, float x, float width, float size,
                            nr::TextAlignment align) {
                nr::Text* t = label(e, row, name, "", {0.f, 0.5f}, {x + width / 2.f, 0.f},
                                    {width, kRowHeight}, size);
                t->alignment = align;
                return t;
            };
            r.level = cell("levelName", 20.f, 320.f, 24.f, nr::TextAlignment::MiddleLeft);
            r.date = cell("date", 350.f, 190.f, 20.f, nr::TextAlignment::MiddleLeft);
            r.place = cell("place", 550.f, 180.f, 20.f, nr::TextAlignment::MiddleLeft);
            r.time = cell("time", 740.f, 110.f, 20.f, nr::TextAlignment::MiddleLeft);
            r.best = cell("personalBest", 855.f, 50.f, 22.f, nr::TextAlignment::MiddleCenter);
            r.best->setColor({1.f, 0.82f, 0.2f, 1.f});
            r.watch = &button(e, row, "Watch(" + std::to_string(k) + ")", "WATCH", {1.f, 0.5f},
                              {-200.f, 0.f}, {130.f, 42.f}, on([k](ReplayList& l) { l.Watch(k); }))
                           ->object();
            nr::Button* del =
                button(e, row, "DeleteReplay(" + std::to_string(k) + ")", "DELETE", {1.f, 0.5f},
                       {-72.f, 0.f}, {120.f, 42.f}, on([k](ReplayList& l) { l.DeleteReplay(k); }));
            del->component<nr::Image>()->setColor({0.45f, 0.12f, 0.1f, 1.f});
            r.remove = &del->object();
            list->rows.push_back(r);
        }
        list->emptyText =
            label(e, p, "emptyText", "", {0.5f, 0.5f}, {0.f, 40.f}, {1000.f, 60.f}, 28.f);
        button(e, p, "ShowReplays(false)", "BACK", {0.f, 0.f}, {130.f, 60.f}, {200.f, 70.f},
               on([](ReplayList& l) { l.ShowReplays(false); }));
        list->prevPage = &button(e, p, "ReplayPage(-1)", "<", {0.5f, 0.f}, {-190.f, 60.f},
                                 {80.f, 64.f}, on([](ReplayList& l) { l.ReplayPage(-1); }))
                              ->object();
        list->pageText = label(e, p, "pageText", "", {0.5f, 0.f}, {0.f, 60.f}, {260.f, 64.f}, 24.f);
        list->nextPage = &button(e, p, "ReplayPage(1)", ">", {0.5f, 0.f}, {190.f, 60.f},
                                 {80.f, 64.f}, on([](ReplayList& l) { l.ReplayPage(1); }))
                              ->object();
        // The toggle's listener gets an argument, which on() does not pass along, so it does its
        // own check with this handle.
        nr::Handle<ReplayList> lh(list);
        list->keepToggle =
            toggle(e, p, "keepReplaysToggle", "KEEP RACES", {0.f, 0.f}, [lh](nr::Toggle* t) {
                if (ReplayList* l = lh.get()) l->SetKeepReplays(t);
            });
        // toggle() always anchors at the centre, so the anchors are moved to the bottom right
        // corner afterwards. The toggle is 220 wide and then ends 40 from the right edge.
        auto* rt = list->keepToggle->component<nr::RectTransform>();
        rt->anchorMin = rt->anchorMax = {1.f, 0.f};
        rt->anchoredPosition = {-150.f, 60.f};
        list->keepToggle->setIsOnWithoutNotify(true);
        // Placed on the main panel, third in the left column above SETTINGS at 60 and RATE US at
        // 150.
        button(e, mainPanel, "ShowReplays(true)", "REPLAYS", {0.f, 0.f}, {150.f, 240.f},
               {240.f, 70.f}, on([](ReplayList& l) { l.ShowReplays(true); }));

        // The question before a delete, over the rows, as the erase
        // question over the settings: NO lit at first.
        Object* question = panel(e, p, "DeleteQuestion", false, {0.02f, 0.02f, 0.04f, 1.f});
        label(e, question, "Text", "DELETE THIS REPLAY?", {0.5f, 0.5f}, {0.f, 90.f}, {900.f, 80.f},
              48.f);
        list->questionDetail =
            label(e, question, "Detail", "", {0.5f, 0.5f}, {0.f, 30.f}, {1000.f, 40.f}, 24.f);
        list->yesBack =
            button(e, question, "ConfirmDeleteReplay", "YES", {0.5f, 0.5f}, {-160.f, -70.f},
                   {240.f, 72.f}, on([](ReplayList& l) { l.ConfirmDeleteReplay(); }))
                ->component<nr::Image>();
        list->noBack = button(e, question, "KeepReplay", "NO", {0.5f, 0.5f}, {160.f, -70.f},
                              {240.f, 72.f}, on([](ReplayList& l) { l.KeepReplay(); }))
                           ->component<nr::Image>();
        list->deleteQuestion = question;
    }

    void fadeAndLoading() {
        MenuGUI& gui = menu->menuGUI;
        // Created after every panel, so it covers them as it darkens. It starts with zero alpha,
        // which leaves the menu visible.
        Object* fade = fullScreen(e, canvas, "FadeBackGround");
        fade->addComponent<nr::Image>("fade")->setColor({0.f, 0.f, 0.f, 0.f});
        menu->FadeBackGround = fade->addComponent<FadeAnimator>();
        // Created after the fade, so once it is switched on it shows even while the fade is fully
        // opaque. fadeToLoadingScreen takes the colour and widgets from this panel, so what is
        // added here can matter to the fade as well.
        Object* loadingScreen = panel(e, canvas, "loading", false, {0.02f, 0.02f, 0.03f, 1.f});
        gui.loading = loadingScreen;
        label(e, loadingScreen, "Text", "LOADING...", {0.5f, 0.5f}, {0.f, 60.f}, {700.f, 80.f},
              44.f);
        // The same anchor, offset and size as the bar of the boot screen, so the two loading
        // screens match.
        gui.loadingBar = bar(e, loadingScreen, "loadingBar", {0.5f, 0.f}, {0.f, 110.f},
                             {900.f, 28.f}, kButtonColor);
    }

    Engine& e;
    // Only borrowed, and valid just during the build. Handlers must copy what they need from it,
    // as the link and advert buttons do with their addresses.
    const MenuConfig& config;
    Build build;
    MenuObjects out;
    // Null until the step that sets it has run: scenery() for turntable and cam, controller() for
    // menu and canvas, mainPanelButtons() for mainPanel.
    Object* turntable = nullptr;
    nr::Camera* cam = nullptr;
    MainMenu* menu = nullptr;
    Object* canvas = nullptr;
    Object* mainPanel = nullptr;
};

}  // namespace

// The builder is a temporary and is gone when this returns. The handlers left in the widgets
// therefore hold handles and copied values, never the builder itself.
MenuObjects buildMenuInterface(Engine& e, const MenuConfig& config) {
    return MenuBuilder(e, config).run();
}

}  // namespace nitro
