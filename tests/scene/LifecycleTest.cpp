/*
 * Checks when a world calls component hooks and in what order, across activation, enabling,
 * spawning, destruction, delays and time scaling. Most tests attach components that append to a
 * shared log, advance the world by whole steps and compare the log with an exact sequence.
 * Creation and enabling take effect inside the call that causes them, while starting, updating and
 * the removal of destroyed objects wait for a step. Where update order is the subject, one step is
 * run first to get the starts over, the log is cleared, and the next step is measured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/World.h"

using namespace engine;

namespace {
std::vector<std::string> g_log;

// Records every hook as "name:hook"; optional actions run inside chosen hooks.
class Recorder : public Component {
public:
    static inline std::string nextLabel = "r"; // so onCreate inside addComponent sees the label
    // Taken from the static at construction, which is why the static has to be set before the
    // component is added.
    std::string label = nextLabel;
    std::function<void(Recorder&)> atCreate, atUpdate;
    void onCreate() override {
        g_log.push_back(label + ":create");
        // Runs after the entry is logged, so whatever the action triggers appears behind this
        // hook's own line.
        if (atCreate) atCreate(*this);
    }
    void onEnable() override { g_log.push_back(label + ":enable"); }
    void onStart() override { g_log.push_back(label + ":start"); }
    void onUpdate() override {
        g_log.push_back(label + ":update");
        if (atUpdate) atUpdate(*this);
    }
    void onDisable() override { g_log.push_back(label + ":disable"); }
    void onDestroy() override { g_log.push_back(label + ":destroy"); }
    // In the spawn test nextLabel is already "s" when the copy is made, yet the copy logs as "t":
    // the label comes from the template, not from the static.
    static void describe(Describe<Recorder>& d) { d.field("label", &Recorder::label); }
};

// Leaves nextLabel set afterwards, so a recorder added without this helper would take the last
// label used.
Recorder& addRecorder(SceneObject& o, std::string label, bool enabled = true) {
    Recorder::nextLabel = std::move(label);
    if (!enabled) {
        // Added to an inactive object so that it is disabled before it is created.
        bool wasActive = o.activeSelf();
        o.setActive(false);
        auto& r = o.addComponent<Recorder>();
        r.setEnabled(false);
        // If the object was active, onCreate runs here, and onEnable does not because the
        // component is already disabled.
        o.setActive(wasActive);
        return r;
    }
    return o.addComponent<Recorder>();
}

using Log_ = std::vector<std::string>;

class LifecycleTest : public ::testing::Test {
protected:
    // The log is global and outlives the fixture, while gtest builds a new fixture, and so a new
    // world, for each test.
    void SetUp() override { g_log.clear(); }
    TestWorld world;
};
} // namespace

// The first step gives start and update, the second just update, and the step taken while inactive
// adds nothing. Reactivation brings a second enable but no second start. Since destroy is
// deferred, the last step still updates the component before disabling and destroying it.
TEST_F(LifecycleTest, ActiveObjectRunsTheWholeCycleInOrder) {
    SceneObject& o = world.createObject("o");
    addRecorder(o, "a");
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable"}));
    world.step();
    world.step();
    o.setActive(false);
    world.step();
    o.setActive(true);
    world.destroy(o);
    EXPECT_TRUE(world.findByName("o")); // still there until the end of the frame
    world.step();
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable", "a:start", "a:update", "a:update", "a:disable", "a:enable",
                           "a:update", "a:disable", "a:destroy"}));
}

TEST_F(LifecycleTest, DisabledComponentIsCreatedButNotStartedUntilEnabled) {
    SceneObject& o = world.createObject("o");
    Recorder& r = addRecorder(o, "a", false);
    world.step();
    EXPECT_EQ(g_log, (Log_{"a:create"}));
    r.setEnabled(true);
    world.step();
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable", "a:start", "a:update"}));
}

// The child is itself active and is held back by its parent alone; activating the parent creates
// it at once, without a step.
TEST_F(LifecycleTest, InactiveObjectIsCreatedAtFirstActivation) {
    SceneObject& parent = world.createObject("p");
    parent.setActive(false);
    SceneObject& child = world.createObject("c", &parent.transform());
    addRecorder(child, "a");
    world.step();
    EXPECT_TRUE(g_log.empty());
    parent.setActive(true);
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable"}));
    // An inactive object that never ran gets no destroy hook.
    g_log.clear();
    SceneObject& never = world.createObject("n");
    never.setActive(false);
    addRecorder(never, "b");
    world.destroy(never);
    world.step();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "b:destroy"), 0);
}

TEST_F(LifecycleTest, SpawnedDuringAFrameIsCreatedAtOnceAndStartsNextFrame) {
    // The template stays inactive, so it is never created and every "t:" line in the log belongs
    // to the copy.
    SceneObject& tmpl = world.createObject("tmpl", nullptr);
    tmpl.setActive(false);
    addRecorder(tmpl, "t");
    SceneObject& spawner = world.createObject("spawner");
    Recorder& s = addRecorder(spawner, "s");
    bool spawned = false;
    s.atUpdate = [&](Recorder& self) {
        // The action runs in both frames; without this guard the second would spawn another copy.
        if (spawned) return;
        spawned = true;
        SceneObject& copy = self.world().spawn(tmpl);
        copy.setActive(true);
        g_log.push_back("spawned");
    };
    world.step();
    world.step();
    // The copy's create and enable come before "spawned" because setActive runs them on the spot.
    // In the second frame pending starts precede all updates, so "t:start" comes ahead of
    // "s:update".
    EXPECT_EQ(g_log, (Log_{"s:create", "s:enable", "s:start", "s:update", "t:create", "t:enable", "spawned",
                           "t:start", "s:update", "t:update"}));
}

TEST_F(LifecycleTest, DeactivatedDuringCreationStopsCreatingThatObject) {
    SceneObject& o = world.createObject("o");
    // Keeps both components uncreated until they are in place, so one activation has to walk over
    // the two of them.
    o.setActive(false);
    Recorder& a = addRecorder(o, "a");
    a.atCreate = [](Recorder& self) { self.object().setActive(false); };
    addRecorder(o, "b");
    o.setActive(true);
    // The object went inactive inside a's onCreate, so a is not enabled and b is not even created.
    EXPECT_EQ(g_log, (Log_{"a:create"}));
    a.atCreate = nullptr;
    o.setActive(true);
    world.step();
    // The second activation picks up where the first stopped: a is only enabled, b gets its create
    // and enable, and both start in the next step.
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable", "b:create", "b:enable", "a:start", "b:start", "a:update",
                           "b:update"}));
}

TEST_F(LifecycleTest, DestroyedDuringCreationNeverStarts) {
    SceneObject& o = world.createObject("o");
    o.setActive(false);
    Recorder& a = addRecorder(o, "a");
    // Destroy only marks the object, so the activation under way still finishes and b is created
    // and enabled as well.
    a.atCreate = [](Recorder& self) { self.world().destroy(self.object()); };
    addRecorder(o, "b");
    Ref<Recorder> ref(a);
    Recorder& activator = addRecorder(world.createObject("activator"), "x");
    // Activates the object from an update, when this frame's starts have already run. The object
    // is gone by the end of the frame, before its own starts could come up.
    activator.atUpdate = [&](Recorder&) { o.setActive(true); };
    world.step();
    // Drops the activator's lines, leaving just those of the object under test.
    std::erase_if(g_log, [](const std::string& s) { return s.starts_with("x:"); });
    EXPECT_FALSE(ref);
    EXPECT_EQ(g_log, (Log_{"a:create", "a:enable", "b:create", "b:enable", "a:disable", "a:destroy",
                           "b:disable", "b:destroy"}));
}

TEST_F(LifecycleTest, HandlesReadAbsentAfterTheFrameOfDestroy) {
    struct IThing {
        virtual ~IThing() = default;
        virtual int value() const = 0;
    };
    struct Thing : Component, IThing {
        int value() const override { return 7; }
    };
    SceneObject& o = world.createObject("o");
    SceneObject& child = world.createObject("child", &o.transform());
    Thing& t = child.addComponent<Thing>();
    Ref<SceneObject> obj(o), childRef(child);
    Ref<Thing> thing(t);
    // IThing is a second base of Thing, so this pointer may differ from the component's own
    // address; the handle must still notice the component's end.
    Ref<IThing> iface(static_cast<IThing*>(&t));
    Ref<Transform> tr(child.transform());
    ASSERT_EQ(iface->value(), 7);
    // Only the parent is destroyed; the child, its component and its transform go with it.
    world.destroy(o);
    // All five handles stay valid until the step below carries out the removal.
    EXPECT_TRUE(obj && childRef && thing && iface && tr);
    world.step();
    EXPECT_FALSE(obj || childRef || thing || iface || tr);
    // A new object reusing storage is not reached through the old handles.
    SceneObject& other = world.createObject("other");
    other.addComponent<Thing>();
    EXPECT_FALSE(obj || thing);
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesTheObject) {
    SceneObject& o = world.createObject("o");
    Recorder& a = addRecorder(o, "a");
    addRecorder(o, "b");
    world.destroy(a);
    world.step();
    // The count of one also shows that the object's transform is not listed among its components.
    ASSERT_EQ(o.components().size(), 1u);
    EXPECT_EQ(o.getComponent<Recorder>()->label, "b");
}

TEST_F(LifecycleTest, ExecutionOrderThenTypeThenCreationOrder) {
    struct Early : Component {
        void onUpdate() override { g_log.push_back("early"); }
        static void describe(Describe<Early>& d) { d.executionOrder(-100); }
    };
    struct Other : Component {
        void onUpdate() override { g_log.push_back("other"); }
    };
    (void)ComponentType::of<Recorder>();
    (void)ComponentType::of<Other>(); // registered after Recorder, named before it
    SceneObject& o = world.createObject("o");
    addRecorder(o, "first");
    o.addComponent<Other>();
    o.addComponent<Early>();
    addRecorder(world.createObject("p"), "second");
    world.step();
    g_log.clear();
    world.step();
    // Early leads through its execution order of -100. Other and Recorder share the default order,
    // so the name decides, and the two recorders follow in creation order although they sit on
    // different objects.
    EXPECT_EQ(g_log, (Log_{"early", "other", "first:update", "second:update"}));
}

// Types order by name, not by when they registered (which follows how the program was linked); a
// type registered while components of others are out takes its place between them.
TEST_F(LifecycleTest, TypesOrderByNameWhateverTheirRegistration) {
    struct Zulu : Component {
        void onUpdate() override { g_log.push_back("zulu"); }
    };
    struct Alfa : Component {
        void onUpdate() override { g_log.push_back("alfa"); }
    };
    struct Mike : Component {
        void onUpdate() override { g_log.push_back("mike"); }
    };
    (void)ComponentType::of<Zulu>();
    (void)ComponentType::of<Alfa>();
    SceneObject& o = world.createObject("o");
    o.addComponent<Zulu>();
    o.addComponent<Alfa>();
    world.step();
    g_log.clear();
    world.step();
    EXPECT_EQ(g_log, (Log_{"alfa", "zulu"}));
    // The step that follows must fit the new type between Alfa and Zulu, whose components are
    // already being called.
    world.createObject("p").addComponent<Mike>(); // registers now
    o.addComponent<Alfa>();
    world.step();
    g_log.clear();
    world.step();
    // The second Alfa was created after Mike but is called before it, because type outranks
    // creation order.
    EXPECT_EQ(g_log, (Log_{"alfa", "alfa", "mike", "zulu"}));
}

TEST_F(LifecycleTest, TypesWithoutUpdateAreNeverVisited) {
    struct Quiet : Component {};
    // The flags tell which hooks a type overrides: Quiet has none, while Recorder overrides
    // onUpdate but not onFixedUpdate.
    EXPECT_FALSE(ComponentType::of<Quiet>().hasUpdate());
    EXPECT_TRUE(ComponentType::of<Recorder>().hasUpdate());
    EXPECT_FALSE(ComponentType::of<Recorder>().hasFixedUpdate());
}

TEST_F(LifecycleTest, DestroyAfterDelayFiresWhileInactive) {
    SceneObject& o = world.createObject("o");
    Ref<SceneObject> ref(o);
    world.destroy(o, 0.5f);
    o.setActive(false);
    // Stops at 0.4 of the 0.5 seconds; the next run reaches 0.6, past the deadline. The countdown
    // goes on although the object is inactive.
    world.runFor(0.4f);
    EXPECT_TRUE(ref);
    world.runFor(0.2f);
    EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, PhysicsStepsFollowScaledTime) {
    struct Fixed : Component {
        int steps = 0;
        void onFixedUpdate() override { ++steps; }
    };
    SceneObject& o = world.createObject("o");
    Fixed& f = o.addComponent<Fixed>();
    world.step(); // start
    // Discards whatever the starting step counted, so the totals below cover the timed runs alone.
    f.steps = 0;
    world.runFor(1.0f);
    // Fifty steps in one second means a physics step of 0.02 seconds. At scale 0 no scaled time
    // passes and the count stands still; at scale 0.5 one second yields 0.5 scaled seconds, or 25
    // more steps, making 75.
    EXPECT_EQ(f.steps, 50);
    world.time().setTimeScale(0);
    world.runFor(1.0f);
    EXPECT_EQ(f.steps, 50);
    world.time().setTimeScale(0.5f);
    world.runFor(1.0f);
    EXPECT_EQ(f.steps, 75);
}

// Components started in any order, some late (enabled after others were created) and some
// destroyed, are still called in execution order, then type, then creation order, every frame.
TEST_F(LifecycleTest, CallOrderHoldsUnderChurn) {
    // Static because the local classes below cannot use an automatic variable of the enclosing
    // function.
    static std::vector<std::pair<int, int>> calls; // (type rank, creation number)
    struct A : Component {
        int n = 0;
        void onUpdate() override { calls.push_back({1, n}); }
    };
    struct B : Component {
        int n = 0;
        void onUpdate() override { calls.push_back({2, n}); }
    };
    struct Late : Component {
        int n = 0;
        void onUpdate() override { calls.push_back({3, n}); }
    };
    struct First : Component {
        int n = 0;
        void onUpdate() override { calls.push_back({0, n}); }
        static void describe(Describe<First>& d) { d.executionOrder(-5); }
    };
    (void)ComponentType::of<A>();
    (void)ComponentType::of<B>();
    (void)ComponentType::of<Late>();
    std::vector<Component*> all;
    std::vector<SceneObject*> objects;
    int created = 0;
    // Gives each component an object of its own and appends to both lists, so index i in one
    // belongs to index i in the other. The number stored in n is the creation order.
    auto make = [&](int kind, bool enabled) {
        SceneObject& o = world.createObject("o");
        Component* c = nullptr;
        if (kind == 0) c = &o.addComponent<First>(), static_cast<First*>(c)->n = created;
        if (kind == 1) c = &o.addComponent<A>(), static_cast<A*>(c)->n = created;
        if (kind == 2) c = &o.addComponent<B>(), static_cast<B*>(c)->n = created;
        if (kind == 3) c = &o.addComponent<Late>(), static_cast<Late*>(c)->n = created;
        ++created;
        // Disabling comes after the component was added to an active object, so these have been
        // created and merely wait to be enabled.
        c->setEnabled(enabled);
        all.push_back(c);
        objects.push_back(&o);
    };
    for (int frame = 0; frame < 6; ++frame) {
        // The kinds cycle as 0, 3, 2, 1 in the first frame, and one component in five starts
        // disabled; the frame number shifts both patterns.
        for (int i = 0; i < 40; ++i)
            make((i * 7 + frame) % 4, (i + frame) % 5 != 0);
        // Some disabled ones start now, after younger ones; some objects go.
        for (size_t i = size_t(frame); i < all.size(); i += 9)
            if (all[i] && !all[i]->enabled()) all[i]->setEnabled(true);
        // Starts three places further on each frame, so different objects go each time, older ones
        // included.
        for (size_t i = size_t(frame) * 3; i < objects.size(); i += 11)
            if (objects[i]) {
                world.destroy(*objects[i]);
                objects[i] = nullptr;
                // The component goes with its object in the next step, so its pointer must not be
                // looked at when the expected calls are built.
                all[i] = nullptr;
            }
        // Lets pending starts and removals happen; the calls of the second step are the ones
        // compared.
        world.step();
        calls.clear();
        world.step();
        std::vector<std::pair<int, int>> expected;
        for (Component* c : all)
            if (c && c->isActiveAndEnabled()) {
                // Must match the first number each type records in onUpdate: First leads by
                // execution order, then A, B and Late by name.
                int rank = dynamic_cast<First*>(c) ? 0
                           : dynamic_cast<A*>(c)   ? 1
                           : dynamic_cast<B*>(c)   ? 2
                                                   : 3;
                int n = rank == 0   ? static_cast<First*>(c)->n
                        : rank == 1 ? static_cast<A*>(c)->n
                        : rank == 2 ? static_cast<B*>(c)->n
                                    : static_cast<Late*>(c)->n;
                expected.push_back({rank, n});
            }
        // The list was gathered in creation order with the types mixed. Pairs compare by rank and
        // then by number, so sorting yields the required call order.
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(calls, expected) << "frame " << frame;
    }
}
