/*
 * Builds the scene that the player's tests run in and lets them drive it by hand: a test sets
 * keys, steps a number of frames, then reads the objects, the recorded sounds and the captured
 * log. SetUp replaces the world and resets global state that would otherwise carry over between
 * tests, so a test may call it again for a fresh start. The scene helpers return references into
 * the current world, which stay valid only until that world is replaced or torn down.
 */
#pragma once
// A small world for the player's tests: input from the shipped configuration, physics at one step
// per frame, a recording sound device, fresh preferences, and a player built the way the player
// template builds it.
#include <memory>

#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"
#include "game/input/UInput.h"
#include "game/player/AimAssistScript.h"
#include "game/player/AimAssistUi.h"
#include "game/player/FPController.h"
#include "game/player/SensitivityScript.h"
#include "game/player/common/IHealth.h"
#include <gtest/gtest.h>

namespace playertest {

using engine::KeyCode;
using engine::SceneObject;
using engine::Vector3;

// A hundredth of a second of constant signal (480 samples at 48000 a second). Tests only look at
// the name, which comes back in the recorded events.
inline engine::AudioClipRef clip(const char* name) {
    return engine::AudioClipRef(
        engine::AudioClip::fromSamples(name, 48000, 1, std::vector<float>(480, 0.1f)));
}

// A health holder standing in for the player's.
struct TestHealth : engine::Component, game::IHealth {
    float health = 100, maxHealth = 100;
    float Health() const override { return health; }
    void Health(float v) override { health = v; }
    float MaxHealth() const override { return maxHealth; }
    void MaxHealth(float v) override { maxHealth = v; }
    bool IsAlive() const override { return health > 0; }
    // Health stops at zero, so 50 damage to a health of 30 leaves 0 and not -20. IsAlive needs
    // more than zero, so that counts as dead.
    void TakeDamage(float d) override { health = std::fmax(0.0f, health - d); }
};

struct PlayerWorld : ::testing::Test {
    std::unique_ptr<engine::TestWorld> world;
    // Not owned: the audio system holds the device, so this pointer is good only as long as the
    // current world.
    engine::RecordingAudioDevice* sound = nullptr;
    engine::LogCapture log;

    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        engine::setPrefs(nullptr);
        // A singleton whose instance was destroyed answers null from then on, so without this
        // reset the end of one test's world would leave the next test without its controller.
        game::Singleton<game::InputController>::ResetSingletonState();
        game::AimAssistUi::aimAssistOn = true;
        world = std::make_unique<engine::TestWorld>(0.02f);
        world->makeCurrent();
        auto rec = std::make_unique<engine::RecordingAudioDevice>(48000);
        // The pointer has to be taken before the move, which leaves rec empty.
        sound = rec.get();
        world->system<engine::AudioSystem>().setDevice(std::move(rec));
        SceneObject& input = world->createObject("Input");
        input.setActive(false);
        input.addComponent<game::InputManager>();
        input.setActive(true);
        ASSERT_TRUE(game::InputManager::Load(FIELDOPS_SOURCE_DIR "/data/input/input_config.xml"));
        world->createObject("Controller").addComponent<game::StandaloneController>();
    }
    void TearDown() override {
        world.reset();
        engine::setPrefs(nullptr);
    }

    engine::InputDevice& device() { return world->system<engine::InputSystem>().device(); }
    void key(KeyCode k, bool down) { device().setKey(k, down); }
    void frames(int n) { world->step(n); }

    SceneObject& box(const char* name, Vector3 position, Vector3 size, const char* material = "") {
        SceneObject& o = world->createObject(name);
        o.transform().setPosition(position);
        auto& b = o.addComponent<engine::BoxCollider>();
        b.size = size;
        b.material = material;
        return o;
    }
    SceneObject& ground(const char* material = "") {
        // One unit thick and centred at -0.5, so the top surface is at y 0.
        return box("Ground", {0, -0.5f, 0}, {60, 1, 60}, material);
    }

    // The player as the template builds it: capsule, controller, sound, camera at eye height.
    game::FPController& player(Vector3 position = {0, 1.01f, 0}) {
        SceneObject& root = world->createObject("Player");
        root.setTag("Player");
        // Stays inactive until the camera and the curve are assigned, so the controller does not
        // start half wired.
        root.setActive(false);
        root.transform().setPosition(position);
        auto& capsule = root.addComponent<engine::CharacterController>();
        capsule.radius = 0.4f;
        // Half the height is 1, so the default start at y 1.01 puts the feet one hundredth above
        // the ground.
        capsule.height = 2;
        root.addComponent<engine::AudioSource>().playOnAwake = false;
        auto& fp = root.addComponent<game::FPController>();
        SceneObject& cam = world->createObject("Camera", &root.transform());
        cam.transform().setLocalPosition({0, 0.7f, 0});
        auto& camera = cam.addComponent<engine::Camera>();
        fp.m_Camera = &camera;
        fp.m_FovKick.IncreaseCurve = engine::AnimationCurve::easeInOut(0, 0, 1, 1);
        fp.m_HeadBob.HorizontalBobRange = 0.05f;
        fp.m_HeadBob.VerticalBobRange = 0.05f;
        root.setActive(true);
        return fp;
    }
};

} // namespace playertest
