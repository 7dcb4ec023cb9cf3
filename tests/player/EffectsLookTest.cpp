// Shots and blasts as the player sees them in the firing range, rendered offscreen: the rifle's
// flash lights the range around the muzzle while firing, a grenade's blast lights the ground and
// leaves a scorch mark once its smoke has gone. FIELDOPS_KEEP_PICTURES=DIR keeps the pictures.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "PlayerFixture.h"
#include "app/WindowedGame.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/render/Bitmap.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/RenderRegistry.h"

using namespace playertest;
namespace fs = std::filesystem;

namespace {

struct EffectsLook : PlayerWorld {
    fs::path previous, dir;
    bool keep = false;

    void SetUp() override {
        PlayerWorld::SetUp();
        previous = engine::dataDirectory();
        engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
        engine::Resources::install(*world);
        ASSERT_TRUE(world->loadSceneNow("WeaponsRange"));
        const char* k = std::getenv("FIELDOPS_KEEP_PICTURES");
        keep = k != nullptr;
        dir = keep ? fs::path(k)
                   : fs::temp_directory_path() / ("fieldops-fxlook-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        PlayerWorld::TearDown();
        engine::setDataDirectory(previous);
        if (!keep) fs::remove_all(dir);
    }
    engine::Bitmap shot(const std::string& name, int frames = 1) {
        app::WindowOptions o;
        o.width = 480;
        o.height = 270;
        o.frames = frames;
        o.assetRoot = FIELDOPS_SOURCE_DIR "/data/assets";
        o.screenshotPath = (dir / (name + ".png")).string();
        EXPECT_EQ(app::runWindowed(*world, o), 0);
        engine::Bitmap img;
        std::string error;
        EXPECT_TRUE(engine::loadImageFile(o.screenshotPath, img, error)) << error;
        return img;
    }
    // Mean brightness (r + g + b) over a box of the picture, as fractions of its size.
    static double brightness(const engine::Bitmap& img, float x0, float y0, float x1, float y1) {
        double sum = 0;
        int n = 0;
        for (int y = int(y0 * float(img.height)); y < int(y1 * float(img.height)); ++y)
            for (int x = int(x0 * float(img.width)); x < int(x1 * float(img.width)); ++x, ++n) {
                uint32_t p = img.at(x, y);
                sum += double((p >> 24) + ((p >> 16) & 255) + ((p >> 8) & 255));
            }
        return n ? sum / n : 0;
    }
};

TEST_F(EffectsLook, TheRifleFlashesAndLightsTheRangeWhileFiring) {
    frames(60); // the rifle taken out
    engine::Bitmap still = shot("range-still");
    const double before = brightness(still, 0.45f, 0.5f, 0.9f, 1.0f);
    auto& pools = world->system<engine::ObjectPools>();
    key(KeyCode::Mouse0, true);
    // Mid-burst, the frame of a shot.
    int flashes = 0;
    engine::Bitmap firing;
    for (int i = 0; i < 40 && flashes == 0; ++i) {
        frames(1);
        if (pools.takenCount("Effect MuzzleFlash") > 0) flashes = 1;
    }
    ASSERT_EQ(flashes, 1) << "no muzzle flash while firing";
    firing = shot("range-firing");
    // The flash lights its surroundings; every third round of the rifle is a tracer.
    bool lit = false, traced = false;
    for (int i = 0; i < 30; ++i) {
        frames(1);
        auto& lights = engine::renderRegistry(*world).lights;
        for (size_t l = 0; l < lights.size(); ++l)
            lit |= lights[l] && lights[l]->type == engine::LightType::Point && lights[l]->intensity > 0;
        traced |= pools.takenCount("Effect Tracer") > 0;
    }
    key(KeyCode::Mouse0, false);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(traced);
    EXPECT_GT(brightness(firing, 0.45f, 0.5f, 0.9f, 1.0f), before + 4)
        << "the flash and its light should brighten the lower right of the view, around the muzzle";
    // Released, every flash, light and tracer ends and goes back to its pool.
    frames(90);
    EXPECT_EQ(pools.takenCount("Effect MuzzleFlash"), 0);
    EXPECT_EQ(pools.takenCount("Effect Tracer"), 0);
    EXPECT_GT(pools.idleCount("Effect MuzzleFlash"), 0);
}

TEST_F(EffectsLook, ABlastLightsTheGroundAndLeavesAScorchMarkWhenItsSmokeHasGone) {
    frames(5);
    engine::Camera* cam = engine::Camera::main(*world);
    ASSERT_NE(cam, nullptr);
    engine::Transform& eye = cam->transform();
    // On the ground a few metres ahead of the player.
    Vector3 ahead = eye.forward();
    ahead.y = 0;
    const Vector3 at = eye.position() + ahead.normalized() * 9 + Vector3(0, -eye.position().y, 0);
    engine::Bitmap still = shot("blast-before");
    engine::SceneObject* preset =
        world->system<engine::Resources>().loadTemplate("Weapons/Projectiles/Explosion");
    ASSERT_NE(preset, nullptr);
    engine::SceneObject* blast =
        engine::spawnEffect(*world, *preset, at + Vector3(0, 0.05f, 0), engine::Quaternion::identity());
    ASSERT_NE(blast, nullptr);
    frames(4);
    engine::Bitmap bright = shot("blast");
    const Vector3 s = cam->worldToScreenPoint(at);
    const float cx = s.x / float(bright.width), cy = 1 - s.y / float(bright.height);
    EXPECT_GT(brightness(bright, cx - 0.1f, cy - 0.05f, cx + 0.1f, cy + 0.05f),
              brightness(still, cx - 0.1f, cy - 0.05f, cx + 0.1f, cy + 0.05f) + 60);
    // Long after: the blast is back in its pool and only its mark remains, darker than the ground.
    frames(400);
    auto& pools = world->system<engine::ObjectPools>();
    EXPECT_EQ(pools.takenCount("Explosion"), 0);
    EXPECT_EQ(pools.takenCount("Effect Scorch"), 1);
    engine::Bitmap after = shot("blast-after");
    EXPECT_LT(brightness(after, cx - 0.03f, cy - 0.01f, cx + 0.03f, cy + 0.01f),
              brightness(still, cx - 0.03f, cy - 0.01f, cx + 0.03f, cy + 0.01f) - 30);
}

} // namespace
