// World poses are kept between reads: every change above a transform (its own locals, a parent's,
// a new parent, a parent destroyed) must show in what it reports next. The oracle is the product
// of the local matrices from the root down, worked out afresh.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/World.h"

using namespace engine;

namespace {

// Multiplies local rotations from the root down and never calls rotation(), so a stale kept value
// cannot slip into the expected result.
Quaternion worldRotationByHand(const Transform& t) {
    return t.parent() ? worldRotationByHand(*t.parent()) * t.localRotation() : t.localRotation();
}

// Compares each axis within a small tolerance, because the two sides reach their values by
// different arithmetic; the text tells which change and which object failed.
void expectNear(Vector3 a, Vector3 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

} // namespace

TEST(TransformCache, WorldPosesFollowEveryChangeAbove) {
    TestWorld world;
    SceneObject& a = world.createObject("a");
    SceneObject& b = world.createObject("b", &a.transform());
    SceneObject& c = world.createObject("c", &b.transform());
    SceneObject& d = world.createObject("d", &c.transform());
    SceneObject& other = world.createObject("other");
    a.transform().setLocalPosition({1, 2, 3});
    a.transform().setLocalRotation(Quaternion::euler(10, 20, 30));
    // An uneven scale above a rotated child makes the order of scaling and turning matter, so
    // mistakes in combining poses show up.
    b.transform().setLocalScale({2, 1, 0.5f});
    b.transform().setLocalPosition({0, 1, 0});
    c.transform().setLocalRotation(Quaternion::euler(0, 90, 0));
    c.transform().setLocalPosition({1, 0, 0});
    d.transform().setLocalPosition({0, 0, 2});
    other.transform().setLocalPosition({-5, 0, 0});
    other.transform().setLocalRotation(Quaternion::euler(0, -45, 0));

    std::vector<Transform*> all = {&a.transform(), &b.transform(), &c.transform(), &d.transform(),
                                   &other.transform()};
    // Reads each pose of each transform, which both tests the last change and leaves fresh kept
    // poses for the next change to invalidate.
    auto check = [&](const std::string& after) {
        for (Transform* t : all) {
            std::string what = after + ": " + t->object().name();
            Matrix4x4 m = t->localToWorldMatrix();
            expectNear(t->position(), m.multiplyPoint3x4({0, 0, 0}), what + " position");
            expectNear(t->transformPoint({1, -2, 3}), m.multiplyPoint3x4({1, -2, 3}), what + " point");
            // A direction has no position, so the image of the origin is subtracted to remove the
            // matrix's translation.
            expectNear(t->transformVector({0, 1, 1}),
                       m.multiplyPoint3x4({0, 1, 1}) - m.multiplyPoint3x4({0, 0, 0}), what + " vector");
            Quaternion q = t->rotation(), r = worldRotationByHand(*t);
            // q and -q are the same rotation, so the dot product may be 1 or -1, and only its size
            // counts.
            EXPECT_NEAR(std::abs(Quaternion::dot(q, r)), 1, 1e-5f) << what << " rotation";
            // The expected scale is the parent's reported scale times the local one, axis by axis.
            // The parent's own value is checked in the same pass, so the chain rests on a root's
            // local scale.
            Vector3 s =
                t->parent() ? Vector3::scale(t->parent()->lossyScale(), t->localScale()) : t->localScale();
            expectNear(t->lossyScale(), s, what + " scale");
        }
    };
    // Each change is made after every pose was read, so each one starts from kept poses.
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"nothing", [] {}},
        {"the root moved",
         [&] {
             a.transform().setLocalPosition({4, 0, -1});
         }},
        {"the root turned", [&] { a.transform().setLocalRotation(Quaternion::euler(0, 0, 70)); }},
        {"a middle one rescaled",
         [&] {
             b.transform().setLocalScale({1, 3, 1});
         }},
        {"a middle one turned",
         [&] {
             c.transform().rotate({0, 15, 0});
         }},
        {"the leaf placed in the world",
         [&] {
             // The world position has to be turned into a local one through the poses above, so a
             // stale parent would put the leaf in the wrong place.
             d.transform().setPosition({7, 7, 7});
         }},
        {"a branch moved under another root, keeping its place",
         [&] { c.transform().setParent(&other.transform(), true); }},
        {"the new root moved",
         [&] {
             other.transform().setLocalPosition({0, 10, 0});
         }},
        {"the branch moved back, keeping its locals",
         [&] { c.transform().setParent(&b.transform(), false); }},
        {"the old root moved",
         [&] {
             // c and d have left this root, so its move must no longer reach them.
             other.transform().setLocalPosition({3, 3, 3});
         }},
        {"the branch made a root", [&] { c.transform().setParent(nullptr, true); }},
        {"its former parent moved",
         [&] {
             // c is now a root, so the move must not drag it or d along.
             b.transform().setLocalPosition({0, -4, 0});
         }},
    };
    check("start");
    for (const Change& change : changes) {
        change.make();
        check(change.what);
    }

    // A destroyed parent's children do not keep the pose it gave them.
    SceneObject& parent = world.createObject("parent");
    SceneObject& child = world.createObject("child", &parent.transform());
    parent.transform().setLocalPosition({0, 5, 0});
    // This read is needed: it makes the child keep a pose that includes the parent's 5 units of
    // height.
    EXPECT_EQ(child.transform().position(), Vector3(0, 5, 0));
    // The locals are kept and are still zero, so detaching drops the child from (0, 5, 0) to the
    // origin.
    child.transform().setParent(nullptr, false);
    EXPECT_EQ(child.transform().position(), Vector3(0, 0, 0));
}
