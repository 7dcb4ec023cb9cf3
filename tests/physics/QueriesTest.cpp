/*
 * Checks what PhysicsSpace answers when asked about geometry: rays, line segments, swept spheres
 * and capsules, and sphere or box overlaps. Several tests build the same small world through
 * Fixture and compare the returned ids, distances and normals with values worked out from its
 * layout, so moving a shape there changes expected numbers in many places. The others build a
 * space of their own for compound bodies, refused descriptions, reused ids, capsules and surfaces
 * probed near the point of contact. Queries mostly run straight after creation, without a
 * simulation step. Invalid input is expected to yield "nothing found" or an invalid id.
 */
#include "engine/core/Log.h"
#include "engine/physics/PhysicsSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine;

namespace {

// Ground (top at y = 0), a wall at x 4.5..5.5 on layer 8, a trigger cube at z -6..-4, a cube on
// "Ignore Raycast" at z 4..6, a kinematic sphere body at x = -5, and a one-sided quad facing up at
// y = 2 over z 8..12.
struct Fixture {
    // Owns the colliders and bodies; the ids below are handles that mean something in this space
    // alone.
    PhysicsSpace space;
    ColliderId ground, wall, trigger, ignored, sphere, quad;
    BodyId sphereBody;

    // Creation order is part of the contract: OverlapsInIdOrder expects wall, trigger, sphere in
    // rising index order, which follows from making them in this sequence in a fresh space.
    Fixture() {
        ground = box({0, -0.5f, 0}, {40, 1, 40}, 0, "Concrete");
        // Centre y 1 with height 4 spans y -1..3, so the wall is sunk into the ground and leaves
        // no gap for a low ray or sweep. In z it covers -5..5.
        wall = box({5, 1, 0}, {1, 4, 10}, 8, "Metal");
        trigger = box({0, 1, -5}, {2, 2, 2}, 0, "", true);
        ignored = box({0, 1, 5}, {2, 2, 2}, kIgnoreRaycastLayer, "Corpse");
        BodyDesc bd;
        bd.pose.position = {-5, 1, 0};
        bd.isKinematic = true;
        sphereBody = space.createBody(bd);
        ColliderDesc sd;
        sd.shape = ShapeDesc::sphere(0.5f);
        // The collider's own pose stays at its default, so the sphere is centred on the body at x
        // = -5 and its near surface, seen from the origin, is at x = -4.5.
        sd.body = sphereBody;
        sd.layer = 9;
        sd.material.name = "Flesh";
        sphere = space.createCollider(sd);
        auto mesh = std::make_shared<TriangleMesh>();
        // No pose is set on this collider, so the vertices are already world positions.
        mesh->vertices = {{-2, 2, 8}, {2, 2, 8}, {2, 2, 12}, {-2, 2, 12}};
        // For the first triangle the edges 0 to 2 and 0 to 1 are (4,0,4) and (4,0,0); their cross
        // product is (0,16,0), pointing up. Swapping two indices would turn the face down and
        // break the "mesh from its front" case.
        mesh->indices = {0, 2, 1, 0, 3, 2}; // wound so that the face looks up
        ColliderDesc md;
        md.shape = ShapeDesc::triangles(mesh);
        md.material.name = "Wood";
        quad = space.createCollider(md);
    }
    // Makes a collider without a body. Size is the full edge length, unlike the half extents
    // overlapBox takes: the ground's height 1 around y = -0.5 puts its top at 0.
    ColliderId box(Vector3 at, Vector3 size, int layer, const char* material, bool isTrigger = false) {
        ColliderDesc d;
        d.shape = ShapeDesc::box(size);
        d.pose.position = at;
        d.layer = layer;
        d.isTrigger = isTrigger;
        d.material.name = material;
        return space.createCollider(d);
    }
};

// Odd inputs for the queries: an infinite length is a legal ray, while NaN anywhere must give a
// miss or a refusal rather than a wrong hit.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(PhysicsQueries, RaysAgainstTheFixture) {
    Fixture f;
    // A collider that failed to be created would make the "no hit" cases pass for the wrong
    // reason, so creation is settled first.
    ASSERT_TRUE(f.ground.valid() && f.wall.valid() && f.trigger.valid() && f.ignored.valid() &&
                f.sphere.valid() && f.quad.valid());
    struct Case {
        const char* name;
        Vector3 origin, dir;
        float distance;
        uint32_t mask;
        QueryTriggerInteraction triggers;
        // A pointer to member lets the table name a collider without a Fixture object; the loop
        // resolves it with f.*c.expected.
        ColliderId Fixture::*expected; // nullptr: no hit
        float expectedDistance;
        Vector3 expectedNormal;
    };
    using Q = QueryTriggerInteraction;
    // Distances follow from the layout. From x = 0 the wall's face is 4.5 away, so a length of 4.4
    // misses by 0.1. The direction (0,-7,0) must still report 5, not 5/7, because distance is in
    // world units whatever the direction's length. Rays starting inside a solid, or reaching the
    // quad from below, pass through it, and those cases are aimed so that nothing else lies
    // beyond.
    const Case cases[] = {
        {"down onto the ground",
         {0, 5, 0},
         {0, -1, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::ground,
         5,
         {0, 1, 0}},
        {"unnormalised direction",
         {0, 5, 0},
         {0, -7, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::ground,
         5,
         {0, 1, 0}},
        {"into the wall",
         {0, 1, 0},
         {1, 0, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::wall,
         4.5f,
         {-1, 0, 0}},
        {"infinite length",
         {0, 1, 0},
         {1, 0, 0},
         kInf,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::wall,
         4.5f,
         {-1, 0, 0}},
        {"too short", {0, 1, 0}, {1, 0, 0}, 4.4f, kDefaultRaycastLayers, Q::UseGlobal, nullptr, 0, {}},
        {"mask without the wall layer", {0, 1, 0}, {1, 0, 0}, 100, ~(1u << 8), Q::UseGlobal, nullptr, 0, {}},
        {"trigger hit by default",
         {0, 1, 0},
         {0, 0, -1},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::trigger,
         4,
         {0, 0, 1}},
        {"trigger ignored on request",
         {0, 1, 0},
         {0, 0, -1},
         100,
         kDefaultRaycastLayers,
         Q::Ignore,
         nullptr,
         0,
         {}},
        {"Ignore Raycast left out by default",
         {0, 1, 0},
         {0, 0, 1},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         nullptr,
         0,
         {}},
        {"Ignore Raycast hit with every layer",
         {0, 1, 0},
         {0, 0, 1},
         100,
         kAllLayers,
         Q::UseGlobal,
         &Fixture::ignored,
         4,
         {0, 0, -1}},
        {"kinematic sphere body",
         {0, 1, 0},
         {-1, 0, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::sphere,
         4.5f,
         {1, 0, 0}},
        {"from inside the wall",
         {5, 1, 0},
         {1, 0, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         nullptr,
         0,
         {}},
        {"from inside the sphere",
         {-5, 1, 0},
         {0, 1, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         nullptr,
         0,
         {}},
        {"mesh from its front",
         {0, 5, 10},
         {0, -1, 0},
         100,
         kDefaultRaycastLayers,
         Q::UseGlobal,
         &Fixture::quad,
         3,
         {0, 1, 0}},
        {"mesh from behind", {0, 1, 10}, {0, 1, 0}, 100, kDefaultRaycastLayers, Q::UseGlobal, nullptr, 0, {}},
        {"zero direction", {0, 5, 0}, {0, 0, 0}, 100, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
        {"NaN origin", {kNaN, 5, 0}, {0, -1, 0}, 100, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
        {"NaN direction", {0, 5, 0}, {0, kNaN, 0}, 100, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
        {"negative length", {0, 5, 0}, {0, -1, 0}, -1, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
        {"NaN length", {0, 5, 0}, {0, -1, 0}, kNaN, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
        {"outside the world", {0, 500, 0}, {0, 1, 0}, kInf, kAllLayers, Q::UseGlobal, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryHit hit;
        bool found = f.space.raycast(c.origin, c.dir, c.distance, hit, c.mask, c.triggers);
        // ASSERT leaves the whole test at the first mismatch, so later cases do not run; the trace
        // names the one that failed.
        ASSERT_EQ(found, c.expected != nullptr);
        // After a miss the contents of hit are not examined, so nothing is promised about them.
        if (!found) continue;
        EXPECT_EQ(hit.collider, f.*c.expected);
        EXPECT_NEAR(hit.distance, c.expectedDistance, 1e-3f);
        EXPECT_NEAR(hit.normal.x, c.expectedNormal.x, 1e-3f);
        EXPECT_NEAR(hit.normal.y, c.expectedNormal.y, 1e-3f);
        EXPECT_NEAR(hit.normal.z, c.expectedNormal.z, 1e-3f);
        // Rebuilds the hit point from the normalised direction, which ties point and distance
        // together: for (0,-7,0) from y = 5 it gives (0,0,0), whereas the raw direction would land
        // at y = -30.
        Vector3 along = c.origin + c.dir.normalized() * c.expectedDistance;
        EXPECT_NEAR(Vector3::distance(hit.point, along), 0, 1e-3f);
    }
}

TEST(PhysicsQueries, HitCarriesBodyAndMaterial) {
    Fixture f;
    QueryHit hit;
    ASSERT_TRUE(f.space.raycast({0, 1, 0}, {-1, 0, 0}, 100, hit));
    EXPECT_EQ(hit.body, f.sphereBody);
    EXPECT_EQ(f.space.material(hit.collider).name, "Flesh");
    // Reuses the hit that still holds the sphere's body, so the next check also shows that a
    // collider without a body overwrites it with an invalid id.
    ASSERT_TRUE(f.space.raycast({0, 5, 0}, {0, -1, 0}, 100, hit));
    EXPECT_FALSE(hit.body.valid());
    EXPECT_EQ(f.space.material(hit.collider).name, "Concrete");
}

// The call without a trigger argument follows the space-wide switch; an explicit Collide overrides
// it for that one query.
TEST(PhysicsQueries, GlobalTriggerSwitch) {
    Fixture f;
    QueryHit hit;
    f.space.setQueriesHitTriggers(false);
    EXPECT_FALSE(f.space.raycast({0, 1, 0}, {0, 0, -1}, 100, hit));
    EXPECT_TRUE(f.space.raycast({0, 1, 0}, {0, 0, -1}, 100, hit, kDefaultRaycastLayers,
                                QueryTriggerInteraction::Collide));
}

TEST(PhysicsQueries, RaycastAllIsSortedWithOneHitPerCollider) {
    Fixture f;
    std::vector<QueryHit> hits;
    // Through the sphere body and the wall; the ground's top face is parallel to the ray.
    int n = f.space.raycastAll({-10, 1, 0}, {1, 0, 0}, 100, hits);
    // The sphere's near side is at x = -5.5 and the wall's at 4.5, so from x = -10 the distances
    // are 4.5 and 14.5. The ray leaves through the far sides too, but those add no hits.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[0].collider, f.sphere);
    EXPECT_NEAR(hits[0].distance, 4.5f, 1e-3f);
    EXPECT_EQ(hits[1].collider, f.wall);
    EXPECT_NEAR(hits[1].distance, 14.5f, 1e-3f);
    // Down through the quad (its front) and onto the ground: one hit each.
    n = f.space.raycastAll({0, 5, 10}, {0, -1, 0}, 100, hits);
    // The ray comes down at x = 0, z = 10, exactly on the diagonal shared by the quad's two
    // triangles, so a count per triangle could give 3. The vector was not cleared by the test: the
    // second call replaces the earlier results.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[0].collider, f.quad);
    EXPECT_EQ(hits[1].collider, f.ground);
}

// The segment's length is the limit: to x = 10 it crosses the wall at 4.5, to x = 3 it stops
// short, and a segment with equal ends has no direction and finds nothing.
TEST(PhysicsQueries, LinecastStopsAtItsEnd) {
    Fixture f;
    QueryHit hit;
    ASSERT_TRUE(f.space.linecast({0, 1, 0}, {10, 1, 0}, hit));
    EXPECT_EQ(hit.collider, f.wall);
    EXPECT_FALSE(f.space.linecast({0, 1, 0}, {3, 1, 0}, hit));
    EXPECT_FALSE(f.space.linecast({0, 1, 0}, {0, 1, 0}, hit));
}

TEST(PhysicsQueries, SphereAndCapsuleCasts) {
    Fixture f;
    QueryHit hit;
    ASSERT_TRUE(f.space.sphereCast({0, 1, 0}, 0.5f, {1, 0, 0}, 100, hit));
    EXPECT_EQ(hit.collider, f.wall);
    // Distance is how far the centre travels, not the gap to the hit point: the face is at 4.5 and
    // the radius 0.5, so the centre stops at 4.0 while the point lies on the wall at x = 4.5.
    EXPECT_NEAR(hit.distance, 4.0f, 2e-3f);
    EXPECT_NEAR(hit.point.x, 4.5f, 2e-3f);
    EXPECT_NEAR(hit.normal.x, -1, 1e-3f);

    ASSERT_TRUE(f.space.sphereCast({0, 5, 0}, 0.5f, {0, -1, 0}, 100, hit));
    EXPECT_EQ(hit.collider, f.ground);
    EXPECT_NEAR(hit.distance, 4.5f, 2e-3f);

    // Overlapping the ground where it starts: the ground is not reported, the wall is.
    ASSERT_TRUE(f.space.sphereCast({0, 0.2f, 0}, 0.5f, {1, 0, 0}, 100, hit));
    // At y = 0.2 with radius 0.5 the sphere reaches down to -0.3, below the ground's top, yet the
    // sweep carries on to the wall.
    EXPECT_EQ(hit.collider, f.wall);

    // The two points are the centres of the end caps, so the lowest point is 0.75 - 0.5 = 0.25 and
    // the capsule clears the ground.
    ASSERT_TRUE(f.space.capsuleCast({0, 0.75f, 0}, {0, 1.75f, 0}, 0.5f, {1, 0, 0}, 100, hit));
    EXPECT_EQ(hit.collider, f.wall);
    EXPECT_NEAR(hit.distance, 4.0f, 2e-3f);
    // A capsule lying along x reaches the wall half its length sooner.
    ASSERT_TRUE(f.space.capsuleCast({-1, 1, 0}, {1, 1, 0}, 0.5f, {1, 0, 0}, 100, hit));
    // The leading cap is centred at x = 1 and reaches 1.5, leaving 3.0 to the face at 4.5.
    EXPECT_NEAR(hit.distance, 3.0f, 2e-3f);

    EXPECT_FALSE(f.space.sphereCast({0, 1, 0}, 0.5f, {1, 0, 0}, 100, hit, ~(1u << 8)));
    // Negative, zero and NaN radii and unusable directions are misses, though the same sweep with
    // good values hits the wall. Radius 0 is refused here but accepted by overlapSphere.
    EXPECT_FALSE(f.space.sphereCast({0, 1, 0}, -1, {1, 0, 0}, 100, hit));
    EXPECT_FALSE(f.space.sphereCast({0, 1, 0}, 0, {1, 0, 0}, 100, hit));
    EXPECT_FALSE(f.space.sphereCast({0, 1, 0}, kNaN, {1, 0, 0}, 100, hit));
    EXPECT_FALSE(f.space.sphereCast({0, 1, 0}, 0.5f, {0, 0, 0}, 100, hit));
    EXPECT_FALSE(f.space.capsuleCast({0, 1, 0}, {0, 2, 0}, 0.5f, {kNaN, 0, 0}, 100, hit));
}

TEST(PhysicsQueries, OverlapsInIdOrder) {
    Fixture f;
    std::vector<ColliderId> out;
    // The sphere's lowest point is y = 0.5, clear of the ground, so the wall is the one result.
    EXPECT_EQ(f.space.overlapSphere({4.5f, 1.5f, 0}, 1, out), 1);
    EXPECT_EQ(out[0], f.wall);
    EXPECT_EQ(f.space.overlapSphere({0, 1, -5}, 0.5f, out), 1);
    EXPECT_EQ(out[0], f.trigger);
    EXPECT_EQ(
        f.space.overlapSphere({0, 1, -5}, 0.5f, out, kDefaultRaycastLayers, QueryTriggerInteraction::Ignore),
        0);
    // With the default mask the Ignore Raycast cube stays hidden even from a sphere wholly inside
    // it; kAllLayers brings it back.
    EXPECT_EQ(f.space.overlapSphere({0, 1, 5}, 0.5f, out), 0);
    EXPECT_EQ(f.space.overlapSphere({0, 1, 5}, 0.5f, out, kAllLayers), 1);
    // Radius 0 finds what holds the point.
    EXPECT_EQ(f.space.overlapSphere({0, -0.5f, 0}, 0, out), 1);
    EXPECT_EQ(out[0], f.ground);

    // Wall, trigger and sphere body; not the ground (below) nor the Ignore Raycast cube.
    ASSERT_EQ(f.space.overlapBox({0, 1, 0}, {6, 0.6f, 6}, Quaternion::identity(), out), 3);
    // The half extents cover x and z from -6 to 6 and y from 0.4 to 1.6, which stays above the
    // ground and short of the quad at z = 8.
    EXPECT_EQ(out[0], f.wall);
    EXPECT_EQ(out[1], f.trigger);
    EXPECT_EQ(out[2], f.sphere);
    EXPECT_LT(out[0].index, out[1].index);
    // A thin box along x reaches the wall and the sphere; turned 45 degrees about y it reaches neither.
    float s = std::sin(kPi / 8), c = std::cos(kPi / 8);
    EXPECT_EQ(f.space.overlapBox({0, 1, 0}, {4.7f, 0.2f, 0.2f}, Quaternion::identity(), out), 2);
    // The quaternion holds the sine and cosine of half the angle, hence pi / 8 for 45 degrees. The
    // turned box reaches (4.7 + 0.2) * 0.707, about 3.46, along x and z, short of the wall and
    // sphere at 4.5 and the trigger at 4.
    EXPECT_EQ(f.space.overlapBox({0, 1, 0}, {4.7f, 0.2f, 0.2f}, Quaternion(0, s, 0, c), out), 0);
    EXPECT_EQ(f.space.overlapBox({0, 1, 0}, {4.2f, 0.2f, 0.2f}, Quaternion::identity(), out), 0);

    EXPECT_EQ(f.space.overlapSphere({kNaN, 0, 0}, 1, out), 0);
    // With a proper radius this sphere would touch the ground, so the 0 comes from the refused
    // input. The same goes for the two boxes below.
    EXPECT_EQ(f.space.overlapSphere({0, 0, 0}, -1, out), 0);
    EXPECT_EQ(f.space.overlapBox({0, 0, 0}, {-1, 1, 1}, Quaternion::identity(), out), 0);
    EXPECT_EQ(f.space.overlapBox({0, 0, 0}, {1, 1, 1}, Quaternion(0, 0, 0, 0), out), 0);
}

TEST(PhysicsQueries, CompoundBodyPartsAreFilteredOneByOne) {
    PhysicsSpace space;
    BodyDesc bd;
    bd.isKinematic = true;
    BodyId body = space.createBody(bd);
    ColliderDesc a;
    a.shape = ShapeDesc::box({1, 1, 1});
    a.body = body;
    // For a collider with a body this is an offset from the body, not a world position.
    a.pose.position = {0, 0, 0};
    a.layer = 10;
    // Copies the shape and the body as well, so both parts belong to one body and differ in offset
    // and layer.
    ColliderDesc b = a;
    b.pose.position = {0, 3, 0};
    b.layer = 11;
    ColliderId ca = space.createCollider(a);
    ColliderId cb = space.createCollider(b);
    QueryHit hit;
    // From the side at the height of each part.
    ASSERT_TRUE(space.raycast({-5, 0, 0}, {1, 0, 0}, 10, hit));
    EXPECT_EQ(hit.collider, ca);
    ASSERT_TRUE(space.raycast({-5, 3, 0}, {1, 0, 0}, 10, hit));
    EXPECT_EQ(hit.collider, cb);
    // From below through both: the lower part unless its layer is masked out.
    ASSERT_TRUE(space.raycast({0, -5, 0}, {0, 1, 0}, 20, hit));
    // The lower part's underside is at y = -0.5 and the upper one's at 2.5, so the nearer part
    // wins. Masking must work per part, since both share a body.
    EXPECT_EQ(hit.collider, ca);
    ASSERT_TRUE(space.raycast({0, -5, 0}, {0, 1, 0}, 20, hit, 1u << 11));
    EXPECT_EQ(hit.collider, cb);
    EXPECT_EQ(hit.body, body);
    std::vector<ColliderId> out;
    // The sphere spans y -0.5..3.5, and the parts' facing sides at 0.5 and 2.5 are each 1 from its
    // centre, so it reaches both and the mask alone decides the count.
    EXPECT_EQ(space.overlapSphere({0, 1.5f, 0}, 2, out, kAllLayers), 2);
    EXPECT_EQ(space.overlapSphere({0, 1.5f, 0}, 2, out, 1u << 11), 1);
    EXPECT_EQ(out[0], cb);
    ASSERT_TRUE(space.sphereCast({0, -5, 0}, 0.25f, {0, 1, 0}, 20, hit, 1u << 11));
    EXPECT_EQ(hit.collider, cb);
    // World pose is the body's pose combined with the part's offset of 3.
    EXPECT_NEAR(space.colliderWorldPose(cb).position.y, 3, 1e-5f);
}

TEST(PhysicsQueries, BadShapesAreRefusedWithAReason) {
    PhysicsSpace space;
    auto mesh = [](std::vector<Vector3> v, std::vector<uint32_t> i) {
        auto m = std::make_shared<TriangleMesh>();
        m->vertices = std::move(v);
        m->indices = std::move(i);
        return m;
    };
    struct Case {
        const char* name;
        ColliderDesc desc;
    };
    std::vector<Case> cases;
    // Starts from a default ColliderDesc and lets the edit spoil it, so a refusal can be laid to
    // that edit. This holds as long as the defaults themselves are accepted.
    auto add = [&](const char* name, auto edit) {
        ColliderDesc d;
        edit(d);
        cases.push_back({name, d});
    };
    add("zero box", [](ColliderDesc& d) { d.shape = ShapeDesc::box({0, 1, 1}); });
    add("negative box", [](ColliderDesc& d) { d.shape = ShapeDesc::box({1, -1, 1}); });
    add("NaN box", [&](ColliderDesc& d) { d.shape = ShapeDesc::box({kNaN, 1, 1}); });
    add("negative sphere", [](ColliderDesc& d) { d.shape = ShapeDesc::sphere(-1); });
    add("zero sphere", [](ColliderDesc& d) { d.shape = ShapeDesc::sphere(0); });
    add("infinite sphere", [&](ColliderDesc& d) { d.shape = ShapeDesc::sphere(kInf); });
    add("zero capsule", [](ColliderDesc& d) { d.shape = ShapeDesc::capsule(0, 2); });
    add("negative capsule height", [](ColliderDesc& d) { d.shape = ShapeDesc::capsule(0.5f, -1); });
    // The third argument picks the axis; 0 is x, as the sideways capsule further down shows, and 3
    // is out of range.
    add("capsule axis 3", [](ColliderDesc& d) { d.shape = ShapeDesc::capsule(0.5f, 2, 3); });
    add("zero scale", [](ColliderDesc& d) { d.scale = {1, 0, 1}; });
    add("NaN position", [&](ColliderDesc& d) { d.pose.position = {kNaN, 0, 0}; });
    add("zero rotation", [](ColliderDesc& d) { d.pose.rotation = Quaternion(0, 0, 0, 0); });
    // Masks are 32 bits wide, one per layer, so 31 is the last usable layer.
    add("layer 32", [](ColliderDesc& d) { d.layer = 32; });
    // This space has made no bodies, so no such id can exist in it.
    add("missing body", [](ColliderDesc& d) { d.body = BodyId{7, 3}; });
    add("no mesh", [](ColliderDesc& d) { d.shape = ShapeDesc::triangles(nullptr); });
    add("index past the vertices", [&](ColliderDesc& d) {
        d.shape = ShapeDesc::triangles(mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 5}));
    });
    add("flat triangles only", [&](ColliderDesc& d) {
        // The three points lie on one line, so the triangle has no area and the mesh has no usable
        // face.
        d.shape = ShapeDesc::triangles(mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}));
    });
    add("index count not a multiple of 3", [&](ColliderDesc& d) {
        d.shape = ShapeDesc::triangles(mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1}));
    });
    add("NaN vertex", [&](ColliderDesc& d) {
        d.shape = ShapeDesc::triangles(mesh({{0, kNaN, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the counts start at zero.
        LogCapture log;
        std::string error;
        ColliderId id = space.createCollider(c.desc, &error);
        EXPECT_FALSE(id.valid());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(log.count(LogLevel::Error), 0); // the caller reports it
        // Without an error string the space logs the refusal itself. The total going from 0 to
        // exactly 1 shows that a failure is either returned or logged, not both.
        EXPECT_FALSE(space.createCollider(c.desc).valid());
        EXPECT_EQ(log.count(LogLevel::Error), 1);
    }
    QueryHit hit;
    // A refused collider left behind at the origin would be struck by this ray.
    EXPECT_FALSE(space.raycast({0, 5, 0}, {0, -1, 0}, 100, hit, kAllLayers));

    // A refused change leaves the collider as it was.
    ColliderDesc good;
    good.shape = ShapeDesc::sphere(1);
    ColliderId id = space.createCollider(good);
    ASSERT_TRUE(id.valid());
    EXPECT_FALSE(space.setShape(id, ShapeDesc::sphere(-2), {}, {1, 1, 1}));
    ASSERT_TRUE(space.raycast({0, 5, 0}, {0, -1, 0}, 100, hit, kAllLayers));
    // Radius 1 seen from y = 5 gives 4, so the refused radius of -2 did not replace it. After the
    // accepted radius 2 the distance is 3.
    EXPECT_NEAR(hit.distance, 4, 1e-3f);
    space.setColliderPose(id, {{kNaN, 0, 0}, {}});
    ASSERT_TRUE(space.raycast({0, 5, 0}, {0, -1, 0}, 100, hit, kAllLayers));
    EXPECT_TRUE(space.setShape(id, ShapeDesc::sphere(2), {}, {1, 1, 1}));
    ASSERT_TRUE(space.raycast({0, 5, 0}, {0, -1, 0}, 100, hit, kAllLayers));
    EXPECT_NEAR(hit.distance, 3, 1e-3f);

    BodyDesc bad;
    bad.mass = 0;
    EXPECT_FALSE(space.createBody(bad).valid());
    bad.mass = kNaN;
    EXPECT_FALSE(space.createBody(bad).valid());
    // Mass is put back to a good value so that the negative drag alone can cause the refusal.
    bad.mass = 1;
    bad.drag = -1;
    EXPECT_FALSE(space.createBody(bad).valid());
}

TEST(PhysicsQueries, StaleIdsFindNothing) {
    PhysicsSpace space;
    ColliderDesc d;
    d.shape = ShapeDesc::sphere(1);
    ColliderId first = space.createCollider(d);
    space.destroyCollider(first);
    ColliderId second = space.createCollider(d);
    // The slot is reused, so the index cannot tell the two colliders apart; the rest of the id has
    // to. Code that compared indices alone would let the old id act on the new collider.
    EXPECT_EQ(first.index, second.index);
    EXPECT_FALSE(space.exists(first));
    EXPECT_TRUE(space.exists(second));
    space.destroyCollider(first); // no effect on the new one
    EXPECT_TRUE(space.exists(second));
    space.setLayer(first, 5);
    // 0 is the default layer: the change asked for through the old id did not reach the collider
    // now in that slot.
    EXPECT_EQ(space.layer(second), 0);
}

// A ray that starts outside a capsule sees it from every side; one that starts inside does not.
TEST(PhysicsQueries, RaysAgainstACapsuleFromOutsideAndInside) {
    PhysicsSpace space;
    ColliderDesc d;
    d.shape = ShapeDesc::capsule(0.5f, 2); // axis along y from 0 to 2 around (0, 1, 0)
    d.pose.position = {0, 1, 0};
    ASSERT_TRUE(space.createCollider(d).valid());
    space.step(0.02f);
    // The height of 2 includes the caps, so the straight part runs from y 0.5 to 1.5. From y = 6
    // the top at 2 is 4 away. The point (0.3, 1.7) is 0.36 from the upper cap's centre (0, 1.5),
    // less than the radius 0.5, so it counts as inside.
    struct Case {
        Vector3 origin, dir;
        float distance; // < 0: no hit
    } cases[] = {
        {{0, 1, -5}, {0, 0, 1}, 4.5f},    // level with the axis, from the side
        {{5, 0.5f, 0}, {-1, 0, 0}, 4.5f}, // below the centre, still on the cylinder
        {{0, 6, 0}, {0, -1, 0}, 4.0f},    // onto the top cap
        {{0, 1, 0}, {0, 0, 1}, -1},       // from the axis: inside
        {{0.3f, 1.7f, 0}, {1, 0, 0}, -1}, // inside, near the top
        {{2, 1, -5}, {0, 0, 1}, -1},      // passes beside it
    };
    for (const Case& c : cases) {
        QueryHit hit;
        bool h = space.raycast(c.origin, c.dir, 100, hit);
        EXPECT_EQ(h, c.distance >= 0) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        // The distance is compared when a hit was both found and expected; a mismatch is already
        // recorded by the check before it.
        if (h && c.distance >= 0) {
            EXPECT_NEAR(hit.distance, c.distance, 0.02f);
        }
    }
}

// Sphere overlaps against each kind of shape, at a millimetre either side of touching: a turned box
// (face, and its corner, which the library rounds by the shape's margin), a scaled sphere, a capsule
// lying along x (side and end), one part of a two-part body, and a mesh.
TEST(PhysicsQueries, SphereOverlapsTouchEachShapeKindWhereItsSurfaceIs) {
    PhysicsSpace space;
    // Positions are spread about 10 units apart along x, so a probe of radius 0.5 at one shape
    // cannot reach the next and one expected id per case is enough.
    auto collider = [&](ShapeDesc shape, Vector3 at, Quaternion rotation = Quaternion::identity(),
                        Vector3 scale = {1, 1, 1}, BodyId body = {}) {
        ColliderDesc d;
        d.shape = shape;
        d.pose = {at, rotation};
        d.scale = scale;
        d.body = body;
        return space.createCollider(d);
    };
    const Quaternion turned = Quaternion::euler(0, 30, 0);
    ColliderId box = collider(ShapeDesc::box({2, 2, 2}), {0, 0, 0}, turned);
    // Radius 0.5 scaled by 2 gives a radius of 1, the 1 in the "scaled sphere" cases.
    ColliderId ball = collider(ShapeDesc::sphere(0.5f), {10, 0, 0}, Quaternion::identity(), {2, 2, 2});
    ColliderId capsule = collider(ShapeDesc::capsule(0.3f, 2, 0), {20, 0, 0});
    BodyDesc bd;
    bd.pose.position = {30, 0, 0};
    bd.isKinematic = true;
    BodyId body = space.createBody(bd);
    ColliderDesc part;
    part.shape = ShapeDesc::box({1, 1, 1});
    part.body = body;
    ColliderId lower = space.createCollider(part);
    part.pose.position = {0, 3, 0};
    ColliderId upper = space.createCollider(part);
    auto quadMesh = std::make_shared<TriangleMesh>();
    quadMesh->vertices = {{38, 0, -2}, {42, 0, -2}, {42, 0, 2}, {38, 0, 2}};
    quadMesh->indices = {0, 2, 1, 0, 3, 2};
    ColliderId quad = collider(ShapeDesc::triangles(quadMesh), {});

    // The box's half size is 1, so a sphere touches this face when its centre is 1 + r out along
    // the turned normal.
    const Vector3 faceNormal = turned * Vector3(1, 0, 0);
    const Vector3 corner = turned * Vector3(1, 1, 1), diagonal = corner.normalized();
    const float r = 0.5f, margin = 0.04f, mm = 0.001f;
    // The corner's rounding: the margin's sphere about the inner corner.
    const float cornerReach = r + margin - margin * std::sqrt(3.0f);
    // cornerReach is 0.5 + 0.04 - 0.04 * 1.732, about 0.471, so the sphere must come nearer than
    // the 0.5 a sharp corner would need. The miss is asked at about 0.481, between the two, and
    // would fail if corners were sharp. The mesh miss is asked 0.05 away rather than a millimetre.
    struct Case {
        const char* what;
        Vector3 at;
        ColliderId expect; // none: nothing
    } cases[] = {
        {"box face, touching", faceNormal * (1 + r - mm), box},
        {"box face, apart", faceNormal * (1 + r + mm), {}},
        {"box corner, inside the rounding", corner + diagonal * (cornerReach - mm), box},
        {"box corner, where a sharp box would touch", corner + diagonal * (cornerReach + 10 * mm), {}},
        {"scaled sphere, touching", {10 + 1 + r - mm, 0, 0}, ball},
        {"scaled sphere, apart", {10 + 1 + r + mm, 0, 0}, {}},
        {"capsule side, touching", {20.5f, 0.3f + r - mm, 0}, capsule},
        {"capsule side, apart", {20.5f, 0.3f + r + mm, 0}, {}},
        {"capsule end, touching", {21 + r - mm, 0, 0}, capsule},
        {"capsule end, apart", {21 + r + mm, 0, 0}, {}},
        {"upper part only", {30, 3.5f + r - mm, 0}, upper},
        {"mesh, touching", {40, r - mm, 0}, quad},
        {"mesh, apart", {40, r + 0.05f, 0}, {}},
    };
    std::vector<ColliderId> out;
    // When nothing is expected, the invalid id equals none of these, so overlapsSphere must say no
    // for all six.
    const ColliderId all[] = {box, ball, capsule, lower, upper, quad};
    for (const Case& c : cases) {
        int n = space.overlapSphere(c.at, r, out);
        if (c.expect.valid()) {
            ASSERT_EQ(n, 1) << c.what;
            EXPECT_EQ(out[0], c.expect) << c.what;
        } else {
            EXPECT_EQ(n, 0) << c.what;
        }
        // Asked of one collider, the answer is the same.
        for (ColliderId id : all)
            EXPECT_EQ(space.overlapsSphere(id, c.at, r), id == c.expect) << c.what;
    }
    // The one-collider question keeps the query's filter.
    const Vector3 onBox = faceNormal * (1 + r - mm);
    // ~1u clears bit 0, the layer the box has by default.
    EXPECT_FALSE(space.overlapsSphere(box, onBox, r, ~1u)) << "layer left out";
    space.setTrigger(box, true);
    EXPECT_FALSE(space.overlapsSphere(box, onBox, r, kAllLayers, QueryTriggerInteraction::Ignore));
    EXPECT_TRUE(space.overlapsSphere(box, onBox, r, kAllLayers, QueryTriggerInteraction::Collide));
    // Trigger and enabled states are put back after use, so the next refusal has one cause and the
    // box still counts in the closing query.
    space.setTrigger(box, false);
    space.setEnabled(box, false);
    EXPECT_FALSE(space.overlapsSphere(box, onBox, r)) << "disabled";
    space.setEnabled(box, true);
    EXPECT_FALSE(space.overlapsSphere(box, {0, 0, 0}, -1)) << "bad radius";
    space.destroyCollider(ball);
    EXPECT_FALSE(space.overlapsSphere(ball, {10, 0, 0}, r)) << "gone";
    // One query over everything lists each collider once, in id order.
    EXPECT_EQ(space.overlapSphere({20, 0, 0}, 25, out, kAllLayers), 5);
    // Five of the six colliders remain, as the ball was destroyed. The sphere spans x -5..45 and
    // so reaches both the box at 0 and the quad at 40.
    EXPECT_TRUE(
        std::is_sorted(out.begin(), out.end(), [](ColliderId a, ColliderId b) { return a.index < b.index; }));
}
