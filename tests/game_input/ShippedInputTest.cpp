// The game's own input: the persistent services' manager and controller, the shipped
// configurations and the player's saved file.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"
#include "game/input/UInput.h"
#include <gtest/gtest.h>

using namespace game;
using engine::KeyCode;
using engine::LogLevel;
namespace fs = std::filesystem;

namespace {

// Fixture whose saves folder and in-memory preferences last for one test, while the world is
// replaced by each launch(). That split lets a test save in one launch and read the file back in
// the next.
struct ShippedInput : ::testing::Test {
    fs::path saves;
    engine::LogCapture log;
    std::unique_ptr<engine::TestWorld> world;

    void SetUp() override {
        engine::Log::setEchoToStderr(false);
        // mkdtemp overwrites the six X characters inside t and returns a pointer into that same
        // buffer, so t has to be a writable string that outlives the call.
        std::string t = (fs::temp_directory_path() / "shipped-input-XXXXXX").string();
        saves = ::mkdtemp(t.data());
        engine::setPersistentDataFolder(saves);
        engine::setPrefs(engine::PreferenceStore::inMemory());
        engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
    }
    void TearDown() override {
        // The world goes first, while the preferences and saves folder it ran with are still
        // installed. The error_code overload below keeps a failed removal from throwing out of
        // TearDown.
        world.reset();
        engine::setPrefs(nullptr);
        engine::setPersistentDataFolder({});
        std::error_code ec;
        fs::remove_all(saves, ec);
    }
    // A launch of the game: the persistent services, as the start-up scene's loading spawns them.
    void launch() {
        // Assigning the new world directly would build it before the old one was destroyed; the
        // reset keeps two worlds from overlapping.
        world.reset();
        world = std::make_unique<engine::TestWorld>();
        world->makeCurrent();
        // This state is reached through the type, not the world, so a second launch in the same
        // process clears it before the services are spawned.
        Singleton<InputController>::ResetSingletonState();
        engine::Resources& resources = engine::Resources::install(*world);
        engine::SceneObject* services = resources.loadTemplate("PersistentServices");
        // A fatal failure here returns from launch() only; the calling test carries on.
        ASSERT_NE(services, nullptr);
        world->spawn(*services);
        world->registerScene("Level", [](engine::World&, engine::Scene&) { return true; });
    }
    engine::InputDevice& device() { return world->system<engine::InputSystem>().device(); }
    // Presses a key for one frame; whether "Jump" went down in it.
    bool jumpsOn(KeyCode key) {
        // The first step makes the press visible and the query must come before the second one.
        // The release and its step leave the key up, so a following call sees a fresh press.
        device().setKey(key, true);
        world->step();
        bool down = UInput::GetButtonDown("Jump");
        device().setKey(key, false);
        world->step();
        return down;
    }
    fs::path playerFile() const { return saves / "input_config.xml"; }
};

} // namespace

TEST_F(ShippedInput, TheServicesAnswerFromTheShippedConfigurationsInEveryScene) {
    launch();
    InputManager* manager = InputManager::Instance();
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->object().scene().persistent());
    engine::OpArg names;
    ASSERT_TRUE(engine::invokeOp(*manager, "inputConfigurations", {}, &names));
    EXPECT_EQ(std::get<std::string>(names), "Default, Gamepad");
    EXPECT_TRUE(jumpsOn(KeyCode::Space));
    // The same press is tried after a scene change, which the services survive because their scene
    // is persistent.
    ASSERT_TRUE(world->loadSceneNow("Level"));
    EXPECT_TRUE(jumpsOn(KeyCode::Space));
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(ShippedInput, ThePlayersSavedFileOverridesOrIsSetAside) {
    // The player rebinds "Jump" to K and saves; the next launch reads it.
    launch();
    // This edits the live configuration in memory; Save() writes it out. K replaces Space rather
    // than joining it, hence the two opposite expectations after the relaunch.
    InputManager::GetAxisConfiguration("Default", "Jump")->positive = KeyCode::K;
    ASSERT_TRUE(InputManager::Save());
    launch();
    EXPECT_TRUE(jumpsOn(KeyCode::K));
    EXPECT_FALSE(jumpsOn(KeyCode::Space));

    // The first text leaves its elements unclosed, so it is not well-formed XML. The second is
    // well-formed but holds no configuration to use.
    struct Case {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"malformed", "<Input><InputConfiguration name=\"Default\">"},
        {"no configuration", "<Input playerOneDefault=\"Default\"/>"},
    };
    for (const Case& c : broken) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before launch() reads it.
        std::ofstream(playerFile(), std::ios::trunc) << c.bytes;
        // Without this, the error logged for the previous case could satisfy the check for this
        // one.
        log.clear();
        launch();
        EXPECT_TRUE(jumpsOn(KeyCode::Space)) << c.what << ": the shipped configurations stay";
        EXPECT_TRUE(log.contains(LogLevel::Error, "do not load; set aside as")) << c.what;
        EXPECT_FALSE(fs::exists(playerFile())) << c.what;
        int aside = 0;
        for (auto& e : fs::directory_iterator(saves))
            if (e.path().filename().string().starts_with("input_config.xml.broken-")) {
                std::ifstream in(e.path());
                std::string kept((std::istreambuf_iterator<char>(in)), {});
                // The comparison adds 1 only when the kept bytes equal what was written, so a
                // renamed but altered file would leave the count at 0.
                aside += kept == c.bytes;
            }
        EXPECT_EQ(aside, 1) << c.what << ": the broken file is kept beside";
        // Clears the kept copies so that the next case starts its count from an empty set.
        for (auto& e : fs::directory_iterator(saves))
            if (e.path().filename().string().starts_with("input_config.xml.broken-")) fs::remove(e.path());
    }
}
