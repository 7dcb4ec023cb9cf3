// Respawn: countdown, key, placement inside the shape, the rotation kept by the look; the shared
// helpers.
#include "PlayerFixture.h"
#include "engine/core/Random.h"
#include "engine/ui/Text.h"
#include "game/player/PlayerHealth.h"
#include "game/player/SpawnManager.h"
#include "game/player/common/Extension.h"
#include "game/player/common/FiniteStateMachine.h"

using namespace playertest;
using game::Extension;
using game::SpawnManager;
using game::SpawnShape;

namespace {

struct Respawn : PlayerWorld {
    game::FPController* fp = nullptr;
    TestHealth* health = nullptr;
    SpawnManager* spawn = nullptr;
    SceneObject* panel = nullptr;
    engine::Text* text = nullptr;

    void build(bool autoSpawn, SpawnShape shape = SpawnShape::Circle) {
        ground();
        // Starts well away from the spawn point at the origin, so a position near the origin
        // afterwards proves that the player was moved.
        fp = &player({10, 1.01f, 10});
        health = &fp->object().addComponent<TestHealth>();
        SceneObject& point = world->createObject("SpawnPoint");
        point.transform().setPosition({0, 1.01f, 0});
        // The spawn manager must not run before its fields are filled in, so the object is
        // activated last.
        point.setActive(false);
        spawn = &point.addComponent<SpawnManager>();
        spawn->player = &fp->transform();
        spawn->autoSpawn = autoSpawn;
        spawn->shape = shape;
        spawn->radius = 2;
        // The circle uses the radius, the rectangle the next two values: lenght runs along z and
        // weight along x, so positions stay within 1 of the centre in z and 2 in x.
        spawn->lenght = 2;
        spawn->weight = 4;
        spawn->rotation = {0, 90, 0};
        spawn->time = 3;
        panel = &world->createObject("Panel");
        text = &world->createObject("Message", &panel->transform()).addComponent<engine::Text>();
        panel->setActive(false);
        spawn->panel = &panel->transform();
        spawn->message = text;
        point.setActive(true);
        frames(2);
    }
};

} // namespace

TEST_F(Respawn, CountsDownThenBringsThePlayerBackFacingTheSetRotation) {
    build(true);
    health->health = 0;
    std::vector<std::string> texts;
    // The limit of 200 frames is four seconds, longer than the countdown, so a respawn that never
    // comes fails the checks and does not hang the test.
    for (int i = 0; i < 200 && !health->IsAlive(); ++i) {
        frames(1);
        // Stores a text only when it differs from the last one, which reduces about 150 frames to
        // the sequence of messages. The countdown never shows a 0.
        if (texts.empty() || texts.back() != text->text) texts.push_back(text->text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Respawn after: 3", "Respawn after: 2", "Respawn after: 1",
                                               "Respawn after: "}));
    ASSERT_FLOAT_EQ(health->health, 100);
    // The two frames in build take 0.04 seconds and the countdown 3. The tolerance is two and a
    // half frames.
    EXPECT_NEAR(float(world->time().time()), 0.04 + 3, 0.05);
    const Vector3 at = fp->transform().position();
    // Height is left out because only the horizontal distance is bound by the radius of 2. The
    // extra thousandth is for rounding.
    EXPECT_LE(Vector3(at.x, 0, at.z).magnitude(), 2.001f);
    EXPECT_NEAR(at.y, 1.01f, 0.02f);
    // The look keeps the respawn rotation; the panel goes once the player lives.
    frames(5);
    EXPECT_NEAR(fp->transform().eulerAngles().y, 90, 0.01f);
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_FALSE(spawn->isCalled);
}

TEST_F(Respawn, WithoutAutoSpawnTheKeyIsAskedForAndAwaited) {
    build(false, SpawnShape::Rectangle);
    health->health = 0;
    // Four seconds go past the countdown of three, so time alone must not revive the player.
    frames(200);
    EXPECT_FALSE(health->IsAlive());
    EXPECT_EQ(text->text, "Respawn after: Press the \"R\" Key");
    EXPECT_TRUE(panel->activeSelf());
    key(KeyCode::R, true);
    frames(1);
    key(KeyCode::R, false);
    frames(1);
    EXPECT_TRUE(health->IsAlive());
    const Vector3 at = fp->transform().position();
    EXPECT_LE(std::fabs(at.x), 2.0f);
    EXPECT_LE(std::fabs(at.z), 1.0f);
}

TEST_F(PlayerWorld, ComingBackBelowTheLastTopIsNoFall) {
    ground();
    // The tower's top is at y 14, so the player stands there at about 15. Coming back at 1.01 is a
    // drop of about 14 units, which would cost health if it were taken for a fall.
    box("Tower", {20, 7, 0}, {4, 14, 4});
    game::FPController& fp = player({20, 15.02f, 0});
    auto& life = fp.object().addComponent<game::PlayerHealth>();
    life.maxHealth = 100;
    life.startHealth = 100;
    life.fallDamages = {{5, 30, 50}};
    SceneObject& point = world->createObject("SpawnPoint");
    point.transform().setPosition({0, 1.01f, 0});
    point.setActive(false);
    auto& spawn = point.addComponent<SpawnManager>();
    spawn.player = &fp.transform();
    spawn.time = 0.5f;
    // A radius of 0 leaves the spawn point itself as the only possible position.
    spawn.radius = 0;
    point.setActive(true);
    frames(10);
    // Checks that settling onto the tower did no damage, so a loss found later can only come from
    // the respawn.
    ASSERT_FLOAT_EQ(life.health, 100);
    life.TakeDamage(100);
    // The respawn is due after half a second. The rest of the 1.2 seconds lets the player land, so
    // damage from a wrongly counted fall would show up in the health.
    frames(60);
    EXPECT_NEAR(fp.transform().position().y, 1.01f, 0.05f);
    EXPECT_FLOAT_EQ(life.health, 100);
}

TEST(Extension, RandomPositionsStayInTheirShapesAtTheCentresHeight) {
    // A fixed seed gives the same positions on every run, so the lower bounds on the spread cannot
    // fail by chance.
    engine::rng().seed(7);
    float maxX = 0, maxZ = 0, maxR = 0;
    for (int i = 0; i < 2000; ++i) {
        // The 2 is the full extent along z and the 4 along x, so offsets reach at most 1 and 2
        // from the centre.
        Vector3 r = Extension::RandomPositionInRectangle({0, 5, 0}, 2, 4);
        EXPECT_EQ(r.y, 5);
        maxX = std::fmax(maxX, std::fabs(r.x));
        maxZ = std::fmax(maxZ, std::fabs(r.z));
        Vector3 c = Extension::RandomPositionInCircle({1, -2, 3}, 1.5f);
        EXPECT_EQ(c.y, -2);
        maxR = std::fmax(maxR, Vector3::distance(c, {1, -2, 3}));
    }
    EXPECT_LE(maxX, 2.0f);
    EXPECT_GT(maxX, 1.9f); // spread over the whole extent
    EXPECT_LE(maxZ, 1.0f);
    EXPECT_GT(maxZ, 0.95f);
    EXPECT_LE(maxR, 1.5f);
    EXPECT_GT(maxR, 1.4f);
}

TEST(Extension, AddSpacesBeforeCapitals) {
    // A space goes before every capital except the first letter, so HUD comes apart into single
    // letters. A capital that already follows a space does not get a second one.
    for (auto [in, out] :
         std::initializer_list<std::pair<const char*, const char*>>{{"SniperRifle", "Sniper Rifle"},
                                                                    {"HUDManager", "H U D Manager"},
                                                                    {"", ""},
                                                                    {"Assault Rifle", "Assault Rifle"},
                                                                    {"lower", "lower"}})
        EXPECT_EQ(Extension::AddSpaces(in), out);
}

namespace {
// The two states add different amounts, so the total tells which ones ran: 11 means each was
// called once, while calling the first twice would give 2.
int g_calls = 0;
void stateA() {
    ++g_calls;
}
void stateB() {
    g_calls += 10;
}
} // namespace

TEST(FiniteStateMachine, CallsTheStoredStateAndComparesByIdentity) {
    game::FiniteStateMachine fsm;
    fsm.UpdateState(); // nothing stored: nothing called
    fsm.SetState(stateA);
    fsm.UpdateState();
    EXPECT_TRUE(fsm.StateEquals(stateA));
    EXPECT_FALSE(fsm.StateEquals(stateB));
    fsm.SetState(stateB);
    fsm.UpdateState();
    EXPECT_EQ(g_calls, 11);
    EXPECT_EQ(fsm.GetActiveState(), stateB);
}
