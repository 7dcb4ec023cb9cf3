// Shots and blasts as the player sees them in the firing range, rendered offscreen: the rifle's
// flash lights the range around the muzzle and its rounds hole the wall, a grenade's blast lights
// the ground and leaves a scorch mark once its smoke has gone. FIELDOPS_KEEP_PICTURES=DIR keeps the
// pictures (README's come from here).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "PlayerFixture.h"
#include "WindowShot.h"
#include "app/WindowedGame.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/input/InputInjection.h"
#include "engine/render/Bitmap.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"
#include "game/player/weapons/WeaponReloadSystem.h"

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
        o.width = 640;
        o.height = 360;
        o.frames = frames;
        o.assetRoot = FIELDOPS_SOURCE_DIR "/data/assets";
        o.screenshotPath = (dir / (name + ".png")).string();
        return playertest::windowShot(*world, o);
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

TEST_F(EffectsLook, TheRifleFlashesLightsAndMarksTheWallItSweeps) {
    // Five metres before the range's back wall (concrete), the rifle taken out.
    SceneObject* player = world->findByName("Player");
    ASSERT_NE(player, nullptr);
    player->transform().setPosition(player->transform().position() + Vector3(0, 0, 37));
    frames(60);
    engine::Bitmap still = shot("fx-range-still");
    auto* magazine = world->findByName("Assault Rifle")->getComponent<game::WeaponReloadSystem>();
    ASSERT_NE(magazine, nullptr);
    auto& pools = world->system<engine::ObjectPools>();
    key(KeyCode::Mouse0, true);
    // Firing while turning right, then left: a row of holes.
    bool lit = false, traced = false;
    for (int i = 0; i < 38; ++i) {
        engine::injectAxis(device(), "mouse_axis_0", (i / 20) % 2 ? -0.6f : 0.6f);
        frames(1);
        auto& lights = engine::renderRegistry(*world).lights;
        for (size_t l = 0; l < lights.size(); ++l)
            lit |= lights[l] && lights[l]->type == engine::LightType::Point && lights[l]->intensity > 0;
        traced |= pools.takenCount("Effect Tracer") > 0;
    }
    engine::injectAxis(device(), "mouse_axis_0", 0);
    // The picture on the frame of a shot.
    for (int i = 0, before = magazine->bulletCount; i < 10 && magazine->bulletCount == before; ++i)
        frames(1);
    engine::Bitmap firing = shot("fx-range-firing");
    key(KeyCode::Mouse0, false);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(traced); // every third round
    EXPECT_GT(brightness(firing, 0.45f, 0.5f, 0.9f, 1.0f), brightness(still, 0.45f, 0.5f, 0.9f, 1.0f) + 4)
        << "the flash and its light should brighten the lower right of the view, around the muzzle";
    const int holes = pools.takenCount("ImpactConcrete");
    EXPECT_GE(holes, 8);
    // Released: every flash, light and tracer ends and goes back to its pool; the holes stay.
    frames(90);
    EXPECT_EQ(pools.takenCount("Effect MuzzleFlash"), 0);
    EXPECT_EQ(pools.takenCount("Effect Tracer"), 0);
    EXPECT_GT(pools.idleCount("Effect MuzzleFlash"), 0);
    EXPECT_EQ(pools.takenCount("ImpactConcrete"), holes);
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
    engine::Bitmap still = shot("fx-blast-before");
    engine::SceneObject* preset =
        world->system<engine::Resources>().loadTemplate("Weapons/Projectiles/Explosion");
    ASSERT_NE(preset, nullptr);
    engine::SceneObject* blast =
        engine::spawnEffect(*world, *preset, at + Vector3(0, 0.05f, 0), engine::Quaternion::identity());
    ASSERT_NE(blast, nullptr);
    frames(4);
    engine::Bitmap bright = shot("fx-blast");
    const Vector3 s = cam->worldToScreenPoint(at);
    const float cx = s.x / float(bright.width), cy = 1 - s.y / float(bright.height);
    EXPECT_GT(brightness(bright, cx - 0.1f, cy - 0.05f, cx + 0.1f, cy + 0.05f),
              brightness(still, cx - 0.1f, cy - 0.05f, cx + 0.1f, cy + 0.05f) + 60);
    frames(20);
    shot("fx-blast-smoke");
    // Long after: the blast is back in its pool and only its mark remains, darker than the ground.
    frames(380);
    auto& pools = world->system<engine::ObjectPools>();
    EXPECT_EQ(pools.takenCount("Explosion"), 0);
    EXPECT_EQ(pools.takenCount("Effect Scorch"), 1);
    engine::Bitmap after = shot("fx-blast-after");
    EXPECT_LT(brightness(after, cx - 0.03f, cy - 0.01f, cx + 0.03f, cy + 0.01f),
              brightness(still, cx - 0.03f, cy - 0.01f, cx + 0.03f, cy + 0.01f) - 30);
}

TEST_F(EffectsLook, EveryShippedPresetLoadsDrawsFromTheSheetAndEnds) {
    // Effects drawn from another texture would cost a draw call each; a preset that never ends
    // would hold its copies out of the pool.
    std::vector<std::string> presets;
    for (const char* folder : {"Effects", "Weapons/Impacts"})
        for (auto& f : fs::directory_iterator(fs::path(FIELDOPS_SOURCE_DIR "/data/resources") / folder))
            presets.push_back(std::string(folder) + "/" + f.path().stem().string());
    presets.push_back("Weapons/Projectiles/Explosion");
    ASSERT_GE(presets.size(), 12u);
    auto& res = world->system<engine::Resources>();
    for (const std::string& path : presets) {
        SceneObject* preset = res.loadTemplate(path);
        ASSERT_NE(preset, nullptr) << path;
        std::vector<engine::ParticleSystem*> systems;
        preset->getComponentsInChildren(systems, true);
        for (auto* p : systems) {
            EXPECT_EQ(p->texture.path, "sprites/fx/effects.png") << path;
            EXPECT_EQ(p->sheetColumns * p->sheetRows, 16) << path;
            EXPECT_FALSE(p->looping) << path;
        }
        std::vector<engine::Decal*> marks;
        preset->getComponentsInChildren(marks, true);
        for (auto* d : marks)
            EXPECT_EQ(d->material.texture.path, "sprites/fx/effects.png") << path;
        if (auto* e = preset->getComponent<engine::PooledEffect>()) {
            EXPECT_GT(e->lifetime, 0) << path;
            EXPECT_LE(e->lifetime, 10) << path;
        } else {
            // Marks (impacts, scorch) stay, pooled and capped where they are laid.
            EXPECT_FALSE(marks.empty()) << path << " is neither a pooled effect nor a mark";
        }
    }
}

} // namespace
