// The on-screen controls drawn by the renderer: each control where its layout puts it, the icon
// inside its button, the stick's knob in its base, and nothing at all over a look area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/WindowedGame.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/render/Bitmap.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/TouchControlsView.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
};
Rgb pixel(const Bitmap& img, int x, int yUp) {
    uint32_t p = img.at(x, img.height - 1 - yUp);
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
bool near(Rgb a, Rgb b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
Rect grown(Rect r, float by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

TEST(TouchPicture, ControlsDrawInTheirAreasAndALookAreaDrawsNothing) {
    fs::path dir = fs::temp_directory_path() / ("fieldops-touch-picture-" + std::to_string(::getpid()));
    fs::create_directories(dir / "input");
    std::ofstream(dir / "input/touch.json") << R"({"panels": [
      {"name": "Move",
       "sticks": [{"name": "Stick", "area": [0, 0, 0.4, 0.6], "radius": 0.15}],
       "lookAreas": [{"name": "Look", "area": [0.4, 0.55, 0.6, 0.45]}]},
      {"name": "Actions", "buttons": [
        {"name": "Fire", "area": [0.75, 0.1, 0.2, 0.35], "icon": "sprites/touch/fire.png"}]}]})";
    fs::path previous = dataDirectory();
    setDataDirectory(dir);

    World w;
    const Color sky(0.1f, 0.2f, 0.6f);
    SceneObject& camObj = w.createObject("cam");
    camObj.setTag("MainCamera");
    camObj.addComponent<Camera>().backgroundColor = sky;
    SceneObject& o = w.createObject("Touch");
    o.setActive(false);
    auto& view = o.addComponent<TouchControlsView>();
    view.layout = "input/touch.json";
    view.iconColor = Color::white(); // icons and rims at full white: the only pure white pixels
    o.setActive(true);
    ASSERT_TRUE(view.loaded());

    app::WindowOptions options;
    options.width = 640;
    options.height = 360;
    options.screenshotPath = (dir / "touch.png").string();
    options.assetRoot = FIELDOPS_SOURCE_DIR "/data/assets";
    options.frames = 2;
    ASSERT_EQ(app::runWindowed(w, options), 0);
    setDataDirectory(previous);
    Bitmap img;
    std::string error;
    ASSERT_TRUE(loadImageFile(options.screenshotPath, img, error)) << error;
    ASSERT_EQ(img.width, 640);

    auto rectOf = [&](const char* path) {
        SceneObject* obj = w.findByPath(std::string("Touch/TouchControls/") + path);
        EXPECT_NE(obj, nullptr) << path;
        return obj ? obj->getComponent<RectTransform>()->canvasRect() : Rect{};
    };
    // Where the layout says: the fire button's area is 0.75..0.95 x 0.1..0.45 of the picture.
    Rect fireArea = rectOf("Actions/Fire");
    EXPECT_NEAR(fireArea.x, 480, 0.5f);
    EXPECT_NEAR(fireArea.y, 36, 0.5f);
    Rect icon = rectOf("Actions/Fire/Face/Icon");
    Rect look = rectOf("Move/Look");

    const Rgb skyRgb{26, 51, 153};
    int whiteInIcon = 0, whiteInFace = 0, whiteElsewhere = 0, changedInLook = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Rgb p = pixel(img, x, y);
            Vector2 at(float(x) + 0.5f, float(y) + 0.5f);
            bool white = p.r > 240 && p.g > 240 && p.b > 240;
            if (white && icon.contains(at)) ++whiteInIcon;
            if (white && grown(fireArea, 1).contains(at))
                ++whiteInFace;
            else if (white)
                ++whiteElsewhere;
            if (look.contains(at) && !near(p, skyRgb, 3)) ++changedInLook;
        }
    EXPECT_GT(whiteInIcon, 300); // the cartridge, drawn
    EXPECT_GT(whiteInFace, whiteInIcon);
    EXPECT_EQ(whiteElsewhere, 0);
    EXPECT_EQ(changedInLook, 0);

    // The stick waits in the middle of its area: the knob, lighter than the sky, at the centre; the
    // base's rim inside the stick's area.
    Rect base = rectOf("Move/Stick/Base");
    EXPECT_NEAR(base.center().x, 128, 0.5f);
    EXPECT_NEAR(base.center().y, 108, 0.5f);
    Rgb knob = pixel(img, int(base.center().x), int(base.center().y));
    EXPECT_GT(knob.r, skyRgb.r + 60);
    Rgb rim = pixel(img, int(base.center().x), int(base.y + 4));
    EXPECT_GT(rim.r, skyRgb.r + 60);
    Rgb outside = pixel(img, int(base.center().x), int(base.y + base.height + 6));
    EXPECT_TRUE(near(outside, skyRgb, 3));

    if (!std::getenv("FIELDOPS_KEEP_PICTURES")) fs::remove_all(dir);
}

} // namespace
