/*
 * Drives the game's input layer end to end, using a real configuration file and a simulated
 * device. A test changes the device, steps the world so that the change reaches the input state,
 * and then reads the result through UInput or InputManager. Both reach a live controller or
 * manager through static lookups, so the fixture clears the singleton state and builds a new world
 * before the test body runs. Error paths are judged by the neutral answer together with the
 * captured log.
 */
#include <unistd.h>

#include <filesystem>

#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/input/TouchLayout.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"
#include "game/input/UInput.h"
#include <gtest/gtest.h>

using namespace game;
using engine::KeyCode;
using engine::LogLevel;
namespace fs = std::filesystem;

namespace {

// Joined by literal concatenation, so the build must define the directory macro as a quoted
// string.
const char* kDefaultFile = FIELDOPS_SOURCE_DIR "/data/input/input_config.xml";

// Gameplay reading through the facade in its own per-frame call.
struct FireReader : engine::Component {
    std::vector<std::pair<bool, bool>> seen; // (down, held) per frame
    // Samples during the component's own update, not after step() has returned, so the recorded
    // pair is what gameplay code sees in the middle of a frame.
    void onUpdate() override { seen.push_back({UInput::GetButtonDown("Fire"), UInput::GetButton("Fire")}); }
};

// TearDown() destroys the world while log still exists. The capture begins before SetUp(), so a
// test clears it when only later messages should count.
struct FacadeFixture : ::testing::Test {
    std::unique_ptr<engine::TestWorld> world;
    engine::LogCapture log;

    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        Singleton<InputController>::ResetSingletonState();
        start();
    }
    void TearDown() override { world.reset(); }
    // A fresh process: as the game's services, a persistent manager (loaded from `file`) with the
    // controller beside it.
    void start(const fs::path& file = kDefaultFile) {
        // The old world goes first. The assignment alone would construct its successor while it
        // was still alive, so two worlds would overlap around the static state.
        world.reset();
        world = std::make_unique<engine::TestWorld>();
        world->makeCurrent();
        // Falls between the old world's end and the arrival of the new controller, so the static
        // state is clear when StandaloneController is added.
        Singleton<InputController>::ResetSingletonState();
        engine::SceneObject& input = world->createObject("Input");
        // Inactive while it is assembled, so the persistence flag and the controller are in place
        // by the time the object is switched on.
        input.setActive(false);
        auto& manager = input.addComponent<InputManager>();
        manager._dontDestroyOnLoad = true;
        input.addComponent<StandaloneController>();
        input.setActive(true);
        // Load() is static and needs a live manager, so it follows activation. A failed assertion
        // returns from start() only, not from a test that called it.
        ASSERT_TRUE(InputManager::Load(file));
    }
    // Looked up on each call because start() replaces the world; a reference kept across start()
    // would belong to the old one.
    engine::InputDevice& device() { return world->system<engine::InputSystem>().device(); }
};

} // namespace

// The press gives (down, held) = (true, true), the unchanged second frame (false, true) and the
// release (false, false). If reading an edge consumed it, the second reader would miss the first
// frame's press.
TEST_F(FacadeFixture, ReadersInOneFrameSeeTheSameEdges) {
    auto& a = world->createObject("A").addComponent<FireReader>();
    auto& b = world->createObject("B").addComponent<FireReader>();
    device().setMouseButton(0, true);
    world->step();
    world->step();
    device().setMouseButton(0, false);
    world->step();
    using P = std::pair<bool, bool>;
    EXPECT_EQ(a.seen, (std::vector<P>{{true, true}, {false, true}, {false, false}}));
    EXPECT_EQ(b.seen, a.seen);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(FacadeFixture, NamesAreExactAndAxesFollowTheConfiguration) {
    world->step();
    log.clear();
    EXPECT_FALSE(UInput::GetButtonDown("fire"));
    EXPECT_TRUE(log.contains(
        LogLevel::Error,
        "An button named 'fire' does not exist in the active input configuration for player One"));
    device().setKey(KeyCode::D, true);
    device().addMouseMovement({-20, 0});
    world->step();
    // The filtered value ramps, so one frame yields 3 × 1/60 = 0.05, while the raw value jumps
    // straight to 1.
    EXPECT_NEAR(UInput::GetAxis("Horizontal"), 3.0f / 60.0f, 1e-4f); // sensitivity 3, one 60 Hz frame
    EXPECT_EQ(UInput::GetAxisRaw("Horizontal"), 1.0f);
    EXPECT_FLOAT_EQ(UInput::GetAxis("Mouse X"), -2.0f);
    EXPECT_EQ(UInput::GetAxis("Fire"), 0.0f);
}

TEST_F(FacadeFixture, KeepsAnsweringAcrossSceneChanges) {
    world->registerScene("Level", [](engine::World& w, engine::Scene&) {
        w.createObject("LevelController").addComponent<StandaloneController>();
        return true;
    });
    world->registerScene("Empty", [](engine::World&, engine::Scene&) { return true; });
    world->step();
    EXPECT_FALSE(UInput::GetButton("Jump"));
    ASSERT_TRUE(world->loadSceneNow("Level")); // a scene that brings a controller of its own
    device().setKey(KeyCode::Space, true);
    world->step();
    EXPECT_TRUE(UInput::GetButtonDown("Jump"));
    // Space is still held from the previous scene, so the button must go on reading as held after
    // the scene with the extra controller is gone.
    ASSERT_TRUE(world->loadSceneNow("Empty"));
    world->step();
    EXPECT_TRUE(UInput::GetButton("Jump")); // the persistent controller and manager answer
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    // With no controller anywhere the facade answers neutral, with an error.
    world->destroy(InputManager::Instance()->object());
    // The persistent controller shares the manager's object, so destroying that object removes
    // both. The log is cleared after the step so that only the query below can supply the expected
    // error.
    world->step();
    log.clear();
    EXPECT_FALSE(UInput::GetButton("Jump"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "No InputController exists"));
}

TEST_F(FacadeFixture, ASecondManagerIsRemoved) {
    InputManager* first = InputManager::Instance();
    world->createObject("Second").addComponent<InputManager>();
    EXPECT_TRUE(log.contains(LogLevel::Warning, "You have multiple InputManager instances in the scene!"));
    // The warning comes as soon as the second component is added, but its removal is checked only
    // after a step. The first manager must be the survivor.
    world->step();
    EXPECT_EQ(InputManager::Instance(), first);
    EXPECT_EQ(world->findAll<InputManager>().size(), 1u);
    // Without any manager the static operations answer neutral.
    world->destroy(first->object());
    world->step();
    log.clear();
    EXPECT_EQ(InputManager::GetAxis("Horizontal"), 0.0f);
    EXPECT_FALSE(InputManager::IsScanning());
    EXPECT_FALSE(InputManager::touchSupported());
    EXPECT_EQ(InputManager::deviceOrientation(), engine::DeviceOrientation::Unknown);
    EXPECT_TRUE(log.contains(LogLevel::Error, "No InputManager exists"));
}

TEST_F(FacadeFixture, PlatformPassThroughsAnswerWhatTheDeviceReports) {
    EXPECT_FALSE(InputManager::touchSupported());
    device().setTouchSupported(true);
    device().addAccelerationEvent({0, -1, 0}, 0.02f);
    device().addTextInput("go");
    device().setDeviceOrientation(engine::DeviceOrientation::Portrait);
    // These names are overloaded: with an argument they set the value, without one they read it
    // back.
    InputManager::multiTouchEnabled(false);
    InputManager::compensateSensors(false);
    InputManager::imeCompositionMode(engine::IMECompositionMode::On);
    InputManager::compositionCursorPos({12, 34});
    world->step();
    EXPECT_TRUE(InputManager::touchSupported());
    EXPECT_EQ(InputManager::acceleration(), engine::Vector3(0, -1, 0));
    // Fatal on failure, because the event at index 0 is read below.
    ASSERT_EQ(InputManager::accelerationEventCount(), 1);
    EXPECT_EQ(InputManager::accelerationEvents().size(), 1u);
    EXPECT_FLOAT_EQ(InputManager::GetAccelerationEvent(0).deltaTime, 0.02f);
    EXPECT_EQ(InputManager::inputString(), "go");
    EXPECT_EQ(InputManager::deviceOrientation(), engine::DeviceOrientation::Portrait);
    EXPECT_FALSE(InputManager::multiTouchEnabled());
    EXPECT_FALSE(InputManager::compensateSensors());
    EXPECT_EQ(InputManager::imeCompositionMode(), engine::IMECompositionMode::On);
    EXPECT_EQ(InputManager::compositionCursorPos(), engine::Vector2(12, 34));
    EXPECT_FALSE(InputManager::gyro().enabled); // no gyroscope on this device
    EXPECT_FALSE(InputManager::compass().enabled);
    EXPECT_EQ(InputManager::location().status, engine::LocationServiceStatus::Stopped);
}

TEST_F(FacadeFixture, TheControllerIsTheSceneSingleton) {
    // start() adds a StandaloneController, so both lookups must find it through its
    // InputController base and agree on the same object.
    EXPECT_EQ(InputController::Instance(), world->findFirst<InputController>());
}

TEST_F(FacadeFixture, RebindByScanSaveRestartAndReadTheNewBinding) {
    // mkdtemp() overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/input-rebind-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    fs::path file = dir / "input_config.xml";
    InputManager::StartKeyboardButtonScan(
        [](KeyCode key, const std::vector<std::any>& data) {
            // A scan that ends without a key reports None; the binding is then left as it was.
            if (key == KeyCode::None) return true;
            // any_cast needs the exact stored type, so the caller passes a std::string and not a
            // bare literal. The change goes into the live configuration, which Save() then writes
            // out.
            InputManager::GetAxisConfiguration(PlayerID::One, std::any_cast<std::string>(data.at(0)))
                ->positive = key;
            return true;
        },
        10, "Menu", {std::string("Jump")});
    world->step();
    device().setKey(KeyCode::K, true);
    world->step();
    EXPECT_FALSE(InputManager::IsScanning());
    device().setKey(KeyCode::K, false);
    ASSERT_TRUE(InputManager::Save(file));

    start(file); // restart
    device().setKey(KeyCode::Space, true);
    world->step();
    EXPECT_FALSE(UInput::GetButtonDown("Jump"));
    // Space stays held here, so the new edge can come only from K, the binding read back from the
    // saved file.
    device().setKey(KeyCode::K, true);
    world->step();
    EXPECT_TRUE(UInput::GetButtonDown("Jump"));
    fs::remove_all(dir);
}

TEST_F(FacadeFixture, OnScreenButtonClickedWithTheMouseReadsAsTheAction) {
    std::string error;
    ASSERT_TRUE(engine::loadTouchLayout(FIELDOPS_SOURCE_DIR "/data/input/touch_controls.json",
                                        device().touchControls(), &error))
        << error;
    device().setScreenSize({1000, 500});
    world->step();
    // On the 1000 by 500 screen this is (0.89, 0.18) in relative units, inside the button's
    // rectangle.
    device().setMousePosition({890, 90}); // the Fire button (0.82..0.94, 0.12..0.32)
    device().setMouseButton(0, true);
    world->step();
    EXPECT_TRUE(UInput::GetButtonDown("Fire"));
    device().setMouseButton(0, false);
    world->step();
    EXPECT_TRUE(UInput::GetButtonUp("Fire"));
    // The stick by touch drives the movement axis.
    device().touchDown(0, {100, 100});
    world->step();
    // The finger lands in one frame and moves 60 units in y in the next, so the stick has a
    // starting point to measure from.
    device().touchMove(0, {100, 160});
    world->step();
    EXPECT_GT(UInput::GetAxis("Vertical"), 0.0f);
    EXPECT_EQ(UInput::GetAxisRaw("Vertical"), 1.0f);
}

TEST_F(FacadeFixture, SettingsAndScriptsReachTheManagerByName) {
    InputManager& m = *InputManager::Instance();
    // Expects the operation to be found and invoked; what it answered is returned separately, so a
    // failed Load is still a successful call. EXPECT is needed because ASSERT cannot return from a
    // lambda that yields a value.
    auto call = [&](std::string_view op, std::vector<engine::OpArg> args = {}) {
        engine::OpArg result;
        EXPECT_TRUE(engine::invokeOp(m, op, args, &result)) << op;
        return result;
    };
    char tmpl[] = "/tmp/input-ops-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    const std::string file = (dir / "mine.xml").string();
    call("playerTwoDefault", {std::string("Gamepad")});
    EXPECT_EQ(std::get<std::string>(call("playerTwoDefault")), "Gamepad");
    // Saved before the slots are changed below, so loading this file can restore player one to
    // Default and give player two its new default.
    EXPECT_TRUE(std::get<bool>(call("Save", {file})));
    call("SetInputConfiguration", {std::string("Gamepad"), 0});
    EXPECT_EQ(InputManager::PlayerOneConfiguration()->name, "Gamepad");
    call("SetInputConfiguration", {std::string("Default"), 7}); // no such slot: an error, no change
    EXPECT_TRUE(log.contains(LogLevel::Error, "player 7 is not a player slot"));
    EXPECT_TRUE(std::get<bool>(call("Load", {file}))); // the saved defaults come back
    EXPECT_EQ(InputManager::PlayerOneConfiguration()->name, "Default");
    EXPECT_EQ(InputManager::PlayerTwoConfiguration()->name, "Gamepad");
    EXPECT_FALSE(std::get<bool>(call("Load", {(dir / "none.xml").string()})));
    EXPECT_TRUE(std::get<bool>(call("dontDestroyOnLoad")));
    call("ignoreTimescale", {true});
    EXPECT_TRUE(InputManager::IgnoreTimescale());
    EXPECT_EQ(std::get<std::string>(call("inputConfigurations")), "Default, Gamepad");
    fs::remove_all(dir);
}
