/*
 * Checks limb and look-at IK against positions worked out from the rig's bone lengths. A test
 * fills in GoalSetter's fields and steps the world; during that step onAnimatorIK passes the
 * fields on to the Animator as goals, and the test then reads the bones' world positions and
 * rotations. The clip holds the rig at its bind pose, so the animated pose is known beforehand.
 * Weights start at 0, which leaves that pose as it is.
 */
#include <cmath>

#include "AnimFixture.h"
#include "engine/scene/SceneObject.h"

using namespace engine;
using namespace animtest;

// Sets the goals of the frame from its fields, in the IK pass.
class GoalSetter final : public Component, public AnimatorIKHandler {
public:
    Vector3 footGoal;
    float footWeight = 0;
    Quaternion footRotation = Quaternion::identity();
    float footRotationWeight = 0;
    Vector3 lookTarget;
    float lookWeight = 0, lookClamp = 0;
    int passes = 0;
    Vector3 seenFootGoal; // what getIKPosition said before a goal was set

    // Reads the goal before setting one, so seenFootGoal shows what the pass starts from. It needs
    // the Animator on the same object.
    void onAnimatorIK(int layer) override {
        ++passes;
        EXPECT_EQ(layer, 0);
        Animator* a = getComponent<Animator>();
        seenFootGoal = a->getIKPosition(AvatarIKGoal::LeftFoot);
        a->setIKPosition(AvatarIKGoal::LeftFoot, footGoal);
        a->setIKPositionWeight(AvatarIKGoal::LeftFoot, footWeight);
        a->setIKRotation(AvatarIKGoal::LeftFoot, footRotation);
        a->setIKRotationWeight(AvatarIKGoal::LeftFoot, footRotationWeight);
        a->setLookAtPosition(lookTarget);
        a->setLookAtWeight(lookWeight, 0, 1, 0, lookClamp);
    }
};
FIELDOPS_COMPONENT(GoalSetter);

namespace {

// Goes into loadRig as Animator fields, so it has no leading comma. Bones not listed here, such as
// RightHand, have no transform.
const char* kBones =
    R"("bones": [{"bone": "Spine", "path": "Hips/Spine"}, {"bone": "Head", "path": "Hips/Spine/Head"},
    {"bone": "LeftUpperLeg", "path": "Hips/LeftLeg"}, {"bone": "LeftLowerLeg", "path": "Hips/LeftLeg/LeftKnee"},
    {"bone": "LeftFoot", "path": "Hips/LeftLeg/LeftKnee/LeftFoot"}])";

class IK : public AnimTest {
protected:
    GoalSetter* setter = nullptr;
    Animator* animator = nullptr;
    // The base call sets up the world, then the assets are written before the scene that names
    // them is loaded.
    void SetUp() override {
        AnimTest::SetUp();
        // Height 1 equals the Hips' own, so the left foot is animated to (-0.1, 0.1, 0): 1 - 0.45
        // - 0.45.
        data.write("assets/anim/Still.json", clip(curve("Hips", "localPosition.y", constant(1))));
        data.write("assets/anim/Ctrl.json", R"({"type": "AnimatorController", "fields": {"layers": [
            {"name": "Base", "ikPass": true, "states": [{"name": "S", "clip": "anim/Still"}]}]}})");
        animator = &loadRig("anim/Ctrl", kBones, R"(, {"type": "GoalSetter"})");
        setter = world.findFirst<GoalSetter>();
    }
    Vector3 foot() { return animator->boneTransform(HumanBone::LeftFoot)->position(); }
};

TEST_F(IK, BonesMapToTheirChildPaths) {
    EXPECT_EQ(animator->boneTransform(HumanBone::Head), &find("Hips/Spine/Head"));
    EXPECT_EQ(animator->boneTransform(HumanBone::RightHand), nullptr);
    EXPECT_EQ(animator->boneTransform(HumanBone(99)), nullptr);
}

TEST_F(IK, TwoBoneLimbsReachWhatTheyCanAndStretchTowardTheRest) {
    // The leg starts here, and with two bones of 0.45 it reaches 0.9 at most.
    const Vector3 hip(-0.1f, 1, 0);
    struct Case {
        Vector3 goal;
        float weight;
        bool reachable;
    };
    for (Case c :
         {Case{{-0.1f, 0.4f, 0.3f}, 1, true}, Case{{0.2f, 0.6f, -0.2f}, 1, true},
          Case{{-0.1f, -5, 2}, 1, false}, Case{hip, 1, false}, Case{{-0.1f, 0.4f, 0.3f}, 0.5f, true}}) {
        setter->footGoal = c.goal;
        setter->footWeight = c.weight;
        world.step();
        Vector3 f = foot();
        // This and the bone lengths are all that is checked when the goal is the hip itself, where
        // the line to the goal has no direction.
        ASSERT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
        Vector3 animated(-0.1f, 0.1f, 0);
        // At weight 0.5 the foot should go halfway, from (-0.1, 0.1, 0) toward (-0.1, 0.4, 0.3) to
        // (-0.1, 0.25, 0.15).
        Vector3 want = Vector3::lerp(animated, c.goal, c.weight);
        if (c.reachable) {
            EXPECT_LT(Vector3::distance(f, want), 1e-3f) << c.goal.x << " " << c.goal.y << " " << c.goal.z;
        } else if (Vector3::distance(c.goal, hip) > 0.01f) {
            // Straight, as far as the limb goes, along the line to the goal.
            Vector3 dir = (c.goal - hip).normalized();
            EXPECT_LT(Vector3::distance(f, hip + dir * 0.9f), 1e-3f);
        }
        // The knee keeps its bone lengths.
        Vector3 knee = animator->boneTransform(HumanBone::LeftLowerLeg)->position();
        EXPECT_NEAR(Vector3::distance(knee, hip), 0.45f, 1e-4f);
        EXPECT_NEAR(Vector3::distance(knee, f), 0.45f, 1e-4f);
    }
    // Goals last one frame: the pass sees the end bone's animated position before it sets one.
    EXPECT_LT(Vector3::distance(setter->seenFootGoal, Vector3(-0.1f, 0.1f, 0)), 1e-4f);
}

TEST_F(IK, ScaledLimbsReachTheirGoalsToo) {
    find("Hips/LeftLeg").setLocalScale({1.2f, 1.2f, 1.2f}); // bones 0.54 and 0.54 long now
    // Both goals lie within the scaled reach of 1.08, about 0.76 and 0.67 from the hip. No curve
    // drives the scale, so it lasts through both steps.
    for (Vector3 goal : {Vector3(-0.1f, 0.3f, 0.3f), Vector3(0.3f, 0.5f, -0.2f)}) {
        setter->footGoal = goal;
        setter->footWeight = 1;
        setter->footRotation = Quaternion::euler(20, 0, 0);
        setter->footRotationWeight = 1;
        world.step();
        EXPECT_LT(Vector3::distance(foot(), goal), 1e-3f);
        EXPECT_LT(
            Quaternion::angle(animator->boneTransform(HumanBone::LeftFoot)->rotation(), setter->footRotation),
            0.05f);
    }
}

TEST_F(IK, TheEndBoneTurnsToTheGoalRotationByItsWeight) {
    setter->footGoal = Vector3(-0.1f, 0.3f, 0.2f);
    setter->footWeight = 1;
    setter->footRotation = Quaternion::euler(30, 0, 0);
    setter->footRotationWeight = 1;
    world.step();
    EXPECT_LT(
        Quaternion::angle(animator->boneTransform(HumanBone::LeftFoot)->rotation(), setter->footRotation),
        0.05f);
    // The clip leaves the foot unrotated, so half the weight gives half of the 30 degrees.
    setter->footRotationWeight = 0.5f;
    world.step();
    EXPECT_NEAR(
        Quaternion::angle(animator->boneTransform(HumanBone::LeftFoot)->rotation(), Quaternion::identity()),
        15, 0.1f);
}

TEST_F(IK, LookAtTurnsTheHeadWithinItsClamp) {
    Transform* head = animator->boneTransform(HumanBone::Head);
    // Taken before the first step, and still right later because the clip does not move the head.
    Vector3 eye = head->position();
    setter->lookTarget = eye + Vector3(3, 0, 3); // 45 degrees to the right
    setter->lookWeight = 1;
    world.step();
    EXPECT_LT(Vector3::angle(head->forward(), Vector3(1, 0, 1)), 0.1f);
    setter->lookTarget = eye + Vector3(0, 0, -3); // behind: held to 90 degrees by clamp 0.5
    setter->lookClamp = 0.5f;
    world.step();
    EXPECT_NEAR(Vector3::angle(head->forward(), Vector3::forward()), 90, 0.1f);
    // Weight 0 brings the head back to its animated direction, so earlier turns do not add up.
    setter->lookWeight = 0;
    world.step();
    EXPECT_LT(Vector3::angle(head->forward(), Vector3::forward()), 1e-3f);
    EXPECT_EQ(setter->passes, 3);
}

} // namespace
