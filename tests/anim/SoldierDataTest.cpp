// The game's own soldier model and controller, as the tool made them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

// Runs against the repository's data folder instead of a temporary one, so these tests depend on
// the Soldier template kept there. The data folder is a setting outside the world, which is why
// the old path is kept and put back.
struct Soldier : ::testing::Test {
    std::filesystem::path previous = dataDirectory();
    std::unique_ptr<TestWorld> world;
    Animator* animator = nullptr;
    SceneObject* soldier = nullptr;

    void SetUp() override {
        setDataDirectory(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data");
        world = make();
        soldier = &world->spawn(*Resources::install(*world).loadTemplate("Models/Soldier"));
        animator = soldier->getComponent<Animator>();
        ASSERT_NE(animator, nullptr);
    }
    void TearDown() override {
        // The world goes first, so nothing in it lives on under the restored folder.
        world.reset();
        setDataDirectory(previous);
    }
    static std::unique_ptr<TestWorld> make() {
        auto w = std::make_unique<TestWorld>(1.0f / 60);
        w->makeCurrent();
        return w;
    }
    // Unmapped bones are skipped and the rest keep the enum's order, so two lists from the same
    // rig can be compared index by index.
    std::vector<Vector3> bonePositions(Animator& a) {
        std::vector<Vector3> out;
        for (int b = 0; b < kHumanBoneCount; ++b)
            if (Transform* t = a.boneTransform(HumanBone(b))) out.push_back(t->position());
        return out;
    }
};

TEST_F(Soldier, TheControllerReachesItsStatesFromItsParameters) {
    world->step();
    EXPECT_EQ(animator->currentStateName(0), "Locomotion");
    EXPECT_EQ(animator->currentStateName(1), "Empty");
    EXPECT_EQ(bonePositions(*animator).size(), 17u); // every bone the rig maps
    animator->SetFloat("Speed", 2);
    animator->SetBool("Aim", true);
    world->step(30);
    EXPECT_EQ(animator->currentStateName(1), "Aim");
    // Running, the feet take turns being planted.
    float leftMin = 1, leftMax = 0;
    // Each bound starts at the opposite end of the range, so the loop has to see both a lifted and
    // a planted foot within its 40 frames, about 0.67 s.
    for (int i = 0; i < 40; ++i) {
        world->step();
        float w = animator->GetFloat("IK Left Foot");
        leftMin = std::min(leftMin, w);
        leftMax = std::max(leftMax, w);
    }
    EXPECT_LT(leftMin, 0.1f);
    EXPECT_GT(leftMax, 0.9f);
    animator->SetTrigger("Fire");
    // One step is enough to start the transition but not to finish it, so Fire is still the next
    // state and not the current one.
    world->step();
    EXPECT_EQ(animator->nextStateName(1), "Fire");
    animator->SetBool("Crouch", true);
    world->step(30);
    EXPECT_EQ(animator->currentStateName(0), "Crouch");
    animator->SetBool("Dead", true);
    // 1.5 s for the change to the death state; Dead also sends layer 1 back to Empty.
    world->step(90);
    EXPECT_EQ(animator->currentStateName(0), "DeathFront");
    EXPECT_EQ(animator->currentStateName(1), "Empty");
    // Lying on the ground.
    EXPECT_LT(animator->boneTransform(HumanBone::Hips)->position().y, 0.3f);
}

TEST_F(Soldier, TheSameInputPosesTheSameEveryRun) {
    auto run = [](TestWorld& w, SceneObject& s) {
        Animator* a = s.getComponent<Animator>();
        std::vector<Vector3> trace;
        for (int i = 0; i < 120; ++i) {
            // Speed swings between -1 and 2, so the run crosses 0 and covers both signs.
            a->SetFloat("Speed", 1.5f * std::sin(float(i) * 0.05f) + 0.5f);
            a->SetFloat("Direction", std::cos(float(i) * 0.03f));
            if (i % 25 == 0) a->SetTrigger("Fire");
            w.step();
            for (int b = 0; b < kHumanBoneCount; ++b)
                if (Transform* t = a->boneTransform(HumanBone(b))) trace.push_back(t->position());
        }
        return trace;
    };
    std::vector<Vector3> first = run(*world, *soldier);
    // make() puts the new world in place as the current one, so the first run is finished before
    // this line.
    auto other = make();
    SceneObject& copy = other->spawn(*Resources::install(*other).loadTemplate("Models/Soldier"));
    std::vector<Vector3> second = run(*other, copy);
    ASSERT_EQ(first.size(), second.size());
    // No tolerance: one position that differs in any frame ends the test.
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << i;
}

TEST_F(Soldier, TheRagdollTakesOverFromThePoseAndComesToRest) {
    SceneObject& ground = world->createObject("Ground");
    // The box is 1 high, so its centre at -0.5 puts its top at y = 0.
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<BoxCollider>().size = {20, 1, 20};
    animator->SetFloat("Speed", 1);
    world->step(40);
    std::vector<Vector3> before = bonePositions(*animator);
    Ragdoll* ragdoll = soldier->getComponent<Ragdoll>();
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->jointCount(), 10);
    ragdoll->SetPhysical(true);
    // An Animator still running would write its pose over the simulated bones.
    EXPECT_FALSE(animator->enabled());
    // No step lies between the two lists, so the switch alone must not move a bone.
    std::vector<Vector3> after = bonePositions(*animator);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_LT(Vector3::distance(before[i], after[i]), 1e-4f) << i;
    ragdoll->SetLayer(kIgnoreRaycastLayer);
    bool asleep = false;
    // 900 steps of 1/60 s are 15 s; the loop ends early once the body sleeps.
    for (int i = 0; i < 900 && !asleep; ++i) {
        world->step();
        asleep = ragdoll->IsAsleep();
    }
    for (Vector3 p : bonePositions(*animator))
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_TRUE(asleep) << "at rest within 15 s";
    EXPECT_LT(animator->boneTransform(HumanBone::Head)->position().y, 0.5f); // lying on the ground
    // Above the ground's top, so the body has not sunk through.
    EXPECT_GT(animator->boneTransform(HumanBone::Hips)->position().y, 0.0f);
}

} // namespace
