// The game's first-person weapon models and their controller, as the tool made them.
#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

TEST(WeaponModels, EachStoreWeaponTakesOutOnceAfterAChangeFiresAndAims) {
    // The data directory is one setting for the whole process, so the old one is kept and put back
    // after the loop.
    std::filesystem::path previous = dataDirectory();
    setDataDirectory(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data");
    for (const char* name :
         {"Assault Rifle", "Sniper Rifle", "Machine Gun", "Shotgun", "SMG", "Marksman Rifle"}) {
        TestWorld world(1.0f / 60);
        world.makeCurrent();
        SceneObject* t = Resources::install(world).loadTemplate(std::string("Models/Weapons/") + name);
        ASSERT_NE(t, nullptr) << name;
        SceneObject& w = world.spawn(*t);
        EXPECT_EQ(w.name(), name);
        EXPECT_NE(w.transform().find("Rig/Gun/Muzzle"), nullptr);
        Animator* a = w.getComponent<Animator>();
        ASSERT_NE(a, nullptr);
        // The weapon animation sets the trigger every frame of a change: the take-out holds, then
        // plays once and settles in idle.
        for (int i = 0; i < 10; ++i) {
            a->SetTrigger("TakeOut");
            world.step();
            // While a transition runs, the current state is still the one being left, so the next
            // one is compared.
            EXPECT_EQ(a->isInTransition() ? a->nextStateName() : a->currentStateName(), "TakeOut") << name;
        }
        int takeOuts = 0;
        std::string_view last;
        for (int i = 0; i < 90; ++i) {
            world.step();
            std::string_view now = a->currentStateName();
            // Counts entries into TakeOut, not frames spent in it. Since last starts out blank, a
            // take-out already current in the first frame counts as one entry; a second would mean
            // that a trigger left over from the hold had played it again.
            if (now == "TakeOut" && last != "TakeOut") ++takeOuts;
            last = now;
        }
        EXPECT_LE(takeOuts, 1) << name;
        EXPECT_EQ(a->currentStateName(), "Idle") << name;
        a->SetInteger("Fire", 2);
        world.step(3);
        EXPECT_EQ(a->currentStateName(), "Fire") << name;
        a->SetInteger("Fire", -1);
        a->SetBool("Sight", true);
        // 90 frames of 1/60 s are 1.5 s, time for the shot to end and the weapon to settle in
        // Sight.
        world.step(90);
        EXPECT_EQ(a->currentStateName(), "Sight") << name;
    }
    setDataDirectory(previous);
}

} // namespace
