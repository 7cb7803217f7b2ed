// The garage: browsing, buying, painting, and the car the race will use.
#include <gtest/gtest.h>

#include "frontend/color_encoding.h"
#include "menu_fixture.h"

using frontend_test::MenuFixture;
using nitro::MainMenu;

namespace {

// Drives the menu's garage partly by direct calls and partly by clicks on button paths, and checks
// each action in the menu's own fields, in the visible objects and in the store. Stored keys are
// set before loadMenu(), which reads them, and a second loadMenu() shows what survives to the next
// visit. Purchases and paint reach the store at once, while labels and the CurrentVehicle key are
// brought up to date by a frame, so tests run one before reading them. The helper counts visible
// cars, to prove that the previous car was hidden.
int shownCars(const MainMenu& m) {
    int n = 0;
    for (const auto& car : m.vehicleSetting) n += car.vehicle->activeSelf() ? 1 : 0;
    return n;
}

}  // namespace

// The garage has four cars, 0 to 3. Going back from 0 gives 3, going on from 3 gives 0, and two
// more steps give 2.
TEST(Garage, BrowsingWrapsAroundBothWays) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    m.PreviousVehicle();
    EXPECT_EQ(m.currentVehicleNumber, 3);
    EXPECT_EQ(m.currentVehicle, &m.vehicleSetting[3]);
    EXPECT_TRUE(m.vehicleSetting[3].vehicle->activeSelf());
    EXPECT_EQ(shownCars(m), 1);
    m.NextVehicle();
    EXPECT_EQ(m.currentVehicleNumber, 0);
    m.NextVehicle();
    m.NextVehicle();
    EXPECT_EQ(m.currentVehicleNumber, 2);
    EXPECT_EQ(shownCars(m), 1);
}

// Car 1 is not owned, so the panel offers buying and hides customizing.
TEST(Garage, ShowsNamePriceAndBarsOfTheShownCar) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    m.NextVehicle();
    f.frames(1);
    EXPECT_EQ(m.menuGUI.VehicleName->text(), "Runner");
    EXPECT_EQ(m.menuGUI.VehiclePrice->text(), "COST: 150");
    EXPECT_FLOAT_EQ(m.menuGUI.VehicleSpeed->fillAmount(), 0.55f);
    EXPECT_FLOAT_EQ(m.menuGUI.VehicleNitro->fillAmount(), 0.5f);
    EXPECT_TRUE(f.active("Canvas/SelectVehicle/buyNewVehicle"));
    EXPECT_FALSE(f.active("Canvas/SelectVehicle/customizeVehicle"));
}

// Price and balance are both 250, the boundary at which a purchase still goes through.
TEST(Garage, BuyingAtExactlyTheBalanceLeavesOneCoin) {
    MenuFixture f;
    f.store->setInt("GameScore", 250);
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    m.NextVehicle();
    m.NextVehicle();  // Blaze, 250
    f.frames(1);
    ASSERT_TRUE(f.click("buyNewVehicle/BuyVehicle"));
    EXPECT_EQ(m.gameScore, 1);
    EXPECT_EQ(f.store->getInt("GameScore", -1), 1);
    EXPECT_EQ(f.store->getInt("BoughtVehicle2", 0), 1);
    EXPECT_TRUE(m.vehicleSetting[2].Bought);
    EXPECT_FALSE(f.active("Canvas/EnoughMoney"));
    // The click has already changed the score and the store; the labels and CurrentVehicle follow
    // with this frame.
    f.frames(1);
    EXPECT_EQ(m.menuGUI.VehiclePrice->text(), "BOUGHT");
    EXPECT_EQ(m.menuGUI.GameScore->text(), "1");
    EXPECT_EQ(f.store->getInt("CurrentVehicle", -1), 2);
}

// The balance is one coin short of 150. A refused purchase changes nothing: the score stays and
// BoughtVehicle1 is not even created.
TEST(Garage, TooDearOrAlreadyOwnedShowsTheNotice) {
    MenuFixture f;
    f.store->setInt("GameScore", 149);
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    m.NextVehicle();  // Runner, 150
    m.BuyVehicle();
    EXPECT_TRUE(f.active("Canvas/EnoughMoney"));
    EXPECT_EQ(f.store->getInt("GameScore", -1), 149);
    EXPECT_FALSE(f.store->hasKey("BoughtVehicle1"));
    // The notice is closed so that its next appearance can only come from the second purchase.
    m.CloseEnoughMoney();
    EXPECT_FALSE(f.active("Canvas/EnoughMoney"));
    m.PreviousVehicle();  // car 0, owned
    m.BuyVehicle();
    EXPECT_TRUE(f.active("Canvas/EnoughMoney"));
    EXPECT_EQ(m.gameScore, 149);
}

// The car on show and the car to race are separate: CurrentVehicle follows the browsing only while
// the shown car is owned.
TEST(Garage, ALockedCarIsNeverTheRaceCar) {
    MenuFixture f;
    f.store->setInt("BoughtVehicle2", 1);
    f.store->setInt("GameScore", 40);
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    m.NextVehicle();
    m.NextVehicle();  // owned car 2
    f.frames(1);
    EXPECT_EQ(f.store->getInt("CurrentVehicle", -1), 2);
    m.NextVehicle();  // locked car 3
    // Several frames give the per-frame update every chance to store the locked car 3, yet the key
    // must stay at 2.
    f.frames(3);
    EXPECT_EQ(f.store->getInt("CurrentVehicle", -1), 2);
    // Leaving the garage puts the race car back on the turntable.
    m.CurrentPanel(0);
    EXPECT_EQ(m.currentVehicleNumber, 2);
    EXPECT_TRUE(m.vehicleSetting[2].vehicle->activeSelf());
    // The next visit shows it too.
    MainMenu& again = f.loadMenu();
    EXPECT_EQ(again.currentVehicleNumber, 2);
    EXPECT_EQ(shownCars(again), 1);
}

// Index 42 is outside 0 to 3. The menu falls back to car 0, and the next frame also replaces the
// bad value in the store.
TEST(Garage, AStoredCarOutsideTheGarageShowsTheFirstCar) {
    MenuFixture f;
    f.store->setInt("CurrentVehicle", 42);
    MainMenu& m = f.loadMenu();
    EXPECT_EQ(m.currentVehicleNumber, 0);
    f.frames(1);
    EXPECT_EQ(f.store->getInt("CurrentVehicle", -1), 0);
}

// Rims are written to two material properties, _Color and _DiffuseColor, and both must agree after
// painting and again after a reload. Smoke uses _TintColor.
TEST(Garage, PaintIsStoredEncodedAndRestoredUnderBothRimProperties) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    f.frames(1);
    ASSERT_TRUE(f.click("customizeVehicle/ActiveWheelColor"));
    ASSERT_TRUE(f.click("wheelColor/ActiveCurrentColor(2)"));  // red
    const glm::vec4 red(0.9f, 0.1f, 0.1f, 1.f);
    EXPECT_EQ(f.store->getString("VehicleWheelsColor0"), nitro::encodeColor(red));
    EXPECT_EQ(m.vehicleSetting[0].ringMat->color("_Color"), red);
    EXPECT_EQ(m.vehicleSetting[0].ringMat->color("_DiffuseColor"), red);

    // Steps back out of the wheel colours, since the smoke button is on the customizeVehicle
    // panel.
    m.OutCustomizeVehicle();
    ASSERT_TRUE(f.click("customizeVehicle/ActiveSmokeColor"));
    ASSERT_TRUE(f.click("smokeColor/ActiveCurrentColor(6)"));  // blue, smoke alpha
    // Smoke is painted at alpha 0.2, unlike the rims, which are opaque.
    const glm::vec4 blueSmoke(0.1f, 0.4f, 1.f, 0.2f);
    EXPECT_EQ(f.store->getString("VehicleSmokeColor0"), nitro::encodeColor(blueSmoke));
    f.frames(1);
    EXPECT_TRUE(m.vehicleSetting[0].wheelSmokes->activeSelf());  // smoke preview

    MainMenu& again = f.loadMenu();
    EXPECT_EQ(again.vehicleSetting[0].ringMat->color("_DiffuseColor"), red);
    EXPECT_EQ(again.vehicleSetting[0].ringMat->color("_Color"), red);
    EXPECT_EQ(again.vehicleSetting[0].smokeMat->color("_TintColor"), blueSmoke);
    // Unpainted cars: white rims and the default smoke.
    EXPECT_EQ(again.vehicleSetting[1].ringMat->color("_DiffuseColor"), glm::vec4(1.f));
    EXPECT_EQ(again.vehicleSetting[1].smokeMat->color("_TintColor"),
              glm::vec4(0.8f, 0.8f, 0.8f, 0.2f));
}

// Car 1 tests reading of stored paint: its smoke alpha of 0.7 must not be reset to the usual 0.2.
// Car 0, the one on show, tests writing.
TEST(Garage, RandomPaintKeepsItsAlphaAtTheNextLoad) {
    MenuFixture f;
    f.store->setString("VehicleSmokeColor1", nitro::encodeColor({0.3f, 0.6f, 0.9f, 0.7f}));
    // Four characters decode to 3 bytes, too few for a colour, so the rims fall back to white.
    f.store->setString("VehicleWheelsColor1", "AAAA");  // too short: white
    MainMenu& m = f.loadMenu();
    EXPECT_EQ(m.vehicleSetting[1].smokeMat->color("_TintColor"), glm::vec4(0.3f, 0.6f, 0.9f, 0.7f));
    EXPECT_EQ(m.vehicleSetting[1].ringMat->color("_DiffuseColor"), glm::vec4(1.f));

    m.CurrentPanel(1);
    m.RandomColor();
    EXPECT_TRUE(m.randomColorActive);
    EXPECT_FALSE(m.menuGUI.wheelColor->object().activeSelf());
    const glm::vec4 rim = nitro::decodeColor(f.store->getString("VehicleWheelsColor0"));
    const glm::vec4 smoke = nitro::decodeColor(f.store->getString("VehicleSmokeColor0"));
    EXPECT_EQ(rim.a, 1.f);
    EXPECT_FLOAT_EQ(smoke.a, 0.2f);
    // Only red, green and blue are random, and they may go slightly above 1; alpha is checked on
    // its own above.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(rim[c], 0.f);
        EXPECT_LE(rim[c], 1.1f);
    }
    MainMenu& again = f.loadMenu();
    // Exact equality can be asked for because the encoding keeps every float unrounded.
    EXPECT_EQ(again.vehicleSetting[0].ringMat->color("_DiffuseColor"), rim);
    EXPECT_EQ(again.vehicleSetting[0].smokeMat->color("_TintColor"), smoke);
}

// With no input, 600 frames are enough for the turn per frame to settle at 0.1 and the field of
// view at 60 degrees.
TEST(Garage, IdleCameraSettlesToATenthOfADegreePerFrame) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    nr::Object& cam = m.menuCamera->object();
    // Measured before any frame runs, as the reference: the camera may circle the car but must
    // keep its distance.
    const float radius = glm::length(cam.position() - m.vehicleRoot->position());
    f.frames(600);
    EXPECT_NEAR(m.x, 0.1f, 1e-3f);
    EXPECT_NEAR(m.menuCamera->fieldOfViewDeg, 60.f, 1e-3f);
    EXPECT_NEAR(glm::length(cam.position() - m.vehicleRoot->position()), radius, 1e-3f);
}
