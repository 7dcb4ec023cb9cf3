/*
 * Builds animation assets as JSON text and loads a small humanoid rig that plays them. line or
 * constant makes the keys, curve wraps them with a target, and clip joins curves into an asset. A
 * test writes that text into the fixture's data folder, along with a controller naming it, and
 * then calls loadRig, which writes a scene and returns its Animator. After that the test steps the
 * world and reads bones through find. The assets have to be in place before loadRig, as the scene
 * refers to the controller by path.
 */
#pragma once
// A world with its own data folder, for animator tests.
#include <gtest/gtest.h>

#include <string>

#include "../data/TempData.h"
#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/scene/World.h"

namespace animtest {

// A linear curve's keys as JSON: value v0 at t0 to v1 at t1.
inline std::string line(float t0, float v0, float t1, float v1) {
    // Both tangents of both keys equal the slope, which makes the eased curve a straight line:
    // line(0, 1, 1, 3) has slope 2 and reads 2 at 0.5. t0 and t1 must differ.
    float s = (v1 - v0) / (t1 - t0);
    auto key = [&](float t, float v) {
        return "{\"time\": " + std::to_string(t) + ", \"value\": " + std::to_string(v) +
               ", \"inTangent\": " + std::to_string(s) + ", \"outTangent\": " + std::to_string(s) + "}";
    };
    return "[" + key(t0, v0) + ", " + key(t1, v1) + "]";
}
inline std::string constant(float v) {
    return "[{\"time\": 0, \"value\": " + std::to_string(v) + "}]";
}
// A clip whose only curve moves `path`'s localPosition.`axis` along `curve`.
inline std::string clip(const std::string& curves, float length = 1, bool loop = true,
                        const std::string& events = "[]") {
    // curves is a bare comma-separated list, while events brings its own brackets.
    return "{\"type\": \"AnimationClip\", \"fields\": {\"length\": " + std::to_string(length) +
           ", \"loop\": " + (loop ? "true" : "false") + ", \"curves\": [" + curves +
           "], \"events\": " + events + "}}";
}
inline std::string curve(const std::string& path, const std::string& property, const std::string& keys,
                         const std::string& component = "") {
    return "{\"path\": \"" + path + "\", \"component\": \"" + component + "\", \"property\": \"" + property +
           "\", \"curve\": " + keys + "}";
}

class AnimTest : public ::testing::Test {
protected:
    // Declared before the world, so it is constructed first and destroyed after it.
    TempData data;
    engine::TestWorld world{0.1f};
    engine::Resources* resources = nullptr;
    engine::LogCapture log;

    void SetUp() override {
        world.makeCurrent();
        resources = &engine::Resources::install(world);
    }

    // A scene "Rig": an object "Rig" with children Hips/Spine/Head, Hips/LeftLeg/LeftKnee/LeftFoot,
    // an Animator on the root playing `controllerPath`, and extra components JSON for the root.
    engine::Animator& loadRig(const std::string& controllerPath, const std::string& animatorFields = "",
                              const std::string& extraComponents = "") {
        // animatorFields comes without a leading comma, which is added here, while extraComponents
        // is pasted in as is and must start with one.
        std::string fields = "\"controller\": \"" + controllerPath + "\"";
        if (!animatorFields.empty()) fields += ", " + animatorFields;
        data.write("scenes/Rig.json",
                   R"({"objects": [{"name": "Rig", "components": [{"type": "Animator", "fields": {)" +
                       fields + "}}" + extraComponents + R"(], "children": [
              {"name": "Hips", "transform": {"position": [0, 1, 0]}, "children": [
                 {"name": "Spine", "transform": {"position": [0, 0.3, 0]}, "children": [
                    {"name": "Head", "transform": {"position": [0, 0.4, 0]}}]},
                 {"name": "LeftLeg", "transform": {"position": [-0.1, 0, 0]}, "children": [
                    {"name": "LeftKnee", "transform": {"position": [0, -0.45, 0]}, "children": [
                       {"name": "LeftFoot", "transform": {"position": [0, -0.45, 0]}}]}]}]}]}]})");
        // EXPECT, since the ASSERT macros only compile in functions that return void.
        EXPECT_TRUE(world.loadSceneNow("Rig"));
        engine::Animator* a = world.findFirst<engine::Animator>();
        EXPECT_NE(a, nullptr);
        return *a;
    }

    int logged(std::string_view text) const {
        int n = 0;
        for (const auto& r : log.records())
            n += r.text.find(text) != std::string::npos;
        return n;
    }

    engine::Transform& find(const std::string& path) {
        engine::SceneObject* o = world.findByPath("Rig/" + path);
        EXPECT_NE(o, nullptr) << path;
        return o->transform();
    }
};

} // namespace animtest
