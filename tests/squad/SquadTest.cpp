#include "../enemies/EnemiesFixture.h"
#include "engine/anim/Animator.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/view/ParticleSystem.h"
#include "game/player/common/IHealth.h"
#include "game/squad/BulletScript.h"
#include "game/squad/HealthScript.h"
#include "game/squad/HitBox.h"
#include "game/squad/SquadAgent.h"
#include "game/squad/SquadController.h"

namespace squadtest {

using namespace engine;
using enemiestest::EnemiesFixture;
using game::HealthScript;
using game::HitBox;
using game::SquadAgent;

struct Squad : EnemiesFixture {
    game::SquadController* controller = nullptr;

    game::SquadController& squad() {
        SceneObject& o = make("Squad");
        controller = &o.addComponent<game::SquadController>();
        o.setActive(true);
        return *controller;
    }
    // An agent with a health and one hit box of the given multiplier.
    SquadAgent& agent(const std::string& name, Vector3 at, float multiplier = 1, float shields = 0) {
        SceneObject& o = make(name, at);
        auto& health = o.addComponent<HealthScript>();
        health.shields = shields;
        health.canStagger = false;
        auto& a = o.addComponent<SquadAgent>();
        SceneObject& head = make("Head", {0, 1.6f, 0}, &o);
        box(head, {0.3f, 0.3f, 0.3f});
        head.addComponent<HitBox>().damageMultiplyer = multiplier;
        head.setActive(true);
        o.setActive(true);
        return a;
    }
    HealthScript& healthOf(SquadAgent& a) { return *a.getComponent<HealthScript>(); }
    HitBox& boxOf(SquadAgent& a) { return *a.object().getComponentInChildren<HitBox>(); }
};

TEST_F(Squad, AHitBoxMultipliesDamageAndAnswersTheZeroHealthQuestion) {
    SquadAgent& a = agent("A", {}, 2);
    boxOf(a).ApplyDamage(30, Vector3::forward());
    EXPECT_FLOAT_EQ(healthOf(a).health, 40);
    EXPECT_FLOAT_EQ(boxOf(a).damageTakenThisFrame, 60);
    step();
    EXPECT_FLOAT_EQ(boxOf(a).damageTakenThisFrame, 0);
    EXPECT_FALSE(boxOf(a).IsHealthAfterDamageGetsZero(19));
    EXPECT_TRUE(boxOf(a).IsHealthAfterDamageGetsZero(20));
}

TEST_F(Squad, ShieldsAbsorbOrShareHitsAndRegenerateOnlyAfterAQuietSpell) {
    SquadAgent& a = agent("A", {}, 1, 25);
    HealthScript& h = healthOf(a);
    h.shieldsBlockDamage = true;
    h.Damage(20);
    EXPECT_FLOAT_EQ(h.shields, 5);
    EXPECT_FLOAT_EQ(h.health, 100);
    h.Damage(20);
    EXPECT_FLOAT_EQ(h.shields, 0);
    EXPECT_FLOAT_EQ(h.health, 85);
    EXPECT_FALSE(a.shieldsFull);
    runFor(4.5f);
    EXPECT_FLOAT_EQ(h.shields, 0);
    runFor(3.5f); // 5 s quiet, then 10 per second
    EXPECT_GT(h.shields, 20);
    runFor(1);
    EXPECT_FLOAT_EQ(h.shields, 25);
    EXPECT_TRUE(a.shieldsFull);
    // Without blocking the hit goes to both.
    h.shieldsBlockDamage = false;
    h.Damage(10);
    EXPECT_FLOAT_EQ(h.shields, 15);
    EXPECT_FLOAT_EQ(h.health, 75);
}

TEST_F(Squad, ADeathIsReportedOnceAndTheBodyGoesLimp) {
    countingLevel();
    SquadAgent& a = agent("A", {});
    HealthScript& h = healthOf(a);
    h.isSpecialEnemy = true;
    boxOf(a).ApplyDamage(150, Vector3::forward());
    boxOf(a).ApplyDamage(150, Vector3::forward()); // same frame
    h.Damage(10);
    EXPECT_EQ(kills(), 1);
    EXPECT_EQ(specialKills(), 1);
    EXPECT_EQ(a.state, SquadAgent::State::Dead);
    EXPECT_EQ(boxOf(a).object().layer(), kIgnoreRaycastLayer);
    EXPECT_TRUE(logged("CharacterControllerNotFound"));
    runFor(0.7f);
    EXPECT_FALSE(h.enabled());
    EXPECT_FALSE(a.enabled());
    EXPECT_EQ(kills(), 1);
}

TEST_F(Squad, TheBulletCamerasHitKillsOnlyTheAgentOwningThatBox) {
    SquadAgent& a = agent("A", {});
    SquadAgent& b = agent("B", {5, 0, 0});
    boxOf(a).OnBallisticHit(boxOf(b).transform(), {});
    EXPECT_FLOAT_EQ(healthOf(a).health, 100);
    boxOf(b).OnBallisticHit(boxOf(b).transform(), {});
    EXPECT_LE(healthOf(b).health, 0);
    EXPECT_FLOAT_EQ(healthOf(a).health, 100);
}

TEST_F(Squad, ADirectedHitAlertsTheAgentAfterADelay) {
    player({0, 0.9f, 30});
    SquadAgent& a = agent("A", {});
    boxOf(a).ApplyDamage(10, Vector3::forward());
    // Being hit makes it aware of the attacker at once.
    EXPECT_TRUE(a.alerted);
    EXPECT_TRUE(healthOf(a).alertCall);
}

// Far from the player a soldier is posed less often; hit, he is posed every frame for a while.
TEST_F(Squad, ThePoseIsWorkedOutLessOftenFarFromThePlayerAndEveryFrameOnceHit) {
    player({0, 0.9f, 0});
    struct Case {
        float distance;
        int interval;
    } cases[] = {{5, 1}, {20, 2}, {40, 4}};
    std::vector<Animator*> animators;
    for (const Case& c : cases) {
        SquadAgent& a = agent("A", {0, 0, c.distance});
        a.hearingRange = 0;
        a.animator = Ref<Animator>(&a.object().addComponent<Animator>());
        animators.push_back(a.animator.get());
    }
    runFor(0.3f);
    for (size_t i = 0; i < animators.size(); ++i)
        EXPECT_EQ(animators[i]->updateInterval(), cases[i].interval) << cases[i].distance;
    Animator& far = *animators.back();
    boxOf(*far.object().getComponent<SquadAgent>()).ApplyDamage(1, Vector3::forward());
    EXPECT_EQ(far.updateInterval(), 1);
    runFor(0.5f);
    EXPECT_EQ(far.updateInterval(), 1);
    runFor(1);
    EXPECT_EQ(far.updateInterval(), 4);
}

TEST_F(Squad, AlertsReachEveryAgentInHearingAfterTheirDelays) {
    squad();
    player({0, 0.9f, 0});
    SquadAgent& near = agent("Near", {0, 0, 10});
    SquadAgent& far = agent("Far", {0, 0, 50});
    SquadAgent& deaf = agent("Deaf", {0, 0, 100});
    deaf.hearingRange = 60;
    controller->alertDelayPerMetre = 0.02f;
    controller->AlertAllEnemies();
    EXPECT_FALSE(near.alerted);
    runFor(0.3f);
    EXPECT_TRUE(near.alerted);
    EXPECT_FALSE(far.alerted);
    runFor(0.8f);
    EXPECT_TRUE(far.alerted);
    EXPECT_FALSE(deaf.alerted);
    controller->DisableAllEnemies();
    EXPECT_EQ(near.state, SquadAgent::State::Disabled);
}

TEST_F(Squad, ACaptainAlertsHisSquadOneByOne) {
    SquadAgent& captain = agent("Captain", {});
    SquadAgent& m1 = agent("M1", {2, 0, 0});
    SquadAgent& m2 = agent("M2", {4, 0, 0});
    SquadAgent& other = agent("Other", {6, 0, 0});
    captain.isCaptain = true;
    captain.squadMembers = {Ref<SquadAgent>(&m1), Ref<SquadAgent>(&m2)};
    captain.ManualAlert();
    EXPECT_TRUE(captain.alerted);
    EXPECT_FALSE(m1.alerted);
    runFor(0.4f);
    EXPECT_TRUE(m1.alerted);
    EXPECT_FALSE(m2.alerted);
    runFor(0.3f);
    EXPECT_TRUE(m2.alerted);
    EXPECT_FALSE(other.alerted);
}

TEST_F(Squad, CoversAreReadPerLevel) {
    game::SquadController& s = squad();
    SceneObject& c = make("Cover");
    c.setActive(true);
    s.levelCovers = {{3, {Ref<Transform>(&c.transform())}}};
    EXPECT_FALSE(s.InitCovers(0));
    EXPECT_TRUE(s.InitCovers(3));
    EXPECT_EQ(s.coverPoints.size(), 1u);
}

TEST_F(Squad, AnAlertedAgentPrefersACoveredPointToAnOpenOneAndSharesNone) {
    game::SquadController& s = squad();
    player({0, 0.9f, 0});
    // Two points at the same distance from the agents; a wall hides only the first from the player.
    SceneObject& covered = make("Covered", {-6, 0, 14});
    SceneObject& open = make("Open", {6, 0, 14});
    covered.setActive(true);
    open.setActive(true);
    wall({-6, 1, 12.5f}, {3, 2, 0.5f});
    s.coverPoints = {Ref<Transform>(&open.transform()), Ref<Transform>(&covered.transform())};
    s.InitCovers(0);
    SquadAgent& a = agent("A", {0, 0, 20});
    SquadAgent& b = agent("B", {0, 0, 20.1f});
    step();
    a.ManualAlert();
    EXPECT_EQ(a.coverPoint(), &covered.transform());
    b.ManualAlert();
    EXPECT_EQ(b.coverPoint(), &open.transform());
}

struct Target : Component, game::IHealth {
    float health = 100;
    int hits = 0;
    float Health() const override { return health; }
    void Health(float v) override { health = v; }
    float MaxHealth() const override { return 100; }
    void MaxHealth(float) override {}
    bool IsAlive() const override { return health > 0; }
    void TakeDamage(float d) override {
        health -= d;
        ++hits;
    }
    static void describe(Describe<Target>&) {}
};

struct Bullets : Squad {
    void pool(const std::string& friendlyTag = "") {
        SceneObject& t = make("Bullet");
        auto& b = t.addComponent<game::BulletScript>();
        b.speed = 100;
        b.friendlyTag = friendlyTag;
        b.maxLifeTime = 1;
        world->system<ObjectPools>().createPool(t, 4, "Bullet_MachineGun2");
    }
};
FIELDOPS_COMPONENT(Target);

TEST_F(Bullets, ABulletCarriesItsDamageFromItsFirstStepAndHitsOnce) {
    pool();
    SceneObject& t = make("Target", {0, 0, 1});
    box(t, {2, 2, 0.2f});
    auto& target = t.addComponent<Target>();
    t.setActive(true);
    step();
    // The shooter's own body (the bullet starts inside it) is passed through.
    SceneObject& shooter = make("Shooter");
    box(shooter, {1, 1, 1});
    shooter.setActive(true);
    step();
    auto* b = game::BulletScript::Fire(world->system<ObjectPools>(), "Bullet_MachineGun2", {0, 0, 0},
                                       Quaternion::identity(), 7, &shooter);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(target.hits, 1); // 100 units a second reach 1 unit within the first step
    EXPECT_FLOAT_EQ(target.health, 93);
    step(20);
    EXPECT_EQ(target.hits, 1);
    EXPECT_EQ(world->system<ObjectPools>().takenCount("Bullet_MachineGun2"), 0);
}

TEST_F(Bullets, AFriendIsNotHurtAndAMissedBulletReturnsAfterItsLifetime) {
    pool("Enemy");
    SceneObject& t = make("Friend", {0, 0, 1});
    t.setTag("Enemy");
    box(t, {2, 2, 0.2f});
    auto& target = t.addComponent<Target>();
    t.setActive(true);
    step();
    game::BulletScript::Fire(world->system<ObjectPools>(), "Bullet_MachineGun2", {}, Quaternion::identity(),
                             7, nullptr);
    EXPECT_EQ(target.hits, 0);
    game::BulletScript::Fire(world->system<ObjectPools>(), "Bullet_MachineGun2", {},
                             Quaternion::euler(0, 180, 0), 7, nullptr);
    EXPECT_EQ(world->system<ObjectPools>().takenCount("Bullet_MachineGun2"), 1);
    runFor(1.1f);
    EXPECT_EQ(world->system<ObjectPools>().takenCount("Bullet_MachineGun2"), 0);
}

// A fair fight: an agent shoots only at a player it has seen for its reaction time, and never at
// one hidden behind cover, however long it waits.
struct FairFight : Bullets {
    Target* target = nullptr;
    SquadAgent& face(bool hidden) {
        pool();
        SceneObject& p = make("Player");
        p.setTag("Player");
        box(p, {0.6f, 3.6f, 0.6f}); // the aim point (0.9 up) sits inside the box
        target = &p.addComponent<Target>();
        p.setActive(true);
        if (hidden) wall({0, 1, 3}, {4, 4, 0.5f});
        SceneObject& a = make("Agent", {0, 0, 20});
        a.transform().setRotation(Quaternion::euler(0, 180, 0));
        auto& agent = a.addComponent<SquadAgent>();
        agent.accuracy = 0;
        agent.reactionTime = 1;
        agent.bulletDamage = 5;
        a.setActive(true);
        return agent;
    }
};

TEST_F(FairFight, APlayerInTheOpenIsShotOnlyAfterTheReactionTime) {
    SquadAgent& agent = face(false);
    runFor(0.8f);
    EXPECT_TRUE(agent.alerted);
    EXPECT_EQ(agent.shotsFired, 0);
    runFor(1.0f);
    EXPECT_GT(target->hits, 0);
    EXPECT_FLOAT_EQ(target->health, 100 - 5.0f * float(target->hits));
}

TEST_F(FairFight, APlayerBehindCoverIsNeverShot) {
    SquadAgent& agent = face(true);
    agent.ManualAlert();
    runFor(6);
    EXPECT_TRUE(agent.alerted);
    EXPECT_EQ(agent.shotsFired, 0);
    EXPECT_EQ(target->hits, 0);
}

TEST_F(FairFight, EachShotFlashesAtTheAgentsGunAndTheFlashesGoWithIt) {
    SceneObject& preset = make("Agent Flash");
    auto& effect = preset.addComponent<engine::PooledEffect>();
    effect.lifetime = 5; // with its smoke it outlives the test, unless its gun takes it away
    auto& smoke = make("Smoke", {}, &preset).addComponent<engine::ParticleSystem>();
    smoke.looping = false;
    smoke.burstCount = 1;
    smoke.startLifetime = 5;
    smoke.object().setActive(true);
    SquadAgent& agent = face(false);
    agent.muzzleEffect = preset.ref();
    agent.muzzlePoint = "Gun/Muzzle";
    SceneObject& gun = make("Gun", {0.3f, 1.3f, 0.4f}, &agent.object());
    SceneObject& muzzle = make("Muzzle", {0, 0, 0.5f}, &gun);
    gun.setActive(true);
    muzzle.setActive(true);
    auto& pools = world->system<ObjectPools>();
    runFor(2.5f);
    ASSERT_GT(agent.shotsFired, 0);
    EXPECT_EQ(pools.takenCount("Agent Flash"), std::min(agent.shotsFired, effect.poolCap));
    // Placed at the model's gun, not at the bullets' origin.
    int flashes = 0;
    world->visitActive([&](SceneObject& o) {
        if (o.name() == "Agent Flash") {
            ++flashes;
            EXPECT_NEAR(Vector3::distance(o.transform().position(), muzzle.transform().position()), 0, 1e-3f);
        }
        return true;
    });
    EXPECT_GT(flashes, 0);
    agent.object().setActive(false);
    step();
    EXPECT_EQ(pools.takenCount("Agent Flash"), 0);
}

} // namespace squadtest
