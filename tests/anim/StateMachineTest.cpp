/*
 * Runs an Animator over small controllers written as JSON and checks the height it gives the hips
 * of a test rig. A test writes its controller first, then has loadRig build a rig that uses it,
 * sets parameters and steps the world; a parameter takes effect in the step after it is set. A
 * step is 0.1 s and the clips are constant or climb at one unit a second, so a height shows which
 * state plays, how far two are blended or how much time has passed.
 */
#include <cmath>

#include "AnimFixture.h"

using namespace engine;
using namespace animtest;

// Reads the hips in its own late call, as a camera or hit box following a bone would.
class BoneReader final : public engine::Component {
public:
    // Starts at a height no clip here gives, so a late call that never ran cannot pass for a pose.
    float seen = -1;
    void onLateUpdate() override { seen = transform().find("Hips")->localPosition().y; }
};
FIELDOPS_COMPONENT(BoneReader);

namespace {

// Constant clips: Hips at height 0, 5 or 10; "Rise" climbs 0 -> 1 over a second.
class StateMachine : public AnimTest {
protected:
    void SetUp() override {
        // The override replaces the fixture's own set-up, which therefore has to be called by
        // hand.
        AnimTest::SetUp();
        // Below one second the hips' height equals the time played, so 0.5 means half a second of
        // this clip.
        data.write("assets/anim/Rise.json", clip(curve("Hips", "localPosition.y", line(0, 0, 1, 1))));
        data.write("assets/anim/Zero.json", clip(curve("Hips", "localPosition.y", constant(0))));
        data.write("assets/anim/Five.json", clip(curve("Hips", "localPosition.y", constant(5))));
        data.write("assets/anim/Ten.json", clip(curve("Hips", "localPosition.y", constant(10))));
    }
    float hipsY() { return find("Hips").localPosition().y; }
    // Writes a controller with the single layer Base. The arguments are pasted in as raw JSON
    // arrays, except defaultState, which is a bare name; any goes inside the layer. Each call
    // overwrites Ctrl.json, so it has to come before the loadRig that names it. Tests that give no
    // defaultState start in the first state listed.
    void controller(const std::string& parameters, const std::string& states, const std::string& any = "[]",
                    const std::string& defaultState = "") {
        data.write("assets/anim/Ctrl.json",
                   R"({"type": "AnimatorController", "fields": {"parameters": )" + parameters +
                       R"(, "layers": [{"name": "Base", "defaultState": ")" + defaultState +
                       R"(", "states": )" + states + R"(, "anyStateTransitions": )" + any + "}]}}");
    }
};

// Rise is listed second, so playing it after the load shows that defaultState counts and not the
// order of the list. The transition to High has duration 0: one step after the bool is set, both
// the state name and the pose have changed, with no blended frame between.
TEST_F(StateMachine, PlaysTheDefaultStateAndSwitchesOnABool) {
    controller(R"([{"name": "Up", "type": "Bool"}])", R"([
        {"name": "Zero", "clip": "anim/Zero"},
        {"name": "Rise", "clip": "anim/Rise", "transitions": [
            {"to": "High", "duration": 0, "conditions": [{"parameter": "Up", "mode": "If"}]}]},
        {"name": "High", "clip": "anim/Five"}])",
               "[]", "Rise");
    Animator& a = loadRig("anim/Ctrl");
    world.step(5); // 0.5 s
    EXPECT_EQ(a.currentStateName(), "Rise");
    EXPECT_NEAR(hipsY(), 0.5f, 1e-4f);
    EXPECT_NEAR(a.normalizedTime(), 0.5f, 1e-4f);
    a.SetBool("Up", true);
    world.step();
    EXPECT_EQ(a.currentStateName(), "High");
    EXPECT_NEAR(hipsY(), 5.0f, 1e-4f);
}

// The reader must get 0.3, the pose of the third step. If the animator posed after the other late
// calls, it would still see the 0.2 of the frame before.
TEST_F(StateMachine, OtherLateCallsSeeThePoseOfTheFrame) {
    controller("[]", R"([{"name": "Rise", "clip": "anim/Rise"}])");
    loadRig("anim/Ctrl", "", R"(, {"type": "BoneReader"})");
    world.step(3);
    EXPECT_NEAR(world.findFirst<BoneReader>()->seen, 0.3f, 1e-4f);
}

TEST_F(StateMachine, ATriggerIsConsumedByTheTransitionThatUsesItOnce) {
    controller(R"([{"name": "Fire", "type": "Trigger"}])", R"([
        {"name": "Idle", "clip": "anim/Zero", "transitions": [
            {"to": "Shot", "duration": 0, "conditions": [{"parameter": "Fire", "mode": "If"}]}]},
        {"name": "Shot", "clip": "anim/Five", "transitions": [
            {"to": "Idle", "duration": 0, "hasExitTime": true, "exitTime": 0.3}]}])");
    Animator& a = loadRig("anim/Ctrl");
    world.step();
    a.SetTrigger("Fire");
    // GetBool reads a trigger too: set here, and cleared once the transition to Shot has taken it.
    EXPECT_TRUE(a.GetBool("Fire"));
    world.step();
    EXPECT_EQ(a.currentStateName(), "Shot");
    EXPECT_FALSE(a.GetBool("Fire"));
    world.step(5); // past the exit time; the used trigger does not fire Shot again
    EXPECT_EQ(a.currentStateName(), "Idle");
    // A trigger still set would leave Idle again at once, so three quiet steps show that it was
    // used up.
    world.step(3);
    EXPECT_EQ(a.currentStateName(), "Idle");
    // A trigger no transition takes stays set until reset.
    a.SetTrigger("Fire");
    // Reset before the next step, so the state machine never evaluates with it set.
    a.ResetTrigger("Fire");
    world.step();
    EXPECT_EQ(a.currentStateName(), "Idle");
}

TEST_F(StateMachine, ExitTimeIsOncePerLoopBelowOneAndAThresholdFromOne) {
    // Idle loops (length 1); at 0.55 the bool is set: the 0.5 exit of this loop has passed, so
    // the transition waits for the next loop's.
    controller(R"([{"name": "Go", "type": "Bool"}])", R"([
        {"name": "Idle", "clip": "anim/Rise", "transitions": [
            {"to": "Early", "duration": 0, "hasExitTime": true, "exitTime": 0.5,
             "conditions": [{"parameter": "Go", "mode": "If"}]}]},
        {"name": "Early", "clip": "anim/Zero", "transitions": [
            {"to": "Late", "duration": 0, "hasExitTime": true, "exitTime": 2.0}]},
        {"name": "Late", "clip": "anim/Five"}])");
    Animator& a = loadRig("anim/Ctrl");
    // Six steps take Idle to 0.6, past this loop's exit at 0.5. Eight more give 1.4, still short
    // of the next exit at 1.5, which the step after that reaches.
    world.step(6); // 0.6
    a.SetBool("Go", true);
    world.step(8); // 1.4
    EXPECT_EQ(a.currentStateName(), "Idle");
    world.step(); // 1.5
    EXPECT_EQ(a.currentStateName(), "Early");
    // An exit time of 2.0 is a single point counted from the state's entry: 19 steps bring Early
    // to 1.9 and the 20th to 2.0.
    world.step(19);
    EXPECT_EQ(a.currentStateName(), "Early");
    world.step();
    EXPECT_EQ(a.currentStateName(), "Late");
}

// A step adds 0.1 / 0.4 = 0.25 of weight, so the height goes 0, 2.5, 5, 7.5 and 10 as A at 0 gives
// way to B at 10. The step that starts the transition adds nothing, which is why the end takes
// four more.
TEST_F(StateMachine, TransitionsBlendOverTheirDuration) {
    controller(R"([{"name": "Go", "type": "Bool"}])", R"([
        {"name": "A", "clip": "anim/Zero", "transitions": [
            {"to": "B", "duration": 0.4, "conditions": [{"parameter": "Go", "mode": "If"}]}]},
        {"name": "B", "clip": "anim/Ten"}])");
    Animator& a = loadRig("anim/Ctrl");
    world.step();
    a.SetBool("Go", true);
    world.step(); // the transition starts: weight 0
    EXPECT_TRUE(a.isInTransition());
    EXPECT_EQ(a.nextStateName(), "B");
    world.step();
    EXPECT_NEAR(hipsY(), 2.5f, 1e-4f);
    world.step();
    EXPECT_NEAR(hipsY(), 5.0f, 1e-4f);
    world.step(2);
    EXPECT_FALSE(a.isInTransition());
    EXPECT_EQ(a.currentStateName(), "B");
    EXPECT_NEAR(hipsY(), 10.0f, 1e-4f);
}

TEST_F(StateMachine, AnyStateTransitionsInterruptAndMayRefuseTheirOwnState) {
    controller(R"([{"name": "Dead", "type": "Bool"}, {"name": "Go", "type": "Bool"}])", R"([
        {"name": "A", "clip": "anim/Zero", "transitions": [
            {"to": "B", "duration": 10, "conditions": [{"parameter": "Go", "mode": "If"}]}]},
        {"name": "B", "clip": "anim/Five"},
        {"name": "Die", "clip": "anim/Ten"}])",
               R"([{"to": "Die", "duration": 0, "canTransitionToSelf": false,
                    "conditions": [{"parameter": "Dead", "mode": "If"}]}])");
    Animator& a = loadRig("anim/Ctrl");
    a.SetBool("Go", true);
    // Three steps are far from the end of the 10 s blend, so Dead is set while the machine is
    // between A and B.
    world.step(3);
    ASSERT_TRUE(a.isInTransition());
    a.SetBool("Dead", true);
    world.step();
    // With a duration of 0 the jump to Die drops the running blend, and nothing of it is left to
    // finish.
    EXPECT_EQ(a.currentStateName(), "Die");
    EXPECT_FALSE(a.isInTransition());
    // A restart would put the time back to the beginning, so a time that grows shows Die running
    // on while its condition still holds.
    float t = a.normalizedTime();
    world.step(); // still true, but Die does not restart itself
    EXPECT_GT(a.normalizedTime(), t);
}

TEST_F(StateMachine, BlendSpacesWeighChildrenByParameters) {
    controller(
        R"([{"name": "Speed", "type": "Float"}, {"name": "Dir", "type": "Float"}, {"name": "Two", "type": "Bool"}])",
        R"([
        {"name": "Line", "blend": "1D", "parameter": "Speed", "children": [
            {"clip": "anim/Zero", "threshold": 0}, {"clip": "anim/Five", "threshold": 1}, {"clip": "anim/Ten", "threshold": 3}],
         "transitions": [{"to": "Plane", "duration": 0, "conditions": [{"parameter": "Two", "mode": "If"}]}]},
        {"name": "Plane", "blend": "2D", "parameter": "Dir", "parameterY": "Speed", "children": [
            {"clip": "anim/Zero", "position": [0, 0]}, {"clip": "anim/Five", "position": [0, 1]},
            {"clip": "anim/Ten", "position": [1, 0]}]}])");
    Animator& a = loadRig("anim/Ctrl");
    // The rows give speed before dir, while a 2D position is written [Dir, Speed]: Case{1, 0, 5}
    // stands at [0, 1], right on the clip Five.
    struct Case {
        float speed, dir;
        float y;
    };
    // Outside the thresholds the nearest child plays alone: -1 gives 0 and 9 gives 10. Speed 2 is
    // half-way between the thresholds 1 and 3, so 5 and 10 mix to 7.5.
    for (Case c : {Case{-1, 0, 0}, Case{0.5f, 0, 2.5f}, Case{2, 0, 7.5f}, Case{9, 0, 10}}) {
        a.SetFloat("Speed", c.speed);
        world.step();
        EXPECT_NEAR(hipsY(), c.y, 1e-4f) << "1D at " << c.speed;
    }
    // The transition has no duration, so the first row's step already shows Plane, posed by the
    // parameters set just before it.
    a.SetBool("Two", true);
    // Each child exactly at its position; half-way between two on the outer edge, a third each
    // (the gradient bands of all three children meet there).
    for (Case c : {Case{0, 0, 0}, Case{1, 0, 5}, Case{0, 1, 10}, Case{0.5f, 0, 2.5f}, Case{0.5f, 0.5f, 5}}) {
        // At [0.5, 0.5] the three children weigh the same, so the height is (0 + 5 + 10) / 3 = 5;
        // a mix of the two ends of that edge alone would give 7.5.
        a.SetFloat("Speed", c.speed);
        a.SetFloat("Dir", c.dir);
        world.step();
        EXPECT_NEAR(hipsY(), c.y, 1e-3f) << "2D at " << c.dir << ", " << c.speed;
    }
}

TEST_F(StateMachine, ParametersOfUnknownNamesOrOtherKindsAreIgnoredWithAWarning) {
    controller(
        R"([{"name": "Speed", "type": "Float", "default": 2}, {"name": "Count", "type": "Int", "default": 3}])",
        R"([{"name": "A", "clip": "anim/Zero"}])");
    Animator& a = loadRig("anim/Ctrl");
    EXPECT_EQ(a.GetFloat("Speed"), 2);
    EXPECT_EQ(a.GetInteger("Count"), 3);
    // Four calls use the name Nope, two setting and two reading, and the log still holds one line
    // for it.
    a.SetFloat("Nope", 1);
    a.SetFloat("Nope", 1);
    // An integer is not converted for a float parameter: the call leaves Speed at 2.
    a.SetInteger("Speed", 7);
    EXPECT_EQ(a.GetFloat("Speed"), 2);
    EXPECT_EQ(a.GetFloat("Nope"), 0);
    EXPECT_FALSE(a.GetBool("Nope"));
    EXPECT_EQ(logged("does not exist"), 1); // once per name
    EXPECT_EQ(logged("is a float, not a int"), 1);
}

TEST_F(StateMachine, SpeedScalesTimeAndADisabledAnimatorHoldsItsPose) {
    controller("[]", R"([{"name": "Rise", "clip": "anim/Rise"}])");
    Animator& a = loadRig("anim/Ctrl", "\"speed\": 2");
    world.step(2);
    EXPECT_NEAR(hipsY(), 0.4f, 1e-4f);
    a.setEnabled(false);
    world.step(2);
    EXPECT_NEAR(hipsY(), 0.4f, 1e-4f);
    // The time spent disabled is dropped, not owed: the next step adds only its own 0.1 s at speed
    // 2, from 0.4 to 0.6.
    a.setEnabled(true);
    world.step();
    EXPECT_NEAR(hipsY(), 0.6f, 1e-4f);
}

// Posed on every n-th frame only, by the time since: the pose holds between and catches up, so
// nothing of the clip's time is lost whatever the interval does.
TEST_F(StateMachine, ALevelOfDetailPosesEveryNthFrameByTheTimeSince) {
    controller("[]", R"([{"name": "Rise", "clip": "anim/Rise"}])");
    Animator& a = loadRig("anim/Ctrl");
    world.step();
    EXPECT_NEAR(hipsY(), 0.1f, 1e-4f);
    a.setUpdateInterval(3);
    // Two frames hold 0.1, the third plays the 0.3 s of all three at once and gives 0.4, and the
    // next three do the same up to 0.7.
    const float third[] = {0.1f, 0.1f, 0.4f, 0.4f, 0.4f, 0.7f};
    for (float y : third) {
        world.step();
        EXPECT_NEAR(hipsY(), y, 1e-4f);
    }
    // Back to every frame while time is owed: it is paid at once.
    world.step();
    // The step before held 0.7 and left 0.1 s unplayed; the next adds that to its own 0.1 s, hence
    // 0.9.
    a.setUpdateInterval(1);
    world.step();
    EXPECT_NEAR(hipsY(), 0.9f, 1e-4f);
    // The phase brings the first evaluation forward.
    a.setUpdateInterval(2, 1);
    // With phase 1 the first frame evaluates already, then every second one: 1.0, held, 1.2. The
    // clip loops at 1, so the normalized time, which runs on, is compared instead of the height.
    world.step();
    EXPECT_NEAR(a.normalizedTime(), 1.0f, 1e-4f);
    world.step();
    EXPECT_NEAR(a.normalizedTime(), 1.0f, 1e-4f);
    world.step();
    EXPECT_NEAR(a.normalizedTime(), 1.2f, 1e-4f);
}

TEST_F(StateMachine, NamedOperationsReachTheParameters) {
    controller(R"([{"name": "Run", "type": "Bool"}, {"name": "Speed", "type": "Float"}])",
               R"([{"name": "A", "clip": "anim/Zero"}])");
    Animator& a = loadRig("anim/Ctrl");
    a.object().sendMessage("SetTrigger", std::string("Run")); // wrong kind: ignored
    std::vector<OpArg> args{std::string("Speed"), 1.5f};
    EXPECT_TRUE(invokeOp(a, "SetFloat", args));
    OpArg result;
    std::vector<OpArg> get{std::string("Speed")};
    EXPECT_TRUE(invokeOp(a, "GetFloat", get, &result));
    // std::get throws if the result holds anything but a float, so the type is checked along with
    // the value.
    EXPECT_EQ(std::get<float>(result), 1.5f);
}

TEST_F(StateMachine, UpperLayersOverrideInsideTheirMaskByTheirWeight) {
    // One height for three nested bones. Local positions do not add up along the chain, so a bone
    // shows just what the layers gave it.
    auto three = [](float v) {
        return clip(curve("Hips", "localPosition.y", constant(v)) + "," +
                    curve("Hips/Spine", "localPosition.y", constant(v)) + "," +
                    curve("Hips/Spine/Head", "localPosition.y", constant(v)));
    };
    data.write("assets/anim/Low.json", three(1));
    data.write("assets/anim/High.json", three(7));
    // Written out here because controller() makes one layer only. The mask path takes in the bones
    // below it, so Upper drives Spine and Head and leaves Hips to Base.
    data.write("assets/anim/Ctrl.json", R"({"type": "AnimatorController", "fields": {
        "parameters": [{"name": "Aim", "type": "Bool", "default": 1}],
        "layers": [{"name": "Base", "states": [{"name": "Low", "clip": "anim/Low"}]},
                   {"name": "Upper", "mask": ["Hips/Spine"], "states": [
                       {"name": "Aim", "clip": "anim/High", "transitions": [
                           {"to": "Empty", "duration": 0.4, "conditions": [{"parameter": "Aim", "mode": "IfNot"}]}]},
                       {"name": "Empty"}]}]}})");
    Animator& a = loadRig("anim/Ctrl");
    auto y = [&](const char* path) { return find(path).localPosition().y; };
    world.step();
    EXPECT_NEAR(y("Hips"), 1, 1e-5f); // outside the mask
    EXPECT_NEAR(y("Hips/Spine"), 7, 1e-5f);
    EXPECT_NEAR(y("Hips/Spine/Head"), 7, 1e-5f);
    // Half of Low's 1 and half of High's 7 make 4.
    a.setLayerWeight(1, 0.5f);
    world.step();
    EXPECT_NEAR(y("Hips/Spine"), 4, 1e-5f);
    a.setLayerWeight(1, 1);
    a.SetBool("Aim", false); // to the empty state: the layer fades out over the transition
    // The first step starts the transition and two more bring it to 0.5, so the layer counts for
    // half and gives 4 again. Two further steps finish it and leave Base's 1.
    world.step(3);
    EXPECT_NEAR(y("Hips/Spine"), 4, 1e-4f);
    world.step(2);
    EXPECT_NEAR(y("Hips/Spine"), 1, 1e-5f);
    EXPECT_EQ(a.currentStateName(1), "Empty");
}

} // namespace
