// The renderer's components as scene data declares them, loaded through the data layer and drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/WindowedGame.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/render/Bitmap.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"

using namespace engine;
using app::runWindowed;
using app::WindowOptions;
namespace fs = std::filesystem;

namespace {

// Mixes the notations the loader has to take: colours as hex strings and as arrays, enums by name,
// vectors as arrays, a texture by path and a child object under the canvas. The tests look objects
// up by these names, so renaming one here means renaming it there.
const char* kScene = R"({"objects": [
 {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 0, -10]},
  "components": [{"type": "Camera", "fields": {"fieldOfView": 50, "backgroundColor": [0.1, 0.2, 0.6, 1],
                                              "clearFlags": "SolidColor", "rect": [0, 0, 1, 1]}}]},
 {"name": "Sun", "transform": {"rotation": [50, -30, 0]},
  "components": [{"type": "Light", "fields": {"intensity": 1.2, "color": "#FFF0E0"}}]},
 {"name": "Settings", "components": [{"type": "RenderSettings",
  "fields": {"fog": true, "fogMode": "Linear", "fogStartDistance": 50, "fogEndDistance": 100}}]},
 {"name": "Crate", "transform": {"position": [-3, 0, 0]}, "components": [{"type": "MeshRenderer",
  "fields": {"shape": "Box", "material": {"color": "#FF0000", "unlit": true, "texture": "textures/white.png"}}}]},
 {"name": "Ball", "transform": {"position": [3, 0, 0]}, "components": [{"type": "MeshRenderer",
  "fields": {"shape": "Sphere", "material": {"color": [0, 1, 0, 1], "unlit": true}}}]},
 {"name": "Smoke", "components": [{"type": "ParticleSystem",
  "fields": {"emissionRate": 0, "blend": "Additive", "seed": 3, "playOnAwake": false}}]},
 {"name": "Tracer", "components": [{"type": "LineRenderer",
  "fields": {"positions": [[0, -3, 0], [1, -3, 0]], "startColor": "#FFFFFF"}}]},
 {"name": "Hole", "components": [{"type": "Decal", "fields": {"size": [0.2, 0.2]}}]},
 {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
   {"name": "Score", "components": [
     {"type": "RectTransform", "fields": {"anchoredPosition": [0, 250], "sizeDelta": [600, 100]}},
     {"type": "Text", "fields": {"text": "SCORE 42", "fontSize": 64, "color": "#FFFF00"}}]}]}
]})";

// Gives each test a private data directory holding a scene and a texture. The process id in the
// name keeps test processes running at the same time apart.
struct SceneData : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fieldops-scene-data-" + std::to_string(::getpid()));
    // Read while the fixture is constructed, before SetUp redirects the data directory, so
    // TearDown has the earlier value to put back.
    fs::path previous = dataDirectory();
    void SetUp() override {
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "assets" / "textures");
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before anything loads it.
        std::ofstream(dir / "scenes" / "Range.json") << kScene;
        Bitmap white;
        white.width = white.height = 2;
        // 2 x 2 pixels of 4 bytes make 16; 255 throughout is opaque white, which leaves a
        // material's colour unchanged when multiplied in.
        white.rgba.assign(16, 255);
        std::string error;
        ASSERT_TRUE(writePng(dir / "assets" / "textures" / "white.png", white, error)) << error;
        setDataDirectory(dir);
    }
    void TearDown() override {
        // The directory setting is global to the process, so it must stop pointing here before the
        // files go.
        setDataDirectory(previous);
        fs::remove_all(dir);
    }
};

// Goes from file to picture with one world: first the loaded fields are read back from the
// components, then the same world is drawn and its pixels are sampled.
TEST_F(SceneData, ASceneFileWithCamerasShapesEffectsAndUiLoadsAndDraws) {
    World w;
    Resources::install(w);
    // Fatal on failure, because the lines below dereference the objects this load creates.
    ASSERT_TRUE(w.loadSceneNow("Range"));
    Camera* cam = Camera::main(w);
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->fieldOfView, 50);
    auto* crate = w.findByName("Crate")->getComponent<MeshRenderer>();
    EXPECT_EQ(crate->material.texture.path, "textures/white.png");
    EXPECT_TRUE(crate->material.unlit);
    EXPECT_EQ(w.findByName("Ball")->getComponent<MeshRenderer>()->shape, PrimitiveShape::Sphere);
    EXPECT_EQ(w.findByName("Settings")->getComponent<RenderSettings>()->fogMode, FogMode::Linear);
    auto* smoke = w.findByName("Smoke")->getComponent<ParticleSystem>();
    EXPECT_EQ(smoke->blend, ParticleBlend::Additive);
    EXPECT_FALSE(smoke->isPlaying());
    EXPECT_EQ(w.findByName("Tracer")->getComponent<LineRenderer>()->positions.size(), 2u);

    WindowOptions o;
    o.width = 320;
    o.height = 180;
    o.screenshotPath = (dir / "range.png").string();
    // The scene's path textures/white.png is relative to this root, the folder SetUp wrote the
    // image into.
    o.assetRoot = dir / "assets";
    ASSERT_EQ(runWindowed(w, o), 0);
    Bitmap img;
    std::string error;
    ASSERT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
    // Samples the picture where a world point lands. Screen y counts up from the bottom and rows
    // count down, so at height 180 a screen y of 90 reads row 89. The shift drops the alpha byte
    // and leaves 0xRRGGBB.
    auto rgbAt = [&](Vector3 world) {
        Vector3 s = cam->worldToScreenPoint(world);
        return img.at(int(s.x), img.height - 1 - int(s.y)) >> 8;
    };
    EXPECT_EQ(rgbAt({-3, 0, 0}), 0xFF0000u); // red times a white texture
    EXPECT_EQ(rgbAt({3, 0, 0}), 0x00FF00u);
    // The camera's background, (0.1, 0.2, 0.6): red sits on a rounding boundary (25.5).
    uint32_t bg = img.at(1, 1) >> 8;
    // 0.1 * 255 is 25.5, which may be stored as 25 or 26; the tolerance takes either.
    EXPECT_NEAR(int(bg >> 16), 26, 1);
    // Green and blue have no such boundary: 0.2 * 255 is 51 (0x33) and 0.6 * 255 is 153 (0x99), so
    // they are compared exactly.
    EXPECT_EQ(bg & 0xFFFFu, 0x3399u);
    int yellow = 0;
    for (int y = 0; y < img.height / 3; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t p = img.at(x, y) >> 8;
            // Strong red and green with little blue. The background fails on its blue of 153, and
            // the red box and green ball each lack one of the two strong channels.
            yellow += (p >> 16) > 200 && ((p >> 8) & 255) > 200 && (p & 255) < 60;
        }
    EXPECT_GT(yellow, 100); // the score near the top
}

TEST_F(SceneData, AnUnknownShapeOrAMissingTextureRefusesTheFile) {
    for (const char* fields : {R"({"shape": "Pyramid"})", R"({"material": {"texture": "textures/none.png"}})",
                               R"({"material": {"texture": "../outside.png"}})"}) {
        // Splices the fields into a one-object scene. Opening the stream truncates Bad.json, so
        // nothing of the previous round's text remains.
        std::ofstream(dir / "scenes" / "Bad.json")
            << R"({"objects": [{"name": "X", "components": [{"type": "MeshRenderer", "fields": )" << fields
            << "}]}]}";
        // A new world each round, so an X found below could only come from this round's file.
        World w;
        Resources::install(w);
        // Has to exist before the load, since it counts the errors logged during it.
        LogCapture log;
        EXPECT_FALSE(w.loadSceneNow("Bad")) << fields;
        // The refusal covers the whole file: the object named before the bad component must not
        // stay behind in the world.
        EXPECT_EQ(w.findByName("X"), nullptr) << fields;
        EXPECT_GE(log.count(LogLevel::Error), 1) << fields;
    }
}

} // namespace
