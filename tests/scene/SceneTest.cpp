/*
 * Exercises the scene layer through small components: spawning copies, messages and events by
 * operation name, scene loading, lookup, transforms, layers, systems and sibling order. The
 * components publish fields and operations through describe(), which is what spawning and calls by
 * name work from; whatever is left out there stays invisible to them. Each test builds its own
 * world, so objects do not leak between tests. Deferred work such as destroy() and loadScene()
 * needs a world.step() before its result shows, whereas destroyImmediate() and loadSceneNow() act
 * at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/scene/Event.h"
#include "engine/scene/Layers.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {
// Holds one reference of each kind that spawning must handle: to an object, a transform, a
// component and a list of objects. notConfigured is deliberately missing from describe(), so a
// copy keeps its default of 0.
struct Linker : Component {
    Ref<SceneObject> child;
    Ref<Transform> childTransform;
    Ref<Linker> sibling;
    Ref<SceneObject> outside;
    std::vector<Ref<SceneObject>> list;
    float speed = 1;
    int notConfigured = 0;
    static void describe(Describe<Linker>& d) {
        d.field("child", &Linker::child)
            .field("childTransform", &Linker::childTransform)
            .field("sibling", &Linker::sibling)
            .field("outside", &Linker::outside)
            .field("list", &Linker::list)
            .field("speed", &Linker::speed);
    }
};

struct Receiver : Component {
    float total = 0;
    int dead = 0;
    void ApplyDamage(float d) { total += d; }
    void OnDead() { ++dead; }
    static void describe(Describe<Receiver>& d) {
        d.op("ApplyDamage", &Receiver::ApplyDamage).op("OnDead", &Receiver::OnDead);
    }
};

// The counter is static and so shared by all instances and tests; a test must reset it before
// counting.
struct Persistent : Component {
    static inline int destroyed = 0;
    void onDestroy() override { ++destroyed; }
};
} // namespace

TEST(Spawn, CopiesFieldsAndRemapsReferencesIntoTheCopy) {
    TestWorld world;
    SceneObject& outside = world.createObject("outside");
    SceneObject& tmpl = world.createObject("tmpl");
    SceneObject& child = world.createObject("child", &tmpl.transform());
    child.transform().setLocalPosition({1, 2, 3});
    auto& a = tmpl.addComponent<Linker>();
    auto& b = tmpl.addComponent<Linker>();
    // The references inside the template's own tree (child, its transform, the sibling component,
    // tmpl itself) must point into the copy afterwards, while the one to outside must stay as it
    // is.
    a.child = child;
    a.childTransform = child.transform();
    a.sibling = b;
    a.outside = outside;
    a.list = {child, outside, tmpl};
    a.speed = 5;
    a.notConfigured = 9;
    // The enabled flag is not a described field, yet the copy has to carry it over.
    b.setEnabled(false);

    SceneObject& parent = world.createObject("parent");
    parent.transform().setPosition({10, 0, 0});
    SceneObject& copy = world.spawn(tmpl, &parent.transform());
    auto comps = copy.getComponents<Linker>();
    ASSERT_EQ(comps.size(), 2u);
    Linker& ca = *comps[0];
    // find() gives null when there is no such child, so the pointer is tested before object() is
    // called on it; the assertion below then stops the test instead of letting it dereference
    // null.
    SceneObject* copyChild =
        copy.transform().find("child") ? &copy.transform().find("child")->object() : nullptr;
    ASSERT_NE(copyChild, nullptr);
    EXPECT_NE(copyChild, &child);
    EXPECT_EQ(ca.child.get(), copyChild);
    EXPECT_EQ(ca.childTransform.get(), &copyChild->transform());
    // Component references are remapped by position: b was the second Linker on the template, so
    // the copy's sibling is the second Linker on the copy.
    EXPECT_EQ(ca.sibling.get(), comps[1]);
    EXPECT_EQ(ca.outside.get(), &outside);
    ASSERT_EQ(ca.list.size(), 3u);
    EXPECT_EQ(ca.list[0].get(), copyChild);
    EXPECT_EQ(ca.list[1].get(), &outside);
    EXPECT_EQ(ca.list[2].get(), &copy);
    EXPECT_EQ(ca.speed, 5);
    EXPECT_EQ(ca.notConfigured, 0); // only configured fields are copied
    EXPECT_FALSE(comps[1]->enabled());
    // Local layout kept under the new parent.
    EXPECT_EQ(copyChild->transform().position(), Vector3(11, 2, 3));
    // The original is untouched.
    EXPECT_EQ(a.child.get(), &child);
}

TEST(Spawn, AtPositionAndRotationFromATemplate) {
    TestWorld world;
    SceneObject& tmpl = world.createObject("bullet");
    // Objects under the template holder count as inactive and are not found by name, so the
    // template takes no part in the scene until it is copied.
    world.reparentToTemplates(tmpl);
    EXPECT_FALSE(tmpl.activeInHierarchy());
    EXPECT_EQ(world.findByName("bullet"), nullptr);
    SceneObject& copy = world.spawn(tmpl, {1, 0, 0}, Quaternion::euler(0, 90, 0));
    EXPECT_TRUE(copy.activeInHierarchy());
    EXPECT_EQ(copy.transform().position(), Vector3(1, 0, 0));
    // Turning 90 degrees about y carries the default forward, +z, to +x.
    EXPECT_EQ(copy.transform().forward(), Vector3(1, 0, 0));
}

TEST(Messages, ReachEveryDeclaringComponentEnabledOrNot) {
    TestWorld world;
    SceneObject& o = world.createObject("enemy");
    auto& r1 = o.addComponent<Receiver>();
    auto& r2 = o.addComponent<Receiver>();
    o.addComponent<Linker>();
    r2.setEnabled(false);
    // The result is the number of components that took the message. The disabled receiver counts,
    // and the Linker, which declares no such operation, does not.
    EXPECT_EQ(o.sendMessage("ApplyDamage", 5.0f), 2);
    EXPECT_EQ(o.sendMessage("ApplyDamage", 2), 2); // int converts to float
    // Both calls arrive at each receiver: 5 + 2 = 7.
    EXPECT_EQ(r1.total, 7);
    EXPECT_EQ(r2.total, 7);
    EXPECT_EQ(o.sendMessage("OnDead"), 2);
    EXPECT_EQ(r1.dead, 1);
    LogCapture capture;
    SceneObject& empty = world.createObject("empty");
    EXPECT_EQ(empty.sendMessage("ApplyDamage", 1.0f), 0);
    EXPECT_EQ(capture.count(LogLevel::Error), 0);
    // The last argument demands a receiver, so reaching nobody is now logged as an error; the same
    // call without it stayed silent.
    empty.sendMessage("ApplyDamage", 1.0f, true);
    EXPECT_EQ(capture.count(LogLevel::Error), 1);
}

TEST(Events, ListenersAddedOrRemovedWhileRaised) {
    Event<int> e;
    std::vector<std::string> calls;
    // Captured by reference because the first listener is created before the second one has an id;
    // the real id is in place by the time the event is raised.
    int second = 0;
    int first = e.addListener([&](int v) {
        calls.push_back("first:" + std::to_string(v));
        e.removeListener(second); // removed: not called now
        e.addListener([&](int w) { calls.push_back("late:" + std::to_string(w)); }); // next raise
    });
    second = e.addListener([&](int) { calls.push_back("second"); });
    e.invoke(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:1"}));
    e.removeListener(first);
    calls.clear();
    e.invoke(2);
    // Only the listener added during the first raise is left. The first one ran just once before
    // its removal, so it added exactly one.
    EXPECT_EQ(calls, (std::vector<std::string>{"late:2"}));
}

TEST(Events, BoundCallsReachNamedOperationsAndObjects) {
    TestWorld world;
    SceneObject& target = world.createObject("target");
    auto& r = target.addComponent<Receiver>();
    SceneObject& panel = world.createObject("panel");
    Event<float> e;
    // The stored argument is passed when the last flag is false, and the event's own value when it
    // is true. Raising with 10 therefore applies 3 and then 10, in total 13. The third entry acts
    // on the panel object itself and passes its stored false.
    e.bound.push_back({target, "Receiver", "ApplyDamage", 3.0f, false});
    e.bound.push_back({target, "Receiver", "ApplyDamage", {}, true});
    e.bound.push_back({panel, "", "SetActive", false, false});
    e.invoke(10);
    EXPECT_EQ(r.total, 13);
    EXPECT_FALSE(panel.activeSelf());
    world.destroy(target);
    // Completes the deferred destruction, so the bound calls no longer find their target.
    world.step();
    LogCapture capture;
    e.invoke(1); // a destroyed target is skipped with a warning
    EXPECT_TRUE(capture.contains(LogLevel::Warning, "no target"));
}

TEST(Scenes, LoadAtEndOfFrameKeepsPersistentObjects) {
    TestWorld world;
    int builtB = 0;
    // A builder fills the new scene and returns true to report success. Both objects made here
    // carry the destruction counter, so the count tells which of them survived the change.
    world.registerScene("A", [](World& w, Scene&) {
        w.createObject("inA").addComponent<Persistent>();
        SceneObject& keep = w.createObject("keeper");
        keep.addComponent<Persistent>();
        w.dontDestroyOnLoad(keep);
        return true;
    });
    world.registerScene("B", [&](World& w, Scene&) {
        ++builtB;
        w.createObject("inB");
        return true;
    });
    ASSERT_TRUE(world.loadSceneNow("A"));
    EXPECT_EQ(world.activeScene().name(), "A");
    // Cleared after scene A is built, so only destructions caused by the switch to B are counted.
    Persistent::destroyed = 0;
    EXPECT_TRUE(world.loadScene("B"));
    {
        // A second request while one is pending is refused: the first wins.
        LogCapture refused;
        EXPECT_FALSE(world.loadScene("A"));
        EXPECT_TRUE(refused.contains(LogLevel::Warning, "already pending"));
    }
    // loadScene only records the request: B is not built and A's objects can still be found until
    // the step ends.
    EXPECT_EQ(builtB, 0);
    EXPECT_TRUE(world.findByName("inA"));
    world.step();
    EXPECT_EQ(builtB, 1);
    EXPECT_EQ(world.activeScene().name(), "B");
    EXPECT_EQ(world.findByName("inA"), nullptr);
    EXPECT_TRUE(world.findByName("keeper"));
    EXPECT_TRUE(world.findByName("inB"));
    // Only inA was destroyed; the keeper was exempted from the load and is still alive.
    EXPECT_EQ(Persistent::destroyed, 1);

    LogCapture capture;
    EXPECT_FALSE(world.loadScene("Nowhere"));
    EXPECT_TRUE(capture.contains(LogLevel::Error, "Nowhere"));
    // A refused request must leave nothing pending, so this step keeps B active.
    world.step();
    EXPECT_EQ(world.activeScene().name(), "B");
}

TEST(Finding, ByTypeTagNameAndPath) {
    TestWorld world;
    SceneObject& root = world.createObject("Root");
    SceneObject& a = world.createObject("A", &root.transform());
    SceneObject& b = world.createObject("B", &a.transform());
    b.setTag("Player");
    auto& r = b.addComponent<Receiver>();
    EXPECT_EQ(world.findFirst<Receiver>(), &r);
    EXPECT_EQ(root.getComponentInChildren<Receiver>(), &r);
    EXPECT_EQ(b.getComponentInParent<Receiver>(), &r);
    EXPECT_EQ(world.findWithTag("Player"), &b);
    EXPECT_EQ(world.findByPath("Root/A/B"), &b);
    EXPECT_EQ(b.path(), "Root/A/B");
    // Only A is switched off, but B below it becomes inactive in the hierarchy, so the type
    // searches skip B unless told to include inactive objects.
    a.setActive(false);
    EXPECT_EQ(world.findFirst<Receiver>(), nullptr);
    EXPECT_EQ(root.getComponentInChildren<Receiver>(), nullptr);
    EXPECT_EQ(root.getComponentInChildren<Receiver>(true), &r);
    EXPECT_EQ(world.findByPath("Root/A/B"), &b); // paths include inactive objects
}

TEST(Finding, PathIntoABufferKeepsTheLeafEndWhenTooLong) {
    TestWorld world;
    SceneObject& root = world.createObject("Root");
    SceneObject& a = world.createObject("Alpha", &root.transform());
    SceneObject& b = world.createObject("Beta", &a.transform());
    // The full path has 15 characters and fits a buffer of exactly 15, so no room is kept for a
    // terminator. Otherwise three go to the dots and the rest to the end of the path, cut forward
    // to a slash if there is one. Size 10 leaves 7, "ha/Beta", which becomes ".../Beta"; size 6
    // leaves "eta", which has no slash and is kept whole. Below three even the dots do not fit and
    // the result is empty.
    struct Case {
        size_t size;
        const SceneObject* object;
        std::string_view path;
    } cases[] = {
        {64, &b, "Root/Alpha/Beta"}, {15, &b, "Root/Alpha/Beta"},
        {14, &b, ".../Alpha/Beta"},  {10, &b, ".../Beta"},
        {6, &b, "...eta"},           {4, &root, "Root"},
        {3, &root, "..."},           {2, &b, ""},
    };
    for (const Case& c : cases) {
        // Must be at least as large as the biggest size in the table, since the span is cut from
        // it.
        char buffer[64];
        EXPECT_EQ(c.object->path(std::span<char>(buffer, c.size)), c.path) << c.size;
    }
    LogCapture log;
    // A message logged about an object carries the object's path as its context.
    logAbout(LogLevel::Warning, "seen", b);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].context, "Root/Alpha/Beta");
}

TEST(Transforms, ParentingKeepsWorldOrLocalPlacementAndRefusesCycles) {
    TestWorld world;
    SceneObject& p = world.createObject("p");
    p.transform().setPosition({0, 0, 5});
    p.transform().setRotation(Quaternion::euler(0, 90, 0));
    p.transform().setLocalScale({2, 2, 2});
    SceneObject& c = world.createObject("c");
    c.transform().setPosition({1, 0, 0});
    // Keeping the world placement rewrites the locals: under a parent at (0, 0, 5), turned 90
    // degrees and scaled by 2, c ends up with local position (2.5, 0, 0.5) and local scale 0.5.
    c.transform().setParent(&p.transform(), true);
    EXPECT_EQ(c.transform().position(), Vector3(1, 0, 0));
    EXPECT_EQ(c.transform().lossyScale(), Vector3(1, 1, 1));
    SceneObject& d = world.createObject("d");
    d.transform().setLocalPosition({0, 0, 1});
    d.transform().setParent(&p.transform(), false);
    EXPECT_EQ(d.transform().position(), Vector3(2, 0, 5)); // forward of p is +x, scaled by 2
    EXPECT_EQ(p.transform().inverseTransformPoint(d.transform().position()), Vector3(0, 0, 1));
    LogCapture capture;
    // d is already a child of p, so this would close a loop; the call returns false and p stays a
    // root.
    EXPECT_FALSE(p.transform().setParent(&d.transform()));
    EXPECT_EQ(p.transform().parent(), nullptr);
    // Raw quaternion arithmetic is normalised on assignment.
    c.transform().setLocalRotation(Quaternion{0, 2, 0, 2});
    Quaternion q = c.transform().localRotation();
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
}

TEST(Layers, NamesAndMasks) {
    EXPECT_EQ(Layers::fromName("Ignore Raycast"), kIgnoreRaycastLayer);
    // An unknown name gives -1, which is why mask() has to skip such names instead of shifting by
    // them.
    EXPECT_EQ(Layers::fromName("Nope"), -1);
    EXPECT_TRUE(Layers::setName(8, "Enemy"));
    // Layers are bits of a 32-bit mask, so 31 is the highest usable index.
    EXPECT_FALSE(Layers::setName(32, "Bad"));
    EXPECT_EQ(Layers::mask({"Default", "Enemy", "Nope"}), (1u << 0) | (1u << 8));
    TestWorld world;
    SceneObject& o = world.createObject("o");
    LogCapture capture;
    o.setLayer(40);
    // An index out of range leaves the layer unchanged and logs one error.
    EXPECT_EQ(o.layer(), 0);
    EXPECT_EQ(capture.count(LogLevel::Error), 1);
}

namespace {
struct LateSystem : WorldSystem {
    int order() const override { return -10; } // sorts before the system that makes it
    int postUpdates = 0;
    void onPostUpdate() override { ++postUpdates; }
};
// Asks for the other system on each post-update: the first request creates it in the middle of the
// hook pass, later ones return the same instance.
struct MakerSystem : WorldSystem {
    int postUpdates = 0;
    void onPostUpdate() override {
        ++postUpdates;
        world().system<LateSystem>();
    }
};
} // namespace

TEST(Systems, SystemMadeInsideAHookNeitherShiftsNorRepeatsTheOthers) {
    TestWorld world;
    auto& maker = world.system<MakerSystem>();
    world.step();
    // The new system sorts ahead of the maker and shifts it along the list, so a plain walk by
    // index would run the maker twice in this step. The newcomer waits for the next step: the
    // counts are 1 and 0, then 2 and 1.
    EXPECT_EQ(maker.postUpdates, 1);
    EXPECT_EQ(world.system<LateSystem>().postUpdates, 0);
    world.step();
    EXPECT_EQ(maker.postUpdates, 2);
    EXPECT_EQ(world.system<LateSystem>().postUpdates, 1);
}

namespace {
struct Catalogue : Component {
    int base = 100;
    // The result depends on both arguments, so a right answer proves that each arrived in its
    // place.
    int Reward(std::string mission, int level) const { return mission == "MissionN1" ? base + level : -1; }
    void SetBase(int b) { base = b; }
    static void describe(Describe<Catalogue>& d) {
        d.op("Reward", &Catalogue::Reward).op("SetBase", &Catalogue::SetBase);
    }
};
} // namespace

TEST(Operations, SeveralArgumentsAndResults) {
    TestWorld world;
    auto& c = world.createObject("c").addComponent<Catalogue>();
    const OpInfo* op = c.type().findOp("Reward");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->args, (std::vector<OpArgType>{OpArgType::String, OpArgType::Int}));
    // The float 3.0 is accepted for the int parameter, giving 100 + 3 = 103. std::get<int> would
    // throw if the result came back as another type.
    OpArg args[] = {std::string("MissionN1"), 3.0f}, result;
    EXPECT_TRUE(invokeOp(c, "Reward", args, &result));
    EXPECT_EQ(std::get<int>(result), 103);
    LogCapture capture;
    // A number is not turned into a string. This call and the two with too few arguments are
    // refused with one warning each, which makes the three counted at the end.
    OpArg wrong[] = {3, 3};
    EXPECT_FALSE(invokeOp(c, "Reward", wrong));
    EXPECT_FALSE(invokeOp(c, "Reward", OpArg(std::string("MissionN1")))); // too few
    EXPECT_FALSE(invokeOp(c, "SetBase"));                                 // none for an int
    EXPECT_TRUE(invokeOp(c, "SetBase", OpArg(7)));
    EXPECT_EQ(c.base, 7);
    EXPECT_EQ(capture.count(LogLevel::Warning), 3);
}

// Roots keep their order and sibling indices as roots come and go.
TEST(SceneRoots, OrderAndSiblingIndicesSurviveRemovals) {
    TestWorld world;
    std::vector<SceneObject*> roots;
    for (int i = 0; i < 10; ++i)
        roots.push_back(&world.createObject("r" + std::to_string(i)));
    // Destroyed at once, so these four pointers in the vector dangle from here on and must not be
    // used again.
    for (int i : {0, 3, 4, 9})
        world.destroyImmediate(*roots[size_t(i)]);
    auto names = [&] {
        std::string out;
        for (SceneObject* o : world.activeScene().rootObjects())
            out += o->name() + " ";
        return out;
    };
    EXPECT_EQ(names(), "r1 r2 r5 r6 r7 r8 ");
    // Indices count living roots only: after r1 and r2, r5 is number 2.
    EXPECT_EQ(roots[5]->transform().siblingIndex(), 2);
    roots[8]->transform().setSiblingIndex(0);
    EXPECT_EQ(names(), "r8 r1 r2 r5 r6 r7 ");
    EXPECT_EQ(roots[7]->transform().siblingIndex(), 5);
    // Removing r1 and then adding a root checks that the newcomer goes to the end and not into the
    // freed place: five roots remain, so its index is 5.
    world.destroyImmediate(*roots[1]);
    SceneObject& added = world.createObject("new");
    EXPECT_EQ(names(), "r8 r2 r5 r6 r7 new ");
    EXPECT_EQ(added.transform().siblingIndex(), 5);
    EXPECT_EQ(world.findByPath("new"), &added);
    // Reparenting a root under another and back keeps the rest in place.
    roots[2]->transform().setParent(&roots[6]->transform());
    EXPECT_EQ(names(), "r8 r5 r6 r7 new ");
    // Coming back to the root level appends r2 at the end; its earlier position is not remembered.
    roots[2]->transform().setParent(nullptr);
    EXPECT_EQ(names(), "r8 r5 r6 r7 new r2 ");
}

// Children keep their order, count and sibling indices as children come and go, whether they are
// destroyed, moved to another parent or moved within the list.
TEST(SceneChildren, OrderAndSiblingIndicesSurviveRemovals) {
    TestWorld world;
    SceneObject& parent = world.createObject("parent");
    SceneObject& other = world.createObject("other");
    std::vector<SceneObject*> kids;
    for (int i = 0; i < 10; ++i)
        kids.push_back(&world.createObject("c" + std::to_string(i), &parent.transform()));
    auto names = [&] {
        std::string out;
        for (Transform* t : parent.transform().children())
            out += t->object().name() + " ";
        return out;
    };
    for (int i : {0, 3, 9})
        world.destroyImmediate(*kids[size_t(i)]);
    // Leaving for another parent must close the gap just as a destruction does: ten children less
    // three destroyed and one moved leave six.
    kids[4]->transform().setParent(&other.transform());
    EXPECT_EQ(parent.transform().childCount(), 6);
    EXPECT_EQ(kids[5]->transform().siblingIndex(), 2);
    EXPECT_EQ(parent.transform().child(3), &kids[6]->transform());
    EXPECT_EQ(names(), "c1 c2 c5 c6 c7 c8 ");
    kids[8]->transform().setSiblingIndex(0);
    EXPECT_EQ(names(), "c8 c1 c2 c5 c6 c7 ");
    world.destroyImmediate(*kids[1]);
    // c4 rejoins behind c7, not at its old place, and the new child follows it with index 6.
    kids[4]->transform().setParent(&parent.transform());
    SceneObject& added = world.createObject("new", &parent.transform());
    EXPECT_EQ(names(), "c8 c2 c5 c6 c7 c4 new ");
    EXPECT_EQ(added.transform().siblingIndex(), 6);
    EXPECT_EQ(parent.transform().find("c6"), &kids[6]->transform());
    // Destroying the parent takes the children with it, holes or not.
    world.destroyImmediate(*kids[2]);
    world.destroyImmediate(parent);
    EXPECT_EQ(world.findByPath("parent"), nullptr);
    // c4 had gone back to the first parent, so nothing is left here.
    EXPECT_EQ(other.transform().childCount(), 0);
}

namespace {
// Not a component type, so finding it means casting across from a component to an unrelated base.
struct Wounded {
    virtual ~Wounded() = default;
    virtual int wounds() const = 0;
};
struct Soldier final : Component, Wounded {
    int wounds() const override { return 3; }
    static void describe(Describe<Soldier>&) {}
};
struct Crate final : Component {
    static void describe(Describe<Crate>&) {}
};
} // namespace

// Finding by an interface keeps each type's answer: asked first of a type that is not one, then of
// one that is, in either order and on objects holding both, it finds exactly the ones that are.
TEST(SceneFinding, ComponentsByInterfaceWhateverTheOrderOfTheQuestions) {
    TestWorld world;
    // The first question goes to an object without the interface. Were that "no" remembered for
    // the interface and not for the component's type, the soldier would be missed afterwards.
    SceneObject& crateOnly = world.createObject("crate");
    crateOnly.addComponent<Crate>();
    SceneObject& both = world.createObject("both");
    both.addComponent<Crate>();
    Soldier& soldier = both.addComponent<Soldier>();
    SceneObject& twoSoldiers = world.createObject("two");
    twoSoldiers.addComponent<Soldier>();
    twoSoldiers.addComponent<Crate>();
    twoSoldiers.addComponent<Soldier>();

    EXPECT_EQ(crateOnly.getComponent<Wounded>(), nullptr);
    // The interface part of a soldier lies at a different address from its component part, so the
    // cast adjusts the pointer before the comparison.
    ASSERT_EQ(both.getComponent<Wounded>(), static_cast<Wounded*>(&soldier));
    EXPECT_EQ(both.getComponent<Wounded>()->wounds(), 3);
    EXPECT_NE(both.getComponent<Crate>(), nullptr);
    EXPECT_EQ(twoSoldiers.getComponents<Wounded>().size(), 2u);
    EXPECT_EQ(twoSoldiers.getComponents<Component>().size(), 3u);
    EXPECT_EQ(crateOnly.getComponent<Soldier>(), nullptr);
    // One soldier on "both" and two on "two".
    EXPECT_EQ(world.findAll<Wounded>().size(), 3u);
}
