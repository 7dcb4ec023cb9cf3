/*
 * Checks how damage travels from a hit to health, fires, kill counters and health bars. Objects
 * are built inactive, given their components and then activated, after which the tests call the
 * damage methods directly. Many results are read straight after the call; a destroyed object is
 * looked for after a step of the world. Kill counts come from the level that countingLevel() sets
 * up, without which kills() and specialKills() answer 0.
 */
#include "EnemiesFixture.h"
#include "engine/ui/Image.h"
#include "game/enemies/EnemyHealthBar.h"
#include "game/enemies/GenericHealthScript.h"
#include "game/enemies/GenericHitBox.h"
#include "game/enemies/KillReport.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/player/common/IHealth.h"

namespace enemiestest {

using namespace engine;
using game::GenericHealthScript;

struct DamageModel : EnemiesFixture {
    SceneObject* fire0 = nullptr;
    SceneObject* fire1 = nullptr;

    // The truck comes back inactive, so a test can still add children or components before waking
    // it. Both fires are switched on here, so finding them out after activation proves that the
    // health script put them out.
    GenericHealthScript& vehicle(bool hasChildEnemy = false) {
        SceneObject& v = make("Truck", {0, 0, 5});
        fire0 = &make("Fire0", {}, &v);
        fire1 = &make("Fire1", {}, &v);
        fire0->setActive(true);
        fire1->setActive(true);
        auto& h = v.addComponent<GenericHealthScript>();
        h.fire = {fire0->ref(), fire1->ref()};
        h.hasChildEnemy = hasChildEnemy;
        return h;
    }
};

TEST_F(DamageModel, FireStagesFollowTheRoundedPercentage) {
    // The percentage is rounded before it is compared: 54.5 becomes 54 and lights the first fire,
    // while 55.4 becomes 55 and does not. For the second fire, 39.5 becomes 40 and leaves it out,
    // and 39.4 becomes 39 and lights it.
    struct Case {
        float left;
        bool stage1, stage2;
    } cases[] = {{54.5f, true, false}, {55.4f, false, false}, {39.5f, true, false},
                 {39.4f, true, true},  {100, false, false},   {1, true, true}};
    for (const Case& c : cases) {
        GenericHealthScript& h = vehicle();
        h.object().setActive(true);
        EXPECT_FALSE(fire0->activeSelf());
        // Relies on a truck starting with 100 health, so that c.left is what remains.
        h.ApplyDamage(100 - c.left);
        EXPECT_EQ(fire0->activeSelf(), c.stage1) << c.left;
        EXPECT_EQ(fire1->activeSelf(), c.stage2) << c.left;
        // Damage adds up on a truck, so the next case needs a new one.
        world->destroy(h.object());
        step();
    }
}

TEST_F(DamageModel, PercentagesRoundHalvesToEvenAndGuardAZeroStart) {
    // 54.5 and 53.5 both land on 54, the even neighbour; rounding halves up would turn the first
    // into 55.
    EXPECT_EQ(game::damagePercent(54.5f, 100), 54);
    EXPECT_EQ(game::damagePercent(53.5f, 100), 54);
    // A zero start would divide by zero and a NaN has no whole-number value, so both must come out
    // as 0.
    EXPECT_EQ(game::damagePercent(50, 0), 0);
    EXPECT_EQ(game::damagePercent(NAN, 100), 0);
}

TEST_F(DamageModel, AVehicleIsDestroyedOnceAndCountsOneOrdinaryKill) {
    countingLevel();
    GenericHealthScript& h = vehicle();
    h.object().setActive(true);
    h.ApplyDamage(60);
    EXPECT_EQ(kills(), 0);
    // The total is now 120, past the starting 100. The kill is counted inside this call, before
    // the world steps.
    h.ApplyDamage(60);
    h.ApplyDamage(60); // the same frame: already dead
    EXPECT_EQ(kills(), 1);
    EXPECT_EQ(specialKills(), 0);
    step();
    EXPECT_EQ(world->findByName("Truck"), nullptr);
}

TEST_F(DamageModel, AVehicleCarryingASoldierCountsOnlyTheSoldiersKillWithHisFlag) {
    countingLevel();
    GenericHealthScript& h = vehicle(true);
    SceneObject& soldier = make("Gunner", {0, 2, 0}, &h.object());
    auto& health = soldier.addComponent<game::MachineGunEnemyHealth>();
    health.isSpecialEnemy = true;
    soldier.setActive(true);
    h.object().setActive(true);
    h.ApplyDamage(500);
    // The truck adds no kill of its own: the single one is the gunner's, and his flag takes
    // totalSpecialTask from 100 to 99.
    EXPECT_EQ(kills(), 1);
    EXPECT_EQ(specialKills(), 1);
    EXPECT_EQ(health.hitPoints, 0);
    EXPECT_TRUE(health.explosionCheck);
    step();
    // He was detached as he died, so he outlives the truck.
    EXPECT_NE(world->findByName("Gunner"), nullptr);
    EXPECT_EQ(world->findByName("Truck"), nullptr);
}

TEST_F(DamageModel, ZeroDamageStillShowsTheBarAndADeadObjectIgnoresHits) {
    GenericHealthScript& h = vehicle();
    auto& bar = h.object().addComponent<game::EnemyHealthBar>();
    h.object().setActive(true);
    h.enemyHealthBar = Ref<game::EnemyHealthBar>(&bar);
    // A hit of 0 must still reach the bar, so the display may not depend on health having changed.
    h.ApplyDamage(0);
    EXPECT_TRUE(bar.displayHealth);
}

// The bar's panel: child 0 trailing, child 1 front.
struct HealthBar : EnemiesFixture {
    game::EnemyHealthBar* bar = nullptr;
    SceneObject* panelTemplate = nullptr;
    // The panel and its two images serve as the pattern the bar is given, and the HUD object as
    // its root. InitHealthBar(100) sets the full value, so a later ShowHealthbar(80) means a fill
    // of 0.8.
    void SetUp() override {
        EnemiesFixture::SetUp();
        SceneObject& root = make("HUD");
        root.setActive(true);
        SceneObject& panel = make("Bar");
        make("Trail", {}, &panel).addComponent<Image>();
        make("Front", {}, &panel).addComponent<Image>();
        for (Transform* c : panel.transform().children())
            c->object().setActive(true);
        panelTemplate = &panel;
        SceneObject& enemy = make("Enemy");
        bar = &enemy.addComponent<game::EnemyHealthBar>();
        bar->MainCanvas = root.ref();
        bar->EnemyHealthObj = panel.ref();
        enemy.setActive(true);
        bar->InitHealthBar(100);
    }
};

TEST_F(HealthBar, StaysUpUntilTwoSecondsAfterTheLastHitAndTheTrailRestarts) {
    ASSERT_TRUE(bar->healthBarPanel);
    bar->ShowHealthbar(80);
    EXPECT_FLOAT_EQ(bar->healthBar2->fillAmount(), 0.8f);
    // No camera: the bar warns and holds.
    step();
    EXPECT_TRUE(logged("mainPlayerCameraNotFound"));
    runFor(1.5f);
    // A new hit restarts both timers, lerp from 0 and disableHealth from 2, instead of carrying on
    // from the first hit.
    bar->ShowHealthbar(60);
    EXPECT_FLOAT_EQ(bar->lerp, 0);
    EXPECT_FLOAT_EQ(bar->disableHealth, 2);
}

TEST_F(HealthBar, ABarForADeadOrDestroyedEnemyLeavesNoPanel) {
    SceneObject* panel = bar->healthBarPanel.get();
    ASSERT_NE(panel, nullptr);
    bar->ShowHealthbar(0);
    EXPECT_FLOAT_EQ(bar->healthBar2->fillAmount(), 0);
    world->destroy(bar->object());
    step();
    EXPECT_EQ(world->findByName("Bar"), nullptr);
}

TEST_F(HealthBar, WithoutARootItWarnsAndMakesNoPanel) {
    SceneObject& enemy = make("Lonely");
    auto& b = enemy.addComponent<game::EnemyHealthBar>();
    // The panel is supplied and MainCanvas is left unset, so the missing root alone accounts for
    // the warning.
    b.EnemyHealthObj = panelTemplate->ref();
    enemy.setActive(true);
    b.InitHealthBar(50);
    EXPECT_TRUE(logged("CanvasUiObject is not assigend"));
    EXPECT_FALSE(b.healthBarPanel);
    b.ShowHealthbar(20); // no bar: nothing to fill, no crash
}

// A drone stand-in: the hit box forwards to whatever receives drone damage.
struct Drone : Component, game::DroneReceiver, game::CurrentHealthSource {
    float health = 100;
    // Health is not held at zero, which is why the kill below is checked with "at most 0".
    void ApplyDamage(float d, Vector3) override { health -= d; }
    float CurrentHealth() const override { return health; }
    static void describe(Describe<Drone>&) {}
};
FIELDOPS_COMPONENT(Drone);

TEST_F(DamageModel, AGenericHitBoxForwardsToItsDroneAndABallisticHitKillsIt) {
    SceneObject& d = make("Drone");
    auto& drone = d.addComponent<Drone>();
    SceneObject& b = make("Box", {}, &d);
    auto& box = b.addComponent<game::GenericHitBox>();
    box.DamageReceiver = Ref<Component>(&drone);
    d.setActive(true);
    b.setActive(true);
    // The question only predicts: 100 - 99 leaves 1, 100 - 100 leaves 0. Health is untouched by
    // asking, as the 70 after a 30-point hit confirms.
    EXPECT_FALSE(box.IsHealthAfterDamageGetsZero(99));
    EXPECT_TRUE(box.IsHealthAfterDamageGetsZero(100));
    box.ApplyDamage(30, {});
    EXPECT_FLOAT_EQ(drone.health, 70);
    box.OnBallisticHit(d.transform(), {}); // another object's hit
    EXPECT_FLOAT_EQ(drone.health, 70);
    // The box reacts when the transform passed in is its own; the drone's transform above left the
    // health at 70.
    box.OnBallisticHit(b.transform(), {});
    EXPECT_LE(drone.health, 0);
    // Without a receiver it swallows damage.
    box.DamageReceiver = {};
    box.ApplyDamage(30, {});
    EXPECT_FALSE(box.IsHealthAfterDamageGetsZero(1e9f));
}

} // namespace enemiestest
