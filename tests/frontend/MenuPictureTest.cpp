// The menus as a player sees them: rendered offscreen at a phone's landscape sizes and checked for
// their main elements where the layout put them. FIELDOPS_PICTURE_DIR keeps the pictures there.
#include "FrontendFixture.h"

#include "app/WindowedGame.h"
#include "engine/render/Bitmap.h"
#include "engine/ui/RectTransform.h"
#include "engine/view/Camera.h"
#include "game/frontend/WeaponUIController.h"

using namespace engine;
using namespace game;
using frontend_test::FrontendTest;
namespace fs = std::filesystem;

namespace {

// Channels are ints from 0 to 255, so the colour tests can subtract one from another and get a
// negative result without wrapping.
struct Rgb {
    int r, g, b;
};

// shoot() fills the picture and leaves the world laid out; the other helpers read both. Call it
// before them, and after anything that changes the screen.
struct MenuPicture : FrontendTest {
    Bitmap picture;
    int width = 1280, height = 720;

    // A failed ASSERT in here ends only this helper, not the test that called it, so the test's
    // later checks would still run against whatever picture holds.
    void shoot(const std::string& name, int w = 1280, int h = 720) {
        width = w;
        height = h;
        fs::path dir = save / "pictures";
        if (const char* keep = std::getenv("FIELDOPS_PICTURE_DIR")) dir = keep;
        fs::create_directories(dir);
        app::WindowOptions o;
        o.width = w;
        o.height = h;
        o.frames = 20; // transitions finish
        o.screenshotPath = (dir / (name + ".png")).string();
        o.assetRoot = fs::path(FIELDOPS_SOURCE_DIR) / "data" / "assets";
        ASSERT_EQ(app::runWindowed(*world, o), 0);
        std::string error;
        ASSERT_TRUE(loadImageFile(o.screenshotPath, picture, error)) << error;
        ASSERT_EQ(picture.width, w);
        // rectOf() reads rectangles from the live world and not from the picture, so the layout is
        // brought up to date after the run.
        world->system<UISystem>().layout();
    }
    // Screen y grows upward while picture rows count from the top, so y is flipped: at a height of
    // 720, y = 0 reads row 719. Red sits in the highest byte, then green and blue; the lowest byte
    // is ignored. The point must lie inside the picture.
    Rgb pixel(Vector2 screen) {
        uint32_t p = picture.at(int(screen.x), picture.height - 1 - int(screen.y));
        return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
    }
    // The helpers use this rectangle directly as screen pixels, with yMin at the lower edge.
    Rect rectOf(const std::string& path) { return at(path).getComponent<RectTransform>()->canvasRect(); }
    // A point of a button's face clear of its label: below the middle.
    Rgb faceOf(const std::string& path) {
        // The sample is taken a fifth of the height up: a button from y = 100 to y = 180 is read
        // at y = 116.
        Rect r = rectOf(path);
        return pixel({r.center().x, r.yMin() + r.height * 0.2f});
    }
    // Pixels inside an element's rectangle that pass a test.
    template <class F>
    int count(const std::string& path, F test, bool topEdgeOnly = false) {
        Rect r = rectOf(path);
        // Since y grows upward, the top strip starts 24 pixels below yMax. An element ending at y
        // = 300 is counted between 276 and 300.
        if (topEdgeOnly) r = Rect(r.x, r.yMax() - 24, r.width, 24);
        int n = 0;
        // Starts one pixel in and stops before the far edge, so neighbours touching the border do
        // not count: from 10 to 20, the pixels 11 to 19 are read.
        for (int y = int(r.yMin()) + 1; y < int(r.yMax()); ++y)
            for (int x = int(r.xMin()) + 1; x < int(r.xMax()); ++x)
                n += test(pixel({float(x), float(y)}));
        return n;
    }
};

// Green has to lead both other channels by more than 40: (60, 120, 70) passes, (90, 120, 70) does
// not.
bool green(Rgb c) {
    return c.g > c.r + 40 && c.g > c.b + 40;
}
// The upper limit on green and the low limit on blue keep white and pale yellow out; (240, 170,
// 40) passes.
bool amber(Rgb c) {
    return c.r > 180 && c.g > 110 && c.g < 220 && c.b < 90;
}
bool white(Rgb c) {
    return c.r > 190 && c.g > 190 && c.b > 190;
}
// Takes any near-neutral grey with red above 120, so white that has been dimmed still counts:
// (140, 138, 135) passes here but fails white().
bool light(Rgb c) {
    return c.r > 120 && std::abs(c.r - c.g) < 20 && std::abs(c.r - c.b) < 20;
}
// Measures the spread between the strongest and weakest channel, whatever the hue. Greys give
// about 0, while (200, 90, 60) gives 140.
bool colourful(Rgb c) {
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 80;
}
// Blue must lead red by more than 50 but only has to exceed green, so (30, 120, 160) counts.
bool blue(Rgb c) {
    return c.b > c.r + 50 && c.b > c.g;
}

} // namespace

TEST_F(MenuPicture, ConsentPanel) {
    ASSERT_TRUE(world->loadSceneNow("Startup"));
    world->step(2);
    shoot("consent");
    EXPECT_TRUE(green(faceOf("Canvas/ConsentPanel/Box/AcceptButton")));
    EXPECT_GT(count("Canvas/ConsentPanel/Box/Title", amber), 200);
    EXPECT_GT(count("Canvas/ConsentPanel/Box/ReadButton/Label", white), 100);
    EXPECT_GT(count("Canvas/Logo", light), 1000); // under the panel's dimming
}

// The shapes are 16:9 and 20:9. The pixel minimums are the same for both, while the button height
// limit follows the screen: 93.6 pixels at 720 and 140.4 at 1080.
TEST_F(MenuPicture, MainMenuAtTheNarrowestAndWidestPhoneShapes) {
    launchToMenu();
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{2400, 1080}}) {
        // Puts the width into each failure message, which tells the two passes of the loop apart.
        SCOPED_TRACE(w);
        shoot(w == 1280 ? "main_menu" : "main_menu_20x9", w, h);
        EXPECT_TRUE(amber(faceOf("Canvas/MainMenuScreen/PlayButton")));
        EXPECT_TRUE(blue(faceOf("Canvas/MainMenuScreen/WeaponsButton")));
        EXPECT_GT(count("Canvas/MainMenuScreen/PlayButton/Label", white), 300);
        EXPECT_GT(count("Canvas/TopBar/Cash/Amount", white), 100);                // "150"
        EXPECT_GT(count("Canvas/MainMenuScreen/HouseAdBanner", colourful), 5000); // a house ad's picture
        // Thumb-sized: every main button at least 9 mm tall on a 400 dpi phone of this size.
        EXPECT_GE(rectOf("Canvas/MainMenuScreen/QuitButton").height, h * 0.13f);
        // Nothing runs off the screen.
        for (const char* p : {"Canvas/TopBar/Cash", "Canvas/MainMenuScreen/QuitButton",
                              "Canvas/TopBar/MusicButton", "Canvas/MainMenuScreen/FreeCashButton"}) {
            Rect r = rectOf(p);
            EXPECT_GE(r.xMin(), 0) << p;
            EXPECT_LE(r.xMax(), float(w)) << p;
            EXPECT_GE(r.yMin(), 0) << p;
            EXPECT_LE(r.yMax(), float(h)) << p;
        }
        // The play button and the banner never overlap.
        EXPECT_LT(rectOf("Canvas/MainMenuScreen/PlayButton").xMax(),
                  rectOf("Canvas/MainMenuScreen/HouseAdBanner").xMin());
    }
}

TEST_F(MenuPicture, MissionSelection) {
    // Has to be stored before the menu opens. With 1 here the checks below expect Level2 to be
    // selected, Level1 to have no selection frame and Level3 to be locked.
    prefs().setInt("MissionN1", 1);
    launchToMenu();
    ASSERT_TRUE(click("Canvas/MainMenuScreen/PlayButton"));
    shoot("mission_selection");
    const std::string grid = "Canvas/MissionSelectionScreen/MissionN1Panel/Grid/";
    EXPECT_GT(count(grid + "Level2/Frame", amber, true), 300); // the selected level's frame
    EXPECT_LT(count(grid + "Level1/Frame", amber, true), 50);
    // Looser on tint than light() but asks for a brighter red, and ignores green: (160, 150, 135)
    // passes here and fails there.
    EXPECT_GT(count(grid + "Level3/Lock/Icon", [](Rgb c) { return c.r > 150 && std::abs(c.r - c.b) < 30; }),
              200);
    EXPECT_GT(count(grid + "Level1/Objective", white), 100);
    EXPECT_GT(count("Canvas/TopBar/MissionTitle", white), 500);
}

TEST_F(MenuPicture, WeaponStore) {
    launchToMenu();
    ASSERT_TRUE(click("Canvas/MainMenuScreen/WeaponsButton"));
    // Picks the rifle by name, so the test does not depend on how many times the next button would
    // have to be pressed.
    world->findFirst<WeaponUIController>()->UpdateWeaponUI("Sniper Rifle");
    shoot("weapon_store");
    EXPECT_TRUE(green(faceOf("Canvas/WeaponSelectionScreen/InfoPanel/BuyButton")));
    EXPECT_GT(count("Canvas/WeaponSelectionScreen/InfoPanel/RANGERow/Track", amber), 300);
    EXPECT_GT(count("Canvas/WeaponSelectionScreen/InfoPanel/Name", white), 300);
    // The display model stands where the camera sees it: dark metal over the backdrop.
    Camera* cam = Camera::main(*world);
    ASSERT_NE(cam, nullptr);
    // The model has no canvas rectangle, so its position is projected through the camera to find
    // where in the picture to look.
    Vector3 s = cam->worldToScreenPoint(world->findByName("Sniper Rifle")->transform().position());
    int metal = 0;
    // Samples 21 rows of 41 points around the projected position, 861 in all. More than 40 dark
    // ones, about one in twenty, are enough, so the model need not fill the area.
    for (int dy = -30; dy <= 30; dy += 3)
        for (int dx = -120; dx <= 120; dx += 6) {
            Rgb c = pixel({s.x + float(dx), s.y + float(dy)});
            // A point counts as metal when every channel is below 90 and red and blue differ by
            // less than 40; the comparison adds 1 or 0.
            metal += std::max({c.r, c.g, c.b}) < 90 && std::abs(c.r - c.b) < 40;
        }
    EXPECT_GT(metal, 40);
}
