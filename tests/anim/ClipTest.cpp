/*
 * Checks that clips play as written, from sampled curve values up to a whole rig. Most tests pass
 * a clip to single, which writes it with a one-state controller, then load a rig, step the world
 * in frames of 0.1 s and compare the pose, a component's fields or a parameter with expected
 * values. Lamp sits on the rig's root as the target of component curves and events. Two tests do
 * without a rig: one compares sampled curves directly with their sources, the other loads faulty
 * files and looks through the reported errors.
 */
#include <cmath>

#include "AnimFixture.h"
#include "engine/scene/SceneObject.h"

using namespace engine;
using namespace animtest;

// Nested in Lamp as a record, so curves can be tested on dotted paths two levels deep, such as
// shade.color.g.
struct Shade {
    Color color = Color(1, 1, 1, 1);
    float gloss = 0;
    template <class D>
    static void describe(D& d) {
        d.field("color", &Shade::color).field("gloss", &Shade::gloss);
    }
};

// A component with animatable fields and an operation for clip events.
class Lamp final : public Component {
public:
    float intensity = 1;
    Color tint = Color(1, 1, 1, 1);
    Shade shade;
    int steps = 0;
    std::vector<float> stepTimes;
    // Run by name from clip events. The time of each call is kept so that a test can check the
    // frame as well as the count.
    void Footstep() {
        ++steps;
        stepTimes.push_back(float(time().time()));
    }
    static void describe(Describe<Lamp>& d) {
        d.field("intensity", &Lamp::intensity)
            .field("tint", &Lamp::tint)
            .field("shade", &Lamp::shade)
            .op("Footstep", &Lamp::Footstep);
    }
};
FIELDOPS_COMPONENT(Lamp);

namespace {

class Clips : public AnimTest {
protected:
    // Replaces both files on each call. The controller has one layer with one state, so the clip
    // plays from its start with no transition involved.
    void single(const std::string& clipJson, const std::string& parameters = "[]") {
        data.write("assets/anim/C.json", clipJson);
        data.write("assets/anim/Ctrl.json",
                   R"({"type": "AnimatorController", "fields": {"parameters": )" + parameters +
                       R"(, "layers": [{"name": "Base", "states": [{"name": "S", "clip": "anim/C"}]}]}})");
    }
};

TEST_F(Clips, SampleTheEnginesCurvesLoopingOrHeld) {
    // An eased curve with tangents: the pose equals the curve's own value at each time.
    std::string keys =
        R"([{"time": 0, "value": 0, "inTangent": 0, "outTangent": 3}, {"time": 0.5, "value": 2, "inTangent": -1, "outTangent": -1},
            {"time": 1, "value": 1, "inTangent": 0, "outTangent": 0}])";
    AnimationCurve reference({{0, 0, 0, 3}, {0.5f, 2, -1, -1}, {1, 1, 0, 0}});
    for (bool loop : {true, false}) {
        single(clip(curve("Hips/Spine", "localPosition.x", keys), 1, loop));
        // Each pass has its own world and resources, so the second one starts at time 0 with the
        // clip just rewritten.
        TestWorld w(0.1f);
        w.makeCurrent();
        Resources::install(w);
        data.write("scenes/One.json",
                   R"({"objects": [{"name": "Rig", "components": [{"type": "Animator", "fields":
            {"controller": "anim/Ctrl"}}], "children": [{"name": "Hips", "children": [{"name": "Spine"}]}]}]})");
        ASSERT_TRUE(w.loadSceneNow("One"));
        Transform* spine =
            w.findByPath("Rig/Hips/Spine") ? &w.findByPath("Rig/Hips/Spine")->transform() : nullptr;
        ASSERT_TRUE(spine);
        // 1.5 s runs past the clip's length, where the modes differ: at 1.5 the loop is back at
        // 0.5 and reads 2, while the held clip stays on its last value, 1.
        for (int frame = 1; frame <= 15; ++frame) {
            w.step();
            float t = frame * 0.1f;
            // The small offset carries a time that rounding left just under a whole loop over the
            // wrap, where the value drops from 1 to 0. It shifts the result far less than the
            // tolerance allows.
            float expected =
                loop ? reference.evaluate(std::fmod(t + 1e-5f, 1.0f)) : reference.evaluate(std::min(t, 1.0f));
            EXPECT_NEAR(spine->localPosition().x, expected, 2e-3f) << (loop ? "loop" : "held") << " at " << t;
        }
    }
}

TEST(SampledCurves, GiveTheCurvesOwnValues) {
    // Uneven key spacing, a step (infinite tangent), a single key, flat keys and times outside.
    std::vector<AnimationCurve> curves{
        AnimationCurve({{0, 0, 0, 3}, {0.1f, 2, -1, -1}, {0.9f, 1, 4, 4}, {1.5f, -2, 0, 0}}),
        AnimationCurve({{0, 1, 0, kInfinity}, {0.5f, 3, 0, 0}, {1, 0, 0, 0}}),
        AnimationCurve({{0.25f, 7, 0, 0}}),
        AnimationCurve({{0, 4, 0, 0}, {1, 4, 0, 0}}),
    };
    AnimationClip clip;
    for (const AnimationCurve& c : curves) {
        ClipCurve cc;
        // Each curve gets its own path, as a clip with two curves on one property is refused.
        cc.path = "P" + std::to_string(clip.curves.size());
        cc.property = "localPosition.x";
        cc.curve = c;
        ASSERT_EQ(parseChannel(cc), "");
        clip.curves.push_back(cc);
    }
    ASSERT_EQ(clip.prepare(), "");
    AnimationClip copy = clip; // copies sample their own curves
    // The range starts before every first key and ends after every last one, so the values outside
    // the keys are covered too.
    for (size_t i = 0; i < curves.size(); ++i)
        for (float t = -0.5f; t <= 2.0f; t += 0.0125f) {
            EXPECT_NEAR(clip.sampled(i).evaluate(t), curves[i].evaluate(t), 1e-5f) << i << " at " << t;
            EXPECT_EQ(copy.sampled(i).evaluate(t), clip.sampled(i).evaluate(t));
        }
}

TEST_F(Clips, AnimateRotationsScalesAndComponentFields) {
    // A quaternion holds half the angle, so 90 degrees takes the sine and cosine of 45. All four
    // parts need a curve, or the clip is refused.
    float s = std::sin(45 * kDeg2Rad), c = std::cos(45 * kDeg2Rad); // 90 degrees about y
    single(clip(curve("Hips", "localRotation.x", constant(0)) + "," +
                curve("Hips", "localRotation.y", constant(s)) + "," +
                curve("Hips", "localRotation.z", constant(0)) + "," +
                curve("Hips", "localRotation.w", constant(c)) + "," +
                curve("Hips/Spine", "localScale.z", line(0, 1, 1, 3)) + "," +
                curve("", "intensity", line(0, 0, 1, 10), "Lamp") + "," +
                curve("", "tint.a", constant(0.25f), "Lamp") + "," +
                curve("", "shade.color.g", constant(0.5f), "Lamp") + "," +
                curve("", "shade.gloss", constant(0.75f), "Lamp")));
    loadRig("anim/Ctrl", "", R"(, {"type": "Lamp"})");
    // Half a second, the middle of each line: scale.z from 1 to 3 gives 2 and intensity from 0 to
    // 10 gives 5.
    world.step(5);
    EXPECT_NEAR(find("Hips").localEulerAngles().y, 90, 1e-2f);
    EXPECT_NEAR(find("Hips/Spine").localScale().z, 2, 1e-4f);
    EXPECT_EQ(find("Hips/Spine").localScale().x, 1); // parts without a curve keep their bind value
    Lamp* lamp = world.findFirst<Lamp>();
    EXPECT_NEAR(lamp->intensity, 5, 1e-4f);
    EXPECT_NEAR(lamp->tint.a, 0.25f, 1e-6f);
    EXPECT_EQ(lamp->tint.r, 1);
    EXPECT_NEAR(lamp->shade.color.g, 0.5f, 1e-6f); // inside a record field
    EXPECT_EQ(lamp->shade.color.r, 1);
    EXPECT_NEAR(lamp->shade.gloss, 0.75f, 1e-6f);
}

TEST_F(Clips, EventsFireOncePerLoopAtTheirTime) {
    // The later event is listed first, so the times expected below also show that the order in the
    // file does not matter.
    single(clip(curve("Hips", "localPosition.y", constant(0)), 1, true,
                R"([{"time": 0.25, "function": "Footstep"}, {"time": 0, "function": "Footstep"}])"));
    loadRig("anim/Ctrl", "", R"(, {"type": "Lamp"})");
    world.step(25); // 2.5 s: events at 0 (entry), 0.25, 1, 1.25, 2, 2.25
    Lamp* lamp = world.findFirst<Lamp>();
    EXPECT_EQ(lamp->steps, 6);
    // Each in the frame that reaches it (frames of 0.1 s end at 0.1, 0.2, 0.3 ...).
    std::vector<float> expected{0.1f, 0.3f, 1.0f, 1.3f, 2.0f, 2.3f};
    ASSERT_EQ(lamp->stepTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(lamp->stepTimes[i], expected[i], 1e-3f) << i;
}

TEST_F(Clips, CurvesDriveFloatParameters) {
    // With Animator as the component, the property is the name of a controller parameter, spaces
    // included. After 0.3 s the line from 0 to 1 reads 0.3.
    single(clip(curve("", "IK Left Foot", line(0, 0, 1, 1), "Animator")),
           R"([{"name": "IK Left Foot", "type": "Float"}])");
    Animator& a = loadRig("anim/Ctrl");
    world.step(3);
    EXPECT_NEAR(a.GetFloat("IK Left Foot"), 0.3f, 1e-4f);
}

TEST_F(Clips, RootMotionGoesToTheObjectOnlyWhenAsked) {
    // An empty path means the animated object itself, so this moves the root 2 units along z in
    // each loop.
    single(clip(curve("", "localPosition.z", line(0, 0, 1, 2))));
    for (bool root : {false, true}) {
        Animator& a = loadRig("anim/Ctrl", root ? "\"applyRootMotion\": true" : "");
        a.transform().setRotation(Quaternion::euler(0, 90, 0)); // clip forward is the object's forward
        world.step(25);                                         // 2.5 loops of 2 units
        Vector3 p = a.transform().position();
        if (root) {
            // The turn of 90 degrees about y maps z to x, and the loops add up: 2.5 times 2 is 5,
            // with no jump back at the wrap.
            EXPECT_NEAR(p.x, 5, 1e-3f);
            EXPECT_NEAR(p.z, 0, 1e-3f);
        } else {
            EXPECT_EQ(p, Vector3(0, 0, 0));
        }
    }
}

// Refused files: each names the file, the place and the reason.
TEST_F(Clips, BadControllersAndClipsAreRefusedWithPlaceAndReason) {
    data.write("assets/anim/Ok.json", clip(curve("Hips", "localPosition.y", constant(1))));
    // The first letter of file chooses the asset type, C for a clip and K for a controller.
    // pointer has to match exactly, reason only as a part of the message.
    struct Case {
        const char* file;
        std::string text;
        const char* pointer;
        const char* reason;
    };
    auto ctrl = [](const std::string& params, const std::string& states, const std::string& extra = "") {
        return R"({"type": "AnimatorController", "fields": {"parameters": )" + params +
               R"(, "layers": [{"name": "Base", "states": )" + states + extra + "}]}}";
    };
    // A fault in one curve, a missing clip or a value of the wrong type is reported at that entry,
    // while the others are reported at /fields as a whole.
    std::vector<Case> cases{
        {"C1", clip(curve("Hips", "localPosition.q", constant(1))), "/fields/curves/0",
         "unknown transform property"},
        {"C2", clip(curve("Hips", "intensity", constant(1), "NoSuchType")), "/fields/curves/0",
         "unknown component type"},
        {"C3", clip(curve("Hips", "localPosition.x", "[]")), "/fields/curves/0", "at least one key"},
        {"C4",
         clip(curve("Hips", "localPosition.x", constant(1)), 1, true, R"([{"time": 3, "function": "F"}])"),
         "/fields", "outside the clip"},
        {"C5",
         clip(curve("Hips", "localPosition.x", constant(1)) + "," +
              curve("Hips", "localPosition.x", constant(2))),
         "/fields", "two curves animate"},
        {"C6", clip(curve("Hips", "localRotation.x", constant(0))), "/fields",
         "without all of localRotation"},
        {"C7", clip(curve("Hips", "localPosition.x", constant(1)), -1), "/fields", "length must be"},
        {"K1",
         ctrl("[]",
              R"([{"name": "A", "clip": "anim/Ok", "transitions": [{"to": "B", "hasExitTime": true}]}])"),
         "/fields", "no state \"B\""},
        {"K2", ctrl("[]", R"([{"name": "A", "clip": "anim/Ok", "transitions": [{"to": "A"}]}])"), "/fields",
         "needs conditions or an exit time"},
        {"K3",
         ctrl(
             R"([{"name": "F", "type": "Float"}])",
             R"([{"name": "A", "transitions": [{"to": "A", "conditions": [{"parameter": "F", "mode": "If"}]}]}])"),
         "/fields", "mode does not fit"},
        {"K4",
         ctrl("[]",
              R"([{"name": "A", "blend": "1D", "parameter": "Speed", "children": [{"clip": "anim/Ok"}]}])"),
         "/fields", "no parameter \"Speed\""},
        {"K5", ctrl("[]", R"([{"name": "A", "clip": "anim/Missing"}])"), "/fields/layers/0/states/0/clip",
         "does not load"},
        {"K6", ctrl("[]", R"([{"name": "A"}, {"name": "A"}])"), "/fields", "declared twice"},
        {"K7", ctrl("[]", "[]"), "/fields", "at least one state"},
        {"K8", ctrl("[]", R"([{"name": "A", "speed": "fast"}])"), "/fields/layers/0/states/0/speed",
         "expected"},
    };
    for (const Case& c : cases) {
        data.write(std::string("assets/bad/") + c.file + ".json", c.text);
        bool isClip = c.file[0] == 'C';
        std::vector<LoadError> errors;
        auto loaded = resources->loadAsset(
            std::string("bad/") + c.file,
            isClip ? AssetTypes::of<AnimationClip>() : AssetTypes::of<AnimatorController>(), errors);
        EXPECT_FALSE(loaded) << c.file;
        bool found = false;
        // One fitting error among several is enough. K5 may be reported without its own file name,
        // but its pointer and reason still have to fit.
        for (const LoadError& e : errors)
            found = found ||
                    (e.pointer == c.pointer && e.reason.find(c.reason) != std::string::npos &&
                     e.file.find(c.file) != std::string::npos) ||
                    (std::string(c.file) == "K5" && e.pointer == c.pointer &&
                     e.reason.find(c.reason) != std::string::npos);
        EXPECT_TRUE(found) << c.file << ": "
                           << (errors.empty() ? "no error"
                                              : errors.front().pointer + " " + errors.front().reason);
    }
}

} // namespace
