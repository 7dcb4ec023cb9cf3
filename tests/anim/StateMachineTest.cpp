#include "AnimFixture.h"

using namespace engine;
using namespace animtest;

namespace {

class StateMachine : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        data.write("assets/anim/Rise.json", clip(curve("Hips", "localPosition.y", line(0, 0, 1, 1))));
        data.write("assets/anim/High.json", clip(curve("Hips", "localPosition.y", constant(5))));
    }
};

TEST_F(StateMachine, PlaysTheDefaultStateAndSwitchesOnABool) {
    data.write("assets/anim/Ctrl.json", R"({"type": "AnimatorController", "fields": {
        "parameters": [{"name": "Up", "type": "Bool"}],
        "layers": [{"name": "Base", "defaultState": "Rise", "states": [
            {"name": "Rise", "clip": "anim/Rise", "transitions": [
                {"to": "High", "duration": 0, "conditions": [{"parameter": "Up", "mode": "If"}]}]},
            {"name": "High", "clip": "anim/High"}]}]}})");
    Animator& a = loadRig("anim/Ctrl");
    world.step(5); // 0.5 s
    EXPECT_EQ(a.currentStateName(), "Rise");
    EXPECT_NEAR(find("Hips").localPosition().y, 0.5f, 1e-4f);
    a.SetBool("Up", true);
    world.step();
    EXPECT_EQ(a.currentStateName(), "High");
    EXPECT_NEAR(find("Hips").localPosition().y, 5.0f, 1e-4f);
}

} // namespace
