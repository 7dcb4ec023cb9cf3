/*
 * Checks that the hash of a world's state depends on how its objects are placed. A parent and its
 * child are each moved, turned and resized alone, and after each change the old values are put
 * back, which must bring back the first hash.
 */
#include <gtest/gtest.h>

#include "app/WorldState.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace {

// The hash stands for the whole state: an object moved, turned or resized alone changes it, and
// the same placement gives the same hash again.
TEST(WorldState, WherePlacedObjectsStandIsPartOfTheHash) {
    engine::World world;
    world.makeCurrent();
    engine::SceneObject& crate = world.createObject("Crate");
    engine::SceneObject& lid = world.createObject("Lid", &crate.transform());
    const std::string base = app::stateHash(app::worldState(world));
    EXPECT_EQ(app::stateHash(app::worldState(world)), base);

    struct Case {
        const char* what;
        void (*change)(engine::Transform&);
    } cases[] = {
        {"moved",
         [](engine::Transform& t) {
             // A shift as small as 0.001 must still show in the hash.
             t.setLocalPosition({0, 0, 1e-3f});
         }},
        {"turned", [](engine::Transform& t) { t.setLocalRotation(engine::Quaternion::euler(0, 1, 0)); }},
        {"resized",
         [](engine::Transform& t) {
             t.setLocalScale({1, 2, 1});
         }},
    };
    for (const Case& c : cases)
        for (engine::SceneObject* o : {&crate, &lid}) {
            engine::Transform& t = o->transform();
            // The old values are copied and set again, not undone by an opposite change, whose
            // rounding could leave a different hash.
            const engine::Vector3 p = t.localPosition(), s = t.localScale();
            const engine::Quaternion q = t.localRotation();
            c.change(t);
            EXPECT_NE(app::stateHash(app::worldState(world)), base) << o->name() << " " << c.what;
            t.setLocalPosition(p);
            t.setLocalRotation(q);
            t.setLocalScale(s);
            EXPECT_EQ(app::stateHash(app::worldState(world)), base) << o->name() << " " << c.what;
        }
}

} // namespace
