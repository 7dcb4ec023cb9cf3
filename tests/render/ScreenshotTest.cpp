// The whole path a player sees: a world with a camera, shapes and UI rendered offscreen in
// software and written as a PNG, then the picture's structure checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/WindowedGame.h"
#include "engine/core/Log.h"
#include "engine/render/Bitmap.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/UiBatch.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;
using app::runWindowed;
using app::WindowOptions;

namespace {

struct Rgb {
    int r, g, b;
};
Rgb pixel(const Bitmap& img, int x, int y) {
    // Pixels are packed as 0xRRGGBBAA, so red is the top byte and alpha, the lowest, is left out.
    uint32_t p = img.at(x, y);
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
// Screen points have y up; picture rows go down.
Rgb pixelAtScreen(const Bitmap& img, Vector3 s) {
    return pixel(img, int(s.x), img.height - 1 - int(s.y));
}
// Compares channel by channel, so a large error in one channel is not averaged away by the other
// two. The default of 3 absorbs rounding.
bool near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id together keep tests, and runs side by side, from
        // overwriting each other's picture.
        dir =
            std::filesystem::temp_directory_path() /
            ("fieldops-shot-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "frame.png";
    }
    void TearDown() override {
        // FIELDOPS_KEEP_PICTURES leaves the pictures behind for a person to look at.
        if (!std::getenv("FIELDOPS_KEEP_PICTURES")) std::filesystem::remove_all(dir);
    }

    // Adds an unlit shape, so the picture shows the plain material colour and tests can compare it
    // without working out any shading. The returned reference lets a caller scale or retexture it
    // before rendering.
    SceneObject& shape(World& w, PrimitiveShape s, Vector3 at, Color c) {
        SceneObject& o = w.createObject("shape");
        o.transform().setPosition(at);
        auto& r = o.addComponent<MeshRenderer>();
        r.shape = s;
        r.material.color = c;
        r.material.unlit = true;
        return o;
    }

    // Runs the world for a few frames, has the picture written to file and reads it back, so the
    // PNG writer and reader are part of what is tested. Overlays and objects must be set up before
    // this call.
    Bitmap render(World& w, int width = 320, int height = 180, int frames = 2) {
        WindowOptions o;
        o.width = width;
        o.height = height;
        o.screenshotPath = file.string();
        o.frames = frames;
        int code = runWindowed(w, o);
        // EXPECT rather than ASSERT: the fatal form returns without a value, which does not
        // compile in a function returning a Bitmap.
        EXPECT_EQ(code, 0);
        Bitmap img;
        std::string error;
        EXPECT_TRUE(loadImageFile(file, img, error)) << error;
        return img;
    }

    std::filesystem::path dir, file;
};

const Color kSky(0.1f, 0.2f, 0.6f);
// kSky in bytes: 25.5 rounded to 26, then 51 and 153.
const Rgb kSkyRgb{26, 51, 153};

TEST_F(ScreenshotTest, CameraShapesAndTextLandWhereTheyShould) {
    World w;
    SceneObject& camObj = w.createObject("Main Camera");
    camObj.setTag("MainCamera");
    camObj.transform().setPosition({0, 0, -10});
    Camera& cam = camObj.addComponent<Camera>();
    cam.backgroundColor = kSky;
    SceneObject& sun = w.createObject("Sun");
    sun.transform().setEulerAngles({50, -30, 0});
    sun.addComponent<Light>();

    // The camera sits at z = -10 and the three shapes at z = 0, side by side along x with gaps
    // where the sky is sampled later.
    SceneObject& red = shape(w, PrimitiveShape::Box, {-3, 0, 0}, Color(1, 0, 0));
    SceneObject& green = shape(w, PrimitiveShape::Sphere, {0, 0, 0}, Color(0, 1, 0));
    SceneObject& yellow = shape(w, PrimitiveShape::Capsule, {3, 0, 0}, Color(1, 1, 0));
    // A lit cylinder: its colour is shaded, but blue stays the strongest channel.
    SceneObject& blue = w.createObject("lit");
    blue.transform().setPosition({0, 3, 0});
    // Built by hand because shape() would make the material unlit.
    blue.addComponent<MeshRenderer>().shape = PrimitiveShape::Cylinder;
    blue.getComponent<MeshRenderer>()->material.color = Color(0.1f, 0.2f, 1);
    // The cylinder's half height of 1 becomes 0.5, so it spans y from 2.5 to 3.5.
    blue.transform().setLocalScale({1, 0.5f, 1});

    // In screen units with y up: x from 10 to 160, y from 10 to 50, which is near the bottom of
    // the picture.
    const PixelRect textRect{10, 10, 150, 40};
    // The callback runs during render() and holds textRect by reference, so the rectangle must
    // live until then.
    w.system<RenderSystem>().builder().addOverlay(0, [&](UiBatch& ui) {
        ui.drawRect({250, 130, 60, 40}, Color(1, 1, 1, 1));
        TextFormat f;
        f.size = 24;
        f.color = Color(1, 0, 1);
        ui.drawText(textRect, "SCORE 120", f);
    });

    Bitmap img = render(w);
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 180);
    // The four corners and a point near the top middle, all clear of the shapes, the panel and the
    // text.
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {319, 179}, {0, 179}, {160, 5}})
        EXPECT_TRUE(near(pixel(img, x, y), kSkyRgb)) << x << "," << y;

    EXPECT_TRUE(near(pixelAtScreen(img, cam.worldToScreenPoint(red.transform().position())), {255, 0, 0}));
    EXPECT_TRUE(near(pixelAtScreen(img, cam.worldToScreenPoint(green.transform().position())), {0, 255, 0}));
    EXPECT_TRUE(
        near(pixelAtScreen(img, cam.worldToScreenPoint(yellow.transform().position())), {255, 255, 0}));
    // Sampled at y = 3.4, just below the cylinder's top at 3.5.
    Rgb lit = pixelAtScreen(img, cam.worldToScreenPoint(blue.transform().position() + Vector3(0, 0.4f, 0)));
    EXPECT_GT(lit.b, lit.r + 40);
    EXPECT_GT(lit.b, lit.g + 20);
    // The sky would pass both comparisons above, since 153 exceeds 26 + 40 and 51 + 20. This check
    // is what shows that the cylinder was drawn there at all.
    EXPECT_FALSE(near(lit, kSkyRgb, 10));
    // Between the shapes the sky shows.
    EXPECT_TRUE(near(pixelAtScreen(img, cam.worldToScreenPoint({-1.5f, 0, 0})), kSkyRgb));

    // The white panel, and the text's pixels all inside its rectangle.
    EXPECT_TRUE(near(pixel(img, 280, 179 - 150), {255, 255, 255}));
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Rgb p = pixel(img, x, y);
            // Loose limits, so softened glyph edges still count when they are mostly magenta. The
            // sky fails on red, the white panel on green and the red box on blue.
            bool magenta = p.r > 120 && p.b > 120 && p.g < 80 && std::abs(p.r - p.b) < 60;
            if (!magenta) continue;
            // Back to y up, because textRect is given that way: its y range of 10 to 50 is rows
            // 129 to 169.
            float sy = float(img.height - 1 - y);
            bool in = textRect.contains({float(x), sy});
            (in ? inside : outside)++;
        }
    // A minimum as well as the zero below, since text that was not drawn would leave nothing
    // outside either.
    EXPECT_GT(inside, 150);
    EXPECT_EQ(outside, 0);
}

// A texture whose top half is blue and bottom half yellow: it must show the right way up on a
// shape and in the UI. A half-transparent shape blends with what is behind it.
TEST_F(ScreenshotTest, TexturesShowUprightAndTransparencyBlends) {
    Bitmap tex;
    tex.width = 4;
    tex.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Row 0 is the top of the image, so rows 0 and 1 are blue and rows 2 and 3 yellow. An
            // upside-down upload would swap the two colours in every check below.
            bool top = y < 2;
            uint8_t px[4] = {uint8_t(top ? 0 : 255), uint8_t(top ? 0 : 255), uint8_t(top ? 255 : 0), 255};
            tex.rgba.insert(tex.rgba.end(), px, px + 4);
        }
    std::string error;
    std::filesystem::create_directories(dir / "assets" / "textures");
    ASSERT_TRUE(writePng(dir / "assets" / "textures" / "halves.png", tex, error)) << error;

    World w;
    // render() passes no asset root in its options, so the root is set on the texture table
    // directly.
    w.system<RenderSystem>().textures().setRoot(dir / "assets");
    SceneObject& camObj = w.createObject("cam");
    camObj.transform().setPosition({0, 0, -10});
    Camera& cam = camObj.addComponent<Camera>();
    cam.backgroundColor = kSky;
    SceneObject& board = shape(w, PrimitiveShape::Quad, {-2, 0, 0}, Color::white());
    board.transform().setLocalScale({3, 3, 1});
    board.getComponent<MeshRenderer>()->material.texture.path = "textures/halves.png";
    // A black box seen through a half-transparent white one in front of it.
    shape(w, PrimitiveShape::Box, {3, 0, 2}, Color::black());
    SceneObject& glass = shape(w, PrimitiveShape::Box, {3, 0, 0}, Color(1, 1, 1, 0.5f));
    // Smaller than the black box behind it, so even with perspective the whole pane has black
    // behind it and no sky mixes into the sample.
    glass.transform().setLocalScale({0.8f, 0.8f, 0.1f});
    w.system<RenderSystem>().builder().addOverlay(0, [](UiBatch& ui) {
        // Covers columns 280 to 309 and rows 10 to 39. The halves meet at row 25, so rows 15 and
        // 35 checked below lie on either side.
        ui.drawImage(ui.fromTopLeft(280, 10, 30, 30), Color::white(),
                     ui.textures()->idFor("textures/halves.png"));
    });

    Bitmap img = render(w);
    Vector3 c = cam.worldToScreenPoint({-2, 0, 0});
    // Screen y grows upwards, so adding 10 looks above the board's centre, in the blue half.
    EXPECT_TRUE(near(pixelAtScreen(img, c + Vector3(0, 10, 0)), {0, 0, 255}));
    EXPECT_TRUE(near(pixelAtScreen(img, c - Vector3(0, 10, 0)), {255, 255, 0}));
    // Blended in linear light, then the display curve: half of white's light over black.
    Rgb blend = pixelAtScreen(img, cam.worldToScreenPoint({3, 0, 0}));
    // Averaging the stored bytes instead would give about 128, far outside the tolerance.
    EXPECT_TRUE(near(blend, {205, 205, 205}, 4)) << blend.r << " " << blend.g << " " << blend.b;
    EXPECT_TRUE(near(pixel(img, 295, 15), {0, 0, 255}));
    EXPECT_TRUE(near(pixel(img, 295, 35), {255, 255, 0}));
}

TEST_F(ScreenshotTest, ParticlesLinesAndDecalsShowOverTheScene) {
    World w;
    SceneObject& camObj = w.createObject("cam");
    camObj.transform().setPosition({0, 0, -10});
    Camera& cam = camObj.addComponent<Camera>();
    cam.backgroundColor = kSky;
    // A burst that stays where it was made: every particle on the spot, fully opaque white; white
    // light shows as a white surface in full light does, under the display curve.
    SceneObject& fx = w.createObject("fx");
    fx.transform().setPosition({-3, 0, 0});
    auto& ps = fx.addComponent<ParticleSystem>();
    ps.playOnAwake = false;
    ps.startSpeed = 0;
    ps.startSize = 1;
    ps.startLifetime = 10;
    ps.endColor = Color::white();
    // Emitted last, so the particles are made with the settings above. A lifetime of 10 keeps them
    // alive through the two frames rendered.
    ps.emit(5);
    // A red tracer across the lower part of the view.
    auto& line = w.createObject("line").addComponent<LineRenderer>();
    line.positions = {{-4, -2, 0}, {4, -2, 0}};
    line.startWidth = line.endWidth = 0.3f;
    line.startColor = line.endColor = Color::red();
    // A black mark on a white wall, drawn over it.
    SceneObject& wall = shape(w, PrimitiveShape::Quad, {3, 1, 1}, Color::white());
    // The wall spans x from 2 to 4 and y from 0 to 2.
    wall.transform().setLocalScale({2, 2, 1});
    SceneObject& mark = w.createObject("mark");
    // Exactly the wall's position, so the two surfaces share a depth and the mark shows only if
    // decals win that tie.
    mark.transform().setPosition({3, 1, 1});
    auto& decal = mark.addComponent<Decal>();
    decal.material.color = Color::black();
    decal.material.unlit = true;
    decal.size = {0.5f, 0.5f};

    Bitmap img = render(w);
    Rgb burst = pixelAtScreen(img, cam.worldToScreenPoint({-3, 0, 0}));
    // 230 and not 255: unlike the unlit wall, the particles and the tracer go through the display
    // curve.
    EXPECT_TRUE(near(burst, {230, 230, 230}, 8)) << burst.r << " " << burst.g << " " << burst.b;
    Rgb tracer = pixelAtScreen(img, cam.worldToScreenPoint({0, -2, 0}));
    EXPECT_TRUE(near(tracer, {230, 0, 0}, 4)) << tracer.r << " " << tracer.g << " " << tracer.b;
    EXPECT_TRUE(near(pixelAtScreen(img, cam.worldToScreenPoint({3, 1, 1})), {0, 0, 0}));
    // Off the mark, which reaches only 0.25 from its centre at (3, 1), but still on the wall. It
    // shows that the decal keeps to its size.
    EXPECT_TRUE(near(pixelAtScreen(img, cam.worldToScreenPoint({3.6f, 1.6f, 1})), {255, 255, 255}));
}

TEST_F(ScreenshotTest, AFrameWithoutACameraShowsTheUiAlone) {
    World w;
    shape(w, PrimitiveShape::Box, {0, 0, 0}, Color::red());
    w.system<RenderSystem>().builder().addOverlay(
        0, [](UiBatch& ui) { ui.drawRect(ui.fromTopLeft(0, 0, 40, 20), Color::green()); });
    Bitmap img = render(w, 160, 90, 1);
    EXPECT_TRUE(near(pixel(img, 10, 10), {0, 255, 0}));
    // The picture's centre, where a camera would most likely show the red box. Black here means
    // the world was not drawn and the frame was still cleared.
    EXPECT_TRUE(near(pixel(img, 80, 45), {0, 0, 0}));
    EXPECT_TRUE(near(pixel(img, 159, 89), {0, 0, 0}));
}

// Calls runWindowed directly, since render() expects success. The parent directory is never
// created, so the file cannot be opened, and the failure has to reach the exit code.
TEST_F(ScreenshotTest, AnUnwritablePictureIsAnErrorNotASuccess) {
    World w;
    WindowOptions o;
    o.width = 64;
    o.height = 64;
    o.screenshotPath = (dir / "no-such-dir" / "frame.png").string();
    o.frames = 1;
    EXPECT_EQ(runWindowed(w, o), 1);
    EXPECT_FALSE(std::filesystem::exists(o.screenshotPath));
}

} // namespace
