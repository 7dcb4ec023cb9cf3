// The shipped player template in a small world: it wires itself up (its body: BodyTest).
#include "PlayerFixture.h"
#include "engine/data/DataFiles.h"
#include "engine/data/Resources.h"
#include "game/player/FPSBody.h"
#include "game/player/SpawnManager.h"

using namespace playertest;

namespace {

// Points the data directory, which outlives the test world, at the source tree's own data for each
// test, and puts the old one back afterwards.
struct Template : PlayerWorld {
    game::FPController* fp = nullptr;
    game::FPSBody* body = nullptr;
    std::filesystem::path previous;

    void SetUp() override {
        PlayerWorld::SetUp();
        previous = engine::dataDirectory();
        engine::setDataDirectory(FIELDOPS_SOURCE_DIR "/data");
        auto& resources = engine::Resources::install(*world);
        ground("Concrete");
        SceneObject* original = resources.loadTemplate("Player/FPSPlayer");
        ASSERT_TRUE(original);
        SceneObject& player = world->spawn(*original, {0, 0.92f, 0}, engine::Quaternion::identity());
        fp = player.getComponent<game::FPController>();
        body = player.getComponentInChildren<game::FPSBody>();
        // A fatal failure here only leaves SetUp. GoogleTest then skips the test body but still
        // runs TearDown, so the data directory is restored either way.
        ASSERT_TRUE(fp && body);
        frames(5);
    }
    void TearDown() override {
        // The world is torn down while the data directory it loaded from is still set.
        PlayerWorld::TearDown();
        engine::setDataDirectory(previous);
    }
};

} // namespace

TEST_F(Template, ItWiresItselfUpWithoutAnError) {
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0);
    EXPECT_TRUE(fp->FPCharacterController());
    EXPECT_TRUE(fp->m_PlayerInventory);
    EXPECT_EQ(engine::Camera::main(*world), fp->Camera());
    EXPECT_TRUE(game::AimAssistScript::instance);
    // The spawn point stays where the player began.
    auto* spawn = world->findFirst<game::SpawnManager>();
    ASSERT_TRUE(spawn);
    key(KeyCode::W, true);
    frames(50);
    // Holding W for 50 frames must carry the player from z = 0 past 2, while the spawn point stays
    // within 0.0001 of 0.
    EXPECT_GT(fp->PlayerPosition().z, 2);
    EXPECT_NEAR(spawn->transform().position().z, 0, 1e-4f);
}
