/*
 * Exercises sight, shooting, patrolling and spawning of the AI enemies, each in a small world
 * built in code. Sight comes first: a scan fills visibleTargets, and the behaviour component on
 * the same object picks its target from what was seen and fires at intervals. Patrol logic is
 * driven by hand without an AI around it, while the spawner is run on game time and its copies are
 * counted. Layers matter throughout: targets sit on layer 8 and walls on layer 0, matching the
 * masks given to the field of view.
 */
#include "EnemiesFixture.h"
#include "engine/physics/Physics.h"
#include "game/enemies/AIBehaviour.h"
#include "game/enemies/AIFieldOfView.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/AISpawnManager.h"
#include "game/player/common/IHealth.h"

namespace enemiestest {

using namespace engine;
using game::AIFieldOfView;
using game::AIHealth;

struct FieldOfView : EnemiesFixture {
    AIFieldOfView* fov = nullptr;
    // The watcher stands at the origin at height 1, facing +z. An angle of 90 reaches 45 degrees
    // to either side, and the mask values are bits: 1 << 8 selects layer 8, 1 selects layer 0.
    void SetUp() override {
        EnemiesFixture::SetUp();
        SceneObject& o = make("Watcher", {0, 1, 0});
        fov = &o.addComponent<AIFieldOfView>();
        fov->viewRadius = 20;
        fov->viewAngle = 90;
        fov->targetMask = 1 << 8;
        fov->obstacleMask = 1;
        o.setActive(true);
    }
    // Health is set before activation, so a target can enter the world already dead with a health
    // of 0.
    AIHealth& target(Vector3 at, float health = 100) {
        SceneObject& o = make("Target", at);
        o.setLayer(8);
        box(o, {0.5f, 1.8f, 0.5f});
        o.addComponent<AIHealth>().health = health;
        o.setActive(true);
        return *o.getComponent<AIHealth>();
    }
};

TEST_F(FieldOfView, SeesLiveTargetsInTheConeNotBehindObstacles) {
    struct Case {
        Vector3 at;
        float health;
        bool wall, seen;
    } cases[] = {
        {{0, 1, 10}, 100, false, true},  {{0, 1, 10}, 0, false, false},    {{0, 1, 10}, 100, true, false},
        {{10, 1, 2}, 100, false, false}, {{0, 1, -10}, 100, false, false}, {{0, 1, 25}, 100, false, false},
    };
    // The unseen cases each fail for one reason: no health, a wall at z = 5, 79 degrees off the
    // axis at (10, 2), directly behind, and 25 away against a radius of 20.
    for (const Case& c : cases) {
        AIHealth& t = target(c.at, c.health);
        SceneObject* w = c.wall ? &wall({0, 1, 5}, {4, 4, 0.5f}) : nullptr;
        step();
        fov->FindVisibleTargets();
        EXPECT_EQ(fov->visibleTargets.size(), c.seen ? 1u : 0u) << c.at.x << "," << c.at.z;
        world->destroy(t.object());
        if (w) world->destroy(*w);
        // Target and wall must be gone before the next case, or the count of visible targets would
        // mix two cases.
        step();
    }
}

TEST_F(FieldOfView, AColliderWithoutHealthDoesNotBlindItAndDirectionsFollowTheYaw) {
    // The bare box is within the radius and the cone, on the target layer, but has no health to
    // ask. The scan has to skip it and go on to the target behind it, not stop there.
    SceneObject& bare = make("Bare", {0, 1, 8}); // created first: the scan meets it first
    bare.setLayer(8);
    box(bare, {0.5f, 0.5f, 0.5f});
    bare.setActive(true);
    target({0, 1, 10});
    step();
    fov->FindVisibleTargets();
    EXPECT_EQ(fov->visibleTargets.size(), 1u);
    // After a yaw of 90 the watcher faces +x. An angle of 0 then means +x when taken relative to
    // the watcher and still +z when taken as global, which the flag decides.
    fov->transform().setRotation(Quaternion::euler(0, 90, 0));
    Vector3 d = fov->DirFromAngle(0, false);
    EXPECT_NEAR(d.x, 1, 1e-5f);
    EXPECT_NEAR(fov->DirFromAngle(0, true).z, 1, 1e-5f);
    EXPECT_FALSE(fov->ViewCast(0).hit);
    // A ray that meets nothing reports the full view radius as its distance.
    EXPECT_FLOAT_EQ(fov->ViewCast(0).dst, 20);
}

// The scan asks the health holders' colliders directly; what it lists must be what a sphere query
// over the view radius, kept to colliders with a live health, would list, in the same order.
TEST_F(FieldOfView, ListsWhatASphereQueryWouldFindInItsOrder) {
    // Its health is the first one made, its collider the last.
    SceneObject& late = make("Late", {1, 1, 6});
    late.setLayer(8);
    late.addComponent<AIHealth>();
    late.setActive(true);
    target({-1, 1, 9});
    // Its middle is past the view radius, its end inside it.
    SceneObject& longOne = make("Long", {0, 1, 21.5f});
    longOne.setLayer(8);
    // The box is 4 long around z = 21.5, so its near end is at 19.5, just within the radius of 20.
    // Testing the centre alone would miss it.
    box(longOne, {0.5f, 1, 4});
    longOne.addComponent<AIHealth>();
    longOne.setActive(true);
    // A body part: on the target layer, no health of its own.
    SceneObject& part = make("Part", {0, 1, 4});
    part.setLayer(8);
    // The part's parent has a live health, but the lookup is on the collider's own object, so the
    // part must not be listed.
    box(part, {0.3f, 0.3f, 0.3f});
    part.transform().setParent(&late.transform());
    part.setActive(true);
    target({0, 1, 30}); // out of reach
    // Adding this collider last separates the two creation orders: by health Late comes first, by
    // collider it comes last.
    box(late, {0.5f, 1.8f, 0.5f});
    step();
    fov->FindVisibleTargets();

    // The reference answer is built the plain way, from a sphere query filtered by a live health
    // on the collider's object. Cone and obstacles need no filter here, since the three survivors
    // are ahead and unobstructed.
    std::vector<Transform*> expected;
    for (Collider* c : Physics::overlapSphere(fov->transform().position(), fov->viewRadius, 1u << 8))
        if (auto* h = c->object().getComponent<game::IHealth>(); h && h->IsAlive())
            expected.push_back(&c->transform());
    ASSERT_EQ(expected.size(), 3u);
    // Makes sure the setup really tells the orders apart; if Late were not last, the comparison
    // below would prove less.
    EXPECT_EQ(expected[2], &late.transform());
    ASSERT_EQ(fov->visibleTargets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(fov->visibleTargets[i].get(), expected[i]) << i;
}

struct Behaviour : EnemiesFixture {
    game::AIBehaviour* ai = nullptr;
    game::AIAttack* attackRec() { return &ai->attack; }
    AIHealth* victim = nullptr;
    // Everything is wired before the AI is activated. The victim has 1000 health so that it
    // outlasts the shooting, as a dead target would drop out of sight.
    void build(float shootDelay, Vector3 targetAt) {
        SceneObject& t = make("Victim", targetAt);
        t.setLayer(8);
        box(t, {0.6f, 2, 0.6f});
        victim = &t.addComponent<AIHealth>();
        victim->health = 1000;
        t.setActive(true);
        data.write("assets/ai/Ammo.json", R"({"type": "RayBullet", "fields": {"damage": 5}})");
        SceneObject& o = make("AI", {0, 1, 0});
        o.addComponent<AIHealth>();
        auto& f = o.addComponent<AIFieldOfView>();
        f.targetMask = 1 << 8;
        f.obstacleMask = 1;
        ai = &o.addComponent<game::AIBehaviour>();
        ai->shootDistance = 10;
        ai->attack.shoot.delay = shootDelay;
        ai->attack.shoot.attackRange = 50;
        SceneObject& point = make("AttackPoint", {}, &o);
        point.setActive(true);
        ai->attack.attackPoint = Ref<Transform>(&point.transform());
        o.setActive(true);
    }
};

TEST_F(Behaviour, ATargetAtTheShootingDistanceIsShotAtAndADelayOfOneSecondFiresThreeTimesIn3_5s) {
    build(1, {0, 1, 10});
    step();
    // Scanning by hand gives the AI its target at the start, so the time that follows is spent on
    // shooting. The victim is exactly 10 away with a shootDistance of 10, so the limit is
    // inclusive.
    ai->object().getComponent<AIFieldOfView>()->FindVisibleTargets();
    runFor(3.5f);
    EXPECT_EQ(ai->Target(), &victim->transform());
    // No ammunition asset: each shot deals 0, so count the hits through the health's log line.
    int shots = 0;
    for (const auto& r : log.records())
        shots += r.text == "Player is Damaged";
    // With a delay of 1 s, three shots fit into 3.5 s when the first one waits as well; an
    // immediate first shot would make four.
    EXPECT_EQ(shots, 3);
}

TEST_F(Behaviour, ASequentialPatrolVisitsItsPointsInOrderAndWraps) {
    game::PatrolSystem p;
    p.patrolType = game::PatrolType::Sequential;
    std::vector<SceneObject*> pts;
    for (int i = 0; i < 3; ++i) {
        SceneObject& o = make("P" + std::to_string(i), {float(i) * 10, 0, 0});
        o.setActive(true);
        p.points.push_back(Ref<Transform>(&o.transform()));
    }
    SceneObject& walker = make("Walker");
    walker.setActive(true);
    p.Init(&walker.transform(), nullptr);
    std::vector<int> visited{p.point};
    for (int i = 0; i < 3; ++i) {
        // Standing exactly on the current point counts as arrival, so one PatrolHandler call moves
        // the index on. From 2 it goes back to 0.
        walker.transform().setPosition(p.points[size_t(p.point)]->position());
        p.PatrolHandler();
        visited.push_back(p.point);
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 0}));
}

struct Spawner : EnemiesFixture {
    game::AISpawnManager* spawner = nullptr;
    SceneObject* original = nullptr;
    void build(float startTime, float interval) {
        original = &make("Grunt");
        original->addComponent<game::AIBehaviour>();
        original->setActive(true);
        // Moving the original among the templates keeps it out of findAll, so copies() counts
        // spawned enemies alone.
        world->reparentToTemplates(*original);
        SceneObject& o = make("Spawner", {10, 2, -4});
        spawner = &o.addComponent<game::AISpawnManager>();
        spawner->_AI = Ref<Transform>(&original->transform());
        spawner->startTime = startTime;
        spawner->interval = interval;
        for (int i = 0; i < 2; ++i) {
            SceneObject& p = make("Patrol" + std::to_string(i));
            p.setActive(true);
            spawner->patrolPoint.push_back(Ref<Transform>(&p.transform()));
        }
        o.setActive(true);
    }
    std::vector<game::AIBehaviour*> copies() { return world->findAll<game::AIBehaviour>(); }
};

TEST_F(Spawner, OffByDefaultAndTheFirstCopyComesOneIntervalAfterStart) {
    // A negative startTime leaves the spawner off, which is why five seconds bring no copy.
    build(-1, 1);
    runFor(5);
    EXPECT_TRUE(copies().empty());
    world->destroy(spawner->object());
    step();
    build(0, 5);
    // With an interval of 5 there is nothing at 4.9 s and one copy at 5.1 s; five more seconds
    // bring the second.
    runFor(4.9f);
    EXPECT_TRUE(copies().empty());
    runFor(0.2f);
    ASSERT_EQ(copies().size(), 1u);
    runFor(5);
    ASSERT_EQ(copies().size(), 2u);
    for (auto* c : copies())
        EXPECT_EQ(c->patrolSystem.points, spawner->patrolPoint);
    // The routine is already waiting for its third copy, due at about 15 s. That one still
    // appears, and the flag stops it before a fourth.
    spawner->isSpawn = false;
    runFor(11);
    EXPECT_EQ(copies().size(), 3u); // the routine stops at its next test
}

TEST_F(Spawner, PointsStayInsideTheAreaAtTheSpawnersHeight) {
    build(-1, 1);
    // The sizes are full extents around the spawner at (10, 2, -4): a weight of 4 allows 2 either
    // way in x and a lenght of 2 allows 1 either way in z. The radius is measured from the centre.
    spawner->weight = 4;
    spawner->lenght = 2;
    spawner->radius = 3;
    for (auto shape : {game::SpawnShape::Rectangle, game::SpawnShape::Circle})
        for (int i = 0; i < 200; ++i) {
            spawner->shape = shape;
            const Vector3 p = spawner->SpawnPoint();
            EXPECT_FLOAT_EQ(p.y, 2);
            if (shape == game::SpawnShape::Rectangle) {
                EXPECT_LE(std::abs(p.x - 10), 2);
                EXPECT_LE(std::abs(p.z + 4), 1);
            } else {
                // The small excess over 3 allows for float rounding at the rim.
                EXPECT_LE(Vector3::distance(p, {10, 2, -4}), 3.0001f);
            }
        }
}

} // namespace enemiestest
