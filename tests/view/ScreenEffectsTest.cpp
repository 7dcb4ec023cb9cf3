#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/ScreenEffects.h"

using namespace engine;

TEST(ScreenEffects, AFlashFadesInUnscaledTimeAndAWeakerOneDoesNotCutItShort) {
    TestWorld world{0.1f};
    ScreenEffects& fx = world.createObject("fx").addComponent<ScreenEffects>();
    fx.flashFadeTime = 1;
    world.time().setTimeScale(0); // a paused game still fades its flash
    fx.DamageFlash(0.8f);
    world.step(2);
    EXPECT_NEAR(fx.flash, 0.6f, 1e-4f);
    fx.DamageFlash(0.3f);
    EXPECT_NEAR(fx.flash, 0.6f, 1e-4f);
    fx.DamageFlash(2); // held to a full flash
    EXPECT_FLOAT_EQ(fx.flash, 1);
    world.step(12);
    EXPECT_EQ(fx.flash, 0);
    for (float bad : {std::nanf(""), -1.0f})
        fx.DamageFlash(bad);
    EXPECT_EQ(fx.flash, 0);
    fx.flashFadeTime = 0; // no fade time: gone at the next frame
    fx.DamageFlash(1);
    world.step();
    EXPECT_EQ(fx.flash, 0);
}
