/*
 * Feeds small JSON scenes, templates and assets to the engine's resource loader through a
 * temporary data folder, then checks the world, the returned errors and the log. The fixture gives
 * each test its own folder and world, installs Resources into that world and writes one template
 * and one asset that the scenes refer to. A test writes its files first, then loads them at once,
 * asynchronously or as a build without activation, and looks objects up by path. The counter
 * g_created shows whether component creation ran, and the template scene shows whether a refused
 * load left objects behind. The later tests turn a loaded world back into JSON and probe the size
 * limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/data/Resources.h"
#include "engine/data/StateDump.h"
#include "tests/data/TempData.h"
#include "tests/data/TestTypes.h"

namespace datatest {
// The JSON texts below use these same names in their "type" keys, and the expected error texts
// repeat them, as in "is a Decal asset; Ammo is wanted". A renamed type has to change in all three
// places.
FIELDOPS_COMPONENT(Peer);
FIELDOPS_COMPONENT(Kinds);
FIELDOPS_ASSET(Ammo);
FIELDOPS_ASSET(Decal);
} // namespace datatest

using namespace engine;
using namespace datatest;

namespace {

// The value 7 and the single child Lid are relied on further down: an instance must show them
// unless it overrides them, and the kept template must still have them afterwards.
const char* kCrate = R"({"name": "Crate", "components": [{"type": "Peer", "fields": {"value": 7}}],
                        "children": [{"name": "Lid"}]})";
// The drop field names Props/Crate, so reading this asset also brings in that template. This is
// one reason why a refused scene may still leave a root named Crate in the template scene.
const char* kRifle = R"({"type": "Ammo", "fields": {"damage": 20, "variance": 1.5,
                         "drop": {"template": "Props/Crate"}}})";

// Object A refers to "child" and "b" before either id has been declared, so the file loads only if
// references are resolved after all objects are known. The curve keys are out of order, one layer
// is a number and the other a name, and armour and hp are each left out once, so that sorting,
// name lookup and defaults can be seen.
const char* kGood = R"({"objects": [
  {"id": "a", "name": "A", "tag": "Player", "layer": 3,
   "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
   "components": [{"type": "Kinds", "id": "kinds", "fields": {
      "flag": true, "count": -7, "speed": 2.5, "precise": 0.125, "label": "hello",
      "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4], "rot": [0, 0.7071068, 0, 0.7071068],
      "tint": "#FF000080",
      "curve": [{"time": 1, "value": 2, "inTangent": "Infinity"}, {"time": 0, "value": 0}],
      "mode": "Attack", "list": [1, 2, 3], "stats": {"hp": 5, "tags": ["x", "y"]},
      "squads": [{"hp": 2}, {"armour": 0.5}],
      "other": "b", "where": "child", "peer": "b", "prefab": {"template": "Props/Crate"},
      "ammo": "ammo/Rifle",
      "onHit": [{"target": "b", "component": "Peer", "op": "Set", "passEventArgument": true},
                {"target": "child", "op": "SetActive", "arg": true}],
      "arg": {"object": "b"}, "refs": ["a", null, "child"]}}],
   "children": [{"id": "child", "name": "Child", "active": false}]},
  {"id": "b", "name": "B", "layer": "Ignore Raycast",
   "components": [{"type": "Peer", "enabled": false, "fields": {"value": 42}}]},
  {"id": "crate", "template": "Props/Crate", "name": "Crate1", "transform": {"position": [5, 0, 0]}}
]})";

// Fresh state for each test. SetUp must run before resources is used, since the pointer is null
// until then.
struct Loader : ::testing::Test {
    // Members are destroyed in reverse order, so the world goes before the folder that its files
    // came from.
    TempData data;
    TestWorld world;
    // Not owned: it points at the object that Resources::install returns by reference.
    Resources* resources = nullptr;
    void SetUp() override {
        // The counter is global and outlives a test, while the tests compare it with absolute
        // numbers such as 0, 1 and 2.
        g_created = 0;
        resources = &Resources::install(world);
        data.write("resources/Props/Crate.json", kCrate);
        data.write("assets/ammo/Rifle.json", kRifle);
    }
    // Counts what visitAll reaches. The refused-file tests expect 0 here even when Crate is still
    // kept in the template scene, so kept templates must stay outside this count.
    size_t objectCount() {
        size_t n = 0;
        // The comma expression counts the object and then returns true whatever the count is, so
        // the visit is not cut short.
        world.visitAll([&](SceneObject&) { return ++n, true; });
        return n;
    }
};

// Absorbs float rounding but still tells neighbouring colour bytes apart: one step of 1/255 is
// about 0.0039, far above 0.00001.
bool near(float a, float b) {
    return std::fabs(a - b) < 1e-5f;
}

} // namespace

// Loads kGood once and follows each kind of value from its JSON text to the field in memory. The
// last step fires the event and changes the world, so checks of the loaded state have to come
// before it.
TEST_F(Loader, SceneFileSetsEveryKindOfField) {
    data.write("scenes/Good.json", kGood);
    LogCapture log;
    // An assertion that ends the test, because everything below dereferences objects that exist
    // only after a successful load.
    ASSERT_TRUE(world.loadSceneNow("Good"));
    EXPECT_EQ(log.count(LogLevel::Error), 0);

    SceneObject* a = world.findByPath("A");
    SceneObject* b = world.findByPath("B");
    SceneObject* child = world.findByPath("A/Child");
    ASSERT_TRUE(a && b && child);
    EXPECT_EQ(a->tag(), "Player");
    EXPECT_EQ(a->layer(), 3);
    EXPECT_EQ(b->layer(), 2); // by name
    EXPECT_FALSE(child->activeSelf());
    // A is a root object, so its world position equals the position in the file and can be
    // compared exactly.
    EXPECT_EQ(a->transform().position(), Vector3(1, 2, 3));
    EXPECT_EQ(a->transform().localScale(), Vector3(2, 2, 2));
    // A turn of 90 degrees about Y brings forward onto +X. The sines and cosines leave small
    // rounding errors, hence a distance and not equality.
    EXPECT_LT(Vector3::distance(a->transform().forward(), Vector3(1, 0, 0)), 1e-5f);

    Kinds& k = *a->getComponent<Kinds>();
    EXPECT_TRUE(k.flag);
    EXPECT_EQ(k.count, -7);
    // 2.5 and 0.125 are exact in binary, so the number must survive parsing and narrowing without
    // any tolerance.
    EXPECT_EQ(k.speed, 2.5f);
    EXPECT_EQ(k.precise, 0.125);
    EXPECT_EQ(k.label, "hello");
    EXPECT_EQ(k.v2, Vector2(1, 2));
    EXPECT_EQ(k.v4, Vector4(1, 2, 3, 4));
    EXPECT_TRUE(near(k.rot.y, 0.7071068f) && near(k.rot.w, 0.7071068f));
    // The text #FF000080 gives red 255/255 = 1, green 0 and alpha 0x80 = 128, which is 128/255 or
    // about 0.502.
    EXPECT_TRUE(near(k.tint.r, 1) && near(k.tint.g, 0) && near(k.tint.a, 128 / 255.0f));
    ASSERT_EQ(k.curve.keys.size(), 2u);
    EXPECT_EQ(k.curve.keys[0].time, 0); // sorted by time
    // The key at time 1 is first in the file and second after sorting, so its tangent is found at
    // index 1. JSON has no literal for infinity, so the file spells it as a string.
    EXPECT_TRUE(std::isinf(k.curve.keys[1].inTangent));
    EXPECT_EQ(k.mode, Mode::Attack);
    EXPECT_EQ(k.list, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(k.stats.hp, 5);
    EXPECT_EQ(k.stats.armour, 0); // absent: keeps its default
    EXPECT_EQ(k.stats.tags, (std::vector<std::string>{"x", "y"}));
    ASSERT_EQ(k.squads.size(), 2u);
    EXPECT_EQ(k.squads[0].hp, 2);
    // The second element leaves hp out and gets the default 1. It must not inherit the 2 read for
    // the element before it.
    EXPECT_EQ(k.squads[1].hp, 1);
    EXPECT_EQ(k.squads[1].armour, 0.5f);

    // References by local id, forwards too; a component field given an object takes its component.
    EXPECT_EQ(k.other.get(), b);
    // The id "child" names an object, while this field holds a component, so the loader has to
    // pick that object's transform.
    EXPECT_EQ(k.where.get(), &child->transform());
    EXPECT_EQ(k.peer.get(), b->getComponent<Peer>());
    EXPECT_FALSE(b->getComponent<Peer>()->enabled());
    ASSERT_EQ(k.refs.size(), 3u);
    EXPECT_EQ(k.refs[0].get(), a);
    // A null entry keeps its place as an empty reference. Dropping it would shift "child" to index
    // 1.
    EXPECT_EQ(k.refs[1].get(), nullptr);
    EXPECT_EQ(k.refs[2].get(), child);
    // The alternative is checked first because std::get throws when the variant holds another one.
    ASSERT_TRUE(std::holds_alternative<Ref<SceneObject>>(k.arg));
    EXPECT_EQ(std::get<Ref<SceneObject>>(k.arg).get(), b);

    // Templates: the field names the kept template; the instance is a copy with overrides.
    SceneObject* crate = resources->loadTemplate("Props/Crate");
    ASSERT_NE(crate, nullptr);
    // Comparing pointers proves that the field refers to the kept template itself; a copy with
    // equal contents would fail here.
    EXPECT_EQ(k.prefab.get(), crate);
    SceneObject* instance = world.findByPath("Crate1");
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, crate);
    EXPECT_EQ(instance->transform().position(), Vector3(5, 0, 0));
    // The scene overrides only the name and the position, so 7 must have come from kCrate.
    EXPECT_EQ(instance->getComponent<Peer>()->value, 7);
    EXPECT_NE(world.findByPath("Crate1/Lid"), nullptr);

    // The asset is read once and shared; its template reference is the same kept template.
    ASSERT_TRUE(k.ammo);
    EXPECT_EQ(k.ammo->damage, 20);
    // The scene and the asset file each name Props/Crate, and both must arrive at one object. This
    // holds only if templates are looked up by path before they are built.
    EXPECT_EQ(k.ammo->drop.get(), crate);
    EXPECT_EQ(k.ammo.path(), "ammo/Rifle");

    // Event bindings call through to their targets.
    k.onHit.invoke(9);
    EXPECT_EQ(b->getComponent<Peer>()->value, 9);
    EXPECT_TRUE(child->activeSelf());
}

// Guards the order of a load: all fields and references are set before creation starts for any
// component.
TEST_F(Loader, EveryObjectOfALoadIsWiredBeforeTheFirstCreate) {
    data.write("scenes/Good.json", kGood);
    ASSERT_TRUE(world.loadSceneNow("Good"));
    // Kinds comes first in the file and reads its peer (later in the file) at creation.
    EXPECT_EQ(world.findByPath("A")->getComponent<Kinds>()->peerValueAtCreate, 42);
}

// Covers the two ways a reference can behave when a template is copied: one that points inside the
// template must move to the copy, one that points elsewhere must stay.
TEST_F(Loader, TemplatesAreReadOnceAndSpawnedWithInnerReferencesRemapped) {
    // A template file is a single object at the top level, without the "objects" list of a scene.
    // Its ids are local to the file, and "barrel" is used before the child that declares it.
    data.write("resources/Turret.json", R"({"name": "Turret", "components": [
        {"type": "Kinds", "fields": {"other": "barrel", "peer": "barrel", "prefab": {"template": "Props/Crate"}}}],
        "children": [{"id": "barrel", "name": "Barrel", "components": [{"type": "Peer"}]}]})");
    SceneObject* t = resources->loadTemplate("Turret");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(resources->loadTemplate("Turret"), t);
    EXPECT_FALSE(t->activeInHierarchy());
    // A kept template must not turn up in searches, or game code could find and change the master
    // copy.
    EXPECT_EQ(world.findByName("Turret"), nullptr);
    EXPECT_EQ(resources->templatePathOf(*t), "Turret");
    EXPECT_EQ(g_created, 0); // templates never run

    SceneObject& copy = world.spawn(*t);
    Kinds& k = *copy.getComponent<Kinds>();
    SceneObject* barrel = &copy.transform().find("Barrel")->object();
    // Without remapping, this would be the Barrel inside the template t, and each spawned turret
    // would share it.
    EXPECT_EQ(k.other.get(), barrel);
    EXPECT_EQ(k.peer.get(), barrel->getComponent<Peer>());
    EXPECT_EQ(k.prefab.get(), resources->loadTemplate("Props/Crate")); // outside the copy: kept
    // The two creations are Kinds on the turret and Peer on its barrel. The Peer of the kept Crate
    // is not counted because that template never becomes a live object here.
    EXPECT_EQ(g_created, 2);
}

// A caller may ask for a template just to see whether it exists, so absence alone logs nothing. A
// file that exists but cannot be read logs an error.
TEST_F(Loader, AMissingTemplateIsQuietAndABrokenOneIsReportedOnce) {
    LogCapture log;
    EXPECT_EQ(resources->loadTemplate("Nowhere"), nullptr);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    data.write("resources/Broken.json", R"({"name": "Broken", "components": [{"type": "Nope"}]})");
    EXPECT_EQ(resources->loadTemplate("Broken"), nullptr);
    // The second request fails as well but must not log again, so the failure has to be remembered
    // per path.
    EXPECT_EQ(resources->loadTemplate("Broken"), nullptr);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("unknown component type \"Nope\""));
    // The object named Broken may have been started before its component type was rejected, so
    // this checks that no part of it stays.
    EXPECT_TRUE(world.templateScene().rootObjects().empty());
}

// One error list runs through all three requests. It must be empty after the two good ones, so the
// single entry at the end belongs to the wrong type.
TEST_F(Loader, AssetsAreSharedAndTypeChecked) {
    data.write("assets/decals/Mud.json", R"({"type": "Decal", "fields": {"texture": "mud"}})");
    std::vector<LoadError> errors;
    auto first = resources->loadAsset("ammo/Rifle", AssetTypes::of<Ammo>(), errors);
    auto second = resources->loadAsset("ammo/Rifle", AssetTypes::of<Ammo>(), errors);
    EXPECT_TRUE(first);
    // Equality means that both requests gave the same asset, not two objects read from the same
    // file.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(errors.empty());
    // The file itself is valid. Only the type asked for differs from the one it declares, and the
    // caller gets an empty result with a reason.
    EXPECT_FALSE(resources->loadAsset("decals/Mud", AssetTypes::of<Ammo>(), errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].reason.find("is a Decal asset; Ammo is wanted"), std::string::npos);
}

// Tests how a scene edits its copy of a template. A child entry with "name" adds a new object,
// while one with "path" changes an object that the copy already has.
TEST_F(Loader, ATemplateInstanceSetsAddsAndReachesIntoItsCopy) {
    // Kinds refers to "hinge" and "lid", whose ids come later in the file. The ids "peer" and
    // "lid" are given to parts that come from the template, so copied parts have to be reachable
    // by id as well.
    data.write("scenes/Instance.json", R"({"objects": [{"template": "Props/Crate", "name": "C",
      "components": [{"type": "Peer", "id": "peer", "enabled": false, "fields": {"value": 9}},
                     {"type": "Kinds", "fields": {"other": "hinge", "peer": "peer", "where": "lid"}}],
      "children": [{"name": "Handle"},
                   {"path": "Lid", "id": "lid", "transform": {"position": [0, 1, 0]},
                    "components": [{"type": "Peer", "fields": {"value": 3}}],
                    "children": [{"name": "Hinge", "id": "hinge"}]}]}]})");
    LogCapture log;
    ASSERT_TRUE(world.loadSceneNow("Instance"));
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    SceneObject* c = world.findByPath("C");
    SceneObject* lid = world.findByPath("C/Lid");
    SceneObject* hinge = world.findByPath("C/Lid/Hinge");
    ASSERT_TRUE(c && lid && hinge);
    EXPECT_TRUE(world.findByPath("C/Handle"));
    // The copy's own Peer is set, not joined by a second one; a type it lacks is added.
    auto peers = c->getComponents<Peer>();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]->value, 9);
    EXPECT_FALSE(peers[0]->enabled());
    Kinds* k = c->getComponent<Kinds>();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->other.get(), hinge);
    EXPECT_EQ(k->peer.get(), peers[0]);
    EXPECT_EQ(k->where.get(), &lid->transform());
    ASSERT_TRUE(lid->getComponent<Peer>());
    // Lid has no Peer in kCrate, so the one found here was added by the scene.
    EXPECT_EQ(lid->getComponent<Peer>()->value, 3);
    EXPECT_EQ(lid->transform().localPosition(), Vector3(0, 1, 0));
    // The kept template is untouched.
    SceneObject* crate = resources->loadTemplate("Props/Crate");
    ASSERT_TRUE(crate);
    EXPECT_EQ(crate->getComponent<Peer>()->value, 7);
    EXPECT_FALSE(crate->getComponent<Kinds>());
    EXPECT_EQ(crate->transform().find("Lid")->object().getComponent<Peer>(), nullptr);
    // Still only Lid: Handle went to the instance. A change that reached the template would appear
    // in each later copy.
    EXPECT_EQ(crate->transform().childCount(), 1);
}

// ------------------------------------------------------------------ refused files

namespace {
// One file that must be refused, with the error it must give. The strings are borrowed pointers,
// so computed texts need an owner that outlives the case.
struct BrokenCase {
    const char* name;
    const char* scene;     // scenes/Broken.json
    const char* extraFile; // optional other file: "path=text"
    const char* file;      // the file the error names, relative to the data folder
    // A JSON Pointer into the file named above, compared exactly. It is empty when the error
    // concerns the whole file.
    const char* pointer;
    const char* reason; // part of the reason
};

// Wraps fields of a Kinds component on object "A" (id "a"; its component has id "kinds"), with a
// Peer object "B" (id "b") beside it.
std::string kinds(const std::string& fields) {
    // The argument is pasted in as it is, so it must be a complete JSON object with its braces. It
    // need not be valid for Kinds, which is the point of most callers.
    return R"({"objects": [{"id": "a", "name": "A", "components": [{"type": "Kinds", "id": "kinds", "fields": )" +
           fields + R"(}]}, {"id": "b", "name": "B", "components": [{"type": "Peer"}]}]})";
}

// Where kinds() places the fields, written as a JSON Pointer. It has to follow any change to the
// layout of that text.
const std::string F = "/objects/0/components/0/fields";

std::vector<BrokenCase> brokenCases() {
    // A deque does not move its elements on push_back. In a growing vector the strings would move,
    // and the c_str() of a short one would dangle. It is static because the returned cases outlive
    // this call.
    static std::deque<std::string> keep; // owns the texts of the cases below (stable addresses)
    // Builds the whole scene text for a set of fields and returns a pointer into the kept string.
    auto k = [](const std::string& fields) {
        keep.push_back(kinds(fields));
        return keep.back().c_str();
    };
    // For example, p("/speed") gives "/objects/0/components/0/fields/speed".
    auto p = [](const std::string& s) {
        keep.push_back(F + s);
        return keep.back().c_str();
    };
    const char* S = "scenes/Broken.json";
    // The pointers show where blame must fall. A repeated id is blamed on its second use, a
    // template's own mistake on the template file, but a template that does not exist on the scene
    // that names it. The numbers sit just past a limit: 3000000000 exceeds 2147483647, 1e300 fits
    // a double but not a float, and 1e999 fits neither. The late error has a valid object in front
    // of it, to show that nothing of that object is kept.
    return {
        {"syntax", R"({"objects": [)", nullptr, S, "", "not valid JSON at line 1"},
        {"syntax on a later line", "{\n\"objects\": [\n{\"name\": \"A\",}]}", nullptr, S, "", "line 3"},
        {"repeated key", R"({"objects": [{"name": "A", "name": "B"}]})", nullptr, S, "/objects/0/name",
         "appears twice"},
        {"not an object", "[]", nullptr, S, "", "a scene file is an object"},
        {"unknown top key", R"({"objects": [], "extra": 1})", nullptr, S, "/extra", "unknown key \"extra\""},
        {"no name", R"({"objects": [{"components": []}]})", nullptr, S, "/objects/0", "needs a \"name\""},
        {"unknown object key", R"({"objects": [{"name": "A", "colour": 1}]})", nullptr, S,
         "/objects/0/colour", "unknown key \"colour\""},
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", nullptr, S,
         "/objects/0/components/0/type", "unknown component type \"Nope\""},
        {"layer out of range", R"({"objects": [{"name": "A", "layer": 40}]})", nullptr, S, "/objects/0/layer",
         "0 to 31"},
        {"unknown layer name", R"({"objects": [{"name": "A", "layer": "Nope"}]})", nullptr, S,
         "/objects/0/layer", "no layer is named \"Nope\""},
        {"bad transform", R"({"objects": [{"name": "A", "transform": {"position": [1, 2]}}]})", nullptr, S,
         "/objects/0/transform/position", "expected [x, y, z]"},
        {"repeated id", R"({"objects": [{"id": "x", "name": "A"}, {"id": "x", "name": "B"}]})", nullptr, S,
         "/objects/1/id", "used twice"},
        {"late error leaves nothing", R"({"objects": [{"name": "Fine", "children": [{"name": "Kid"}],
            "components": [{"type": "Peer"}]}, {"name": "Bad", "components": [{"type": "Peer", "fields": {"value": "x"}}]}]})",
         nullptr, S, "/objects/1/components/0/fields/value", "expected an integer, got a string"},
        {"unknown field", k(R"({"speeed": 1})"), nullptr, S, p("/speeed"),
         "unknown field \"speeed\" of Kinds"},
        {"float given a string", k(R"({"speed": "fast"})"), nullptr, S, p("/speed"),
         "expected a number, got a string"},
        {"int with a fraction", k(R"({"count": 1.5})"), nullptr, S, p("/count"), "expected an integer"},
        {"int out of range", k(R"({"count": 3000000000})"), nullptr, S, p("/count"),
         "beyond the 32-bit range"},
        {"float out of range", k(R"({"speed": 1e300})"), nullptr, S, p("/speed"), "beyond the float range"},
        {"number past a double", k(R"({"speed": 1e999})"), nullptr, S, p("/speed"),
         "the number 1e999 at line 1, column"},
        {"bool given a number", k(R"({"flag": 1})"), nullptr, S, p("/flag"), "expected a boolean"},
        {"vector element", k(R"({"v3": [1, "x", 3]})"), nullptr, S, p("/v3/1"), "expected a number"},
        {"zero quaternion", k(R"({"rot": [0, 0, 0, 0]})"), nullptr, S, p("/rot"), "zero length"},
        {"bad colour", k(R"({"tint": "#GG0000"})"), nullptr, S, p("/tint"), "expected a colour"},
        {"curve key without value", k(R"({"curve": [{"time": 0}]})"), nullptr, S, p("/curve/0"),
         "needs a time and a value"},
        {"curve keys at one time", k(R"({"curve": [{"time": 1, "value": 0}, {"time": 1, "value": 2}]})"),
         nullptr, S, p("/curve"), "two keys at the time"},
        {"unknown enum name", k(R"({"mode": "Run"})"), nullptr, S, p("/mode"), "unknown name \"Run\""},
        {"list given an object", k(R"({"list": {}})"), nullptr, S, p("/list"), "expected an array"},
        {"record given a number", k(R"({"stats": 3})"), nullptr, S, p("/stats"), "expected an object"},
        {"unknown record field", k(R"({"squads": [{"hp": 1, "mana": 2}]})"), nullptr, S, p("/squads/0/mana"),
         "unknown field \"mana\""},
        {"dangling reference", k(R"({"other": "ghost"})"), nullptr, S, p("/other"),
         "no object or component has the id \"ghost\""},
        {"component for an object field", k(R"({"other": "kinds"})"), nullptr, S, p("/other"),
         "is a component"},
        {"object without the component", k(R"({"peer": "a"})"), nullptr, S, p("/peer"),
         "has no component that the field takes"},
        {"component of another type", k(R"({"peer": "kinds"})"), nullptr, S, p("/peer"), "is a Kinds"},
        {"missing template", k(R"({"prefab": {"template": "Nope"}})"), nullptr, S, p("/prefab/template"),
         "the template \"Nope\" does not load"},
        {"template outside the data folder", k(R"({"prefab": {"template": "../secret"}})"), nullptr,
         "../secret", "", "not a usable resource path"},
        {"missing template instance", R"({"objects": [{"template": "Nope"}]})", nullptr, S,
         "/objects/0/template", "does not load"},
        {"broken template", R"({"objects": [{"template": "Bad"}]})",
         R"(resources/Bad.json={"name": "Bad", "components": [{"type": "Peer", "fields": {"value": true}}]})",
         "resources/Bad.json", "/components/0/fields/value", "expected an integer"},
        {"template containing itself", R"({"objects": [{"template": "Loop"}]})",
         R"(resources/Loop.json={"name": "Loop", "children": [{"template": "Loop"}]})", "resources/Loop.json",
         "", "contains itself"},
        {"path outside a template instance", R"({"objects": [{"name": "A", "children": [{"path": "B"}]}]})",
         nullptr, S, "/objects/0/children/0/path", "only in the children of a template instance"},
        {"path the template lacks",
         R"({"objects": [{"template": "Props/Crate", "children": [{"path": "Nope"}]}]})", nullptr, S,
         "/objects/0/children/0/path", "has no object at \"Nope\""},
        {"path with a name",
         R"({"objects": [{"template": "Props/Crate", "children": [{"path": "Lid", "name": "X"}]}]})", nullptr,
         S, "/objects/0/children/0", "takes no \"name\""},
        {"component of a type the copy has twice",
         R"({"objects": [{"template": "Twin", "components": [{"type": "Peer", "fields": {"value": 1}}]}]})",
         R"(resources/Twin.json={"name": "Twin", "components": [{"type": "Peer"}, {"type": "Peer"}]})", S,
         "/objects/0/components/0/type", "ambiguous"},
        {"missing asset", k(R"({"ammo": "ammo/None"})"), nullptr, S, p("/ammo"), "does not load"},
        {"asset of another type", k(R"({"ammo": "decals/Mud"})"),
         R"(assets/decals/Mud.json={"type": "Decal", "fields": {"texture": "mud"}})",
         "assets/decals/Mud.json", "", "is a Decal asset; Ammo is wanted"},
        {"broken asset", k(R"({"ammo": "ammo/Bad"})"),
         R"(assets/ammo/Bad.json={"type": "Ammo", "fields": {"damage": "lots"}})", "assets/ammo/Bad.json",
         "/fields/damage", "expected an integer"},
        {"binding to an unknown operation",
         k(R"({"onHit": [{"target": "b", "component": "Peer", "op": "Nope"}]})"), nullptr, S, p("/onHit/0"),
         "Peer has no operation \"Nope\""},
        {"binding argument that does not fit",
         k(R"({"onHit": [{"target": "b", "component": "Peer", "op": "Set", "arg": "x"}]})"), nullptr, S,
         p("/onHit/0"), "Peer.Set takes int"},
        {"binding without a target", k(R"({"onHit": [{"component": "Peer", "op": "Ping"}]})"), nullptr, S,
         p("/onHit/0"), "needs a target"},
        {"binding to a component the target lacks",
         k(R"({"onHit": [{"target": "a", "component": "Peer", "op": "Ping"}]})"), nullptr, S, p("/onHit/0"),
         "has no Peer"},
        {"binding to an object operation", k(R"({"onHit": [{"target": "b", "op": "Explode"}]})"), nullptr, S,
         p("/onHit/0"), "objects have only the operation SetActive"},
    };
}
} // namespace

// Runs all cases in one fixture, so extra files and kept templates from earlier cases stay around.
// New cases need file names of their own for that reason.
TEST_F(Loader, BrokenFilesAreRefusedWholeWithFilePointerAndReason) {
    for (const BrokenCase& c : brokenCases()) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that a stray creation is charged to the case that caused it.
        g_created = 0;
        data.write("scenes/Broken.json", c.scene);
        if (c.extraFile) {
            std::string extra = c.extraFile;
            // Splits at the first equals sign: the path must not contain one, while the JSON after
            // it may.
            size_t eq = extra.find('=');
            data.write(extra.substr(0, eq), extra.substr(eq + 1));
        }
        LogCapture log;
        // The load gives only true or false, so the file is built a second time below to collect
        // the errors as a list. A template that already failed in this load must still hand its
        // errors to that second attempt.
        EXPECT_FALSE(world.loadSceneNow("Broken"));
        std::vector<LoadError> errors;
        resources->buildSceneFile("Broken", errors);
        // Nothing of it is left, and none of it ran.
        EXPECT_EQ(objectCount(), 0u);
        EXPECT_EQ(g_created, 0);
        // Crate is a good template that some cases load before they fail, and it may stay. Any
        // other root would be a leftover of the refused file.
        for (SceneObject* t : world.templateScene().rootObjects())
            EXPECT_EQ(t->name(), "Crate") << "a refused file left a template behind";

        // Errors name files by their full path, except for a path that is refused before it is
        // resolved, which appears as written. The std::string makes this a comparison of texts,
        // not of addresses.
        std::string wantFile = std::string(c.file) == "../secret" ? "../secret" : data.file(c.file);
        // One matching error is enough, since a file may have several. File and pointer must be
        // equal, while the reason need only contain the expected words.
        bool found = false;
        for (auto& e : errors)
            found = found || (e.file == wantFile && e.pointer == c.pointer &&
                              e.reason.find(c.reason) != std::string::npos);
        std::string all;
        for (auto& e : errors)
            all += "\n  " + e.text();
        EXPECT_TRUE(found) << "wanted " << c.file << " " << c.pointer << ": " << c.reason << "; got" << all;
        // The same errors reach the log.
        EXPECT_TRUE(!errors.empty() && log.contains(errors.front().text()));
    }
}

// Reading goes on after a bad field, so the author of a file sees all mistakes in one run.
TEST_F(Loader, EveryErrorOfAFileIsReported) {
    data.write("scenes/Many.json", kinds(R"({"speed": "x", "count": 0.5, "mode": "Run", "ghost": 1})"));
    std::vector<LoadError> errors;
    EXPECT_FALSE(resources->buildSceneFile("Many", errors));
    // One each for the string in speed, the fraction in count, the unknown mode and the unknown
    // field ghost.
    EXPECT_EQ(errors.size(), 4u);
}

TEST_F(Loader, ManyIdsResolveForwardsAndARepeatedOneNamesTheFirst) {
    // Enough ids that their table grows several times; each object points at the next one.
    const int n = 300;
    // Builds a ring: object i has the id o<i> and refers to o<i+1>, and the modulo makes o299
    // refer back to o0. All references but the last point forwards.
    auto scene = [&](bool repeat) {
        std::string text = R"({"objects": [)";
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"id": "o)") + std::to_string(i) + R"(", "name": "O)" +
                    std::to_string(i) + R"(", "components": [{"type": "Kinds", "fields": {"other": "o)" +
                    std::to_string((i + 1) % n) + R"("}}]})";
        // The extra object comes after 300 others and so has index 300. It reuses the id of the
        // object at index 150.
        if (repeat) text += R"(, {"id": "o150", "name": "Again"})";
        return text + "]}";
    };
    data.write("scenes/Chain.json", scene(false));
    ASSERT_TRUE(world.loadSceneNow("Chain"));
    int linked = 0;
    world.visitAll([&](SceneObject& o) {
        // Adds 1 for each correct link. For O17 the number after the letter is 17, so the target
        // must be named O18; for O299 it must be O0. The test for an empty reference comes first,
        // so a broken link counts as 0 and is not dereferenced.
        if (Kinds* k = o.getComponent<Kinds>())
            linked +=
                k->other && k->other->name() == "O" + std::to_string((std::stoi(o.name().substr(1)) + 1) % n);
        return true;
    });
    EXPECT_EQ(linked, n);

    data.write("scenes/Twice.json", scene(true));
    std::vector<LoadError> errors;
    EXPECT_FALSE(resources->buildSceneFile("Twice", errors));
    // The many valid references, including the one to o150, must not add errors of their own.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].pointer, "/objects/300/id");
    EXPECT_EQ(errors[0].reason, "the id \"o150\" is used twice in this file (first at /objects/150/id)");
}

// The checks are static calls that return a list of errors, empty for a good file. They must work
// without creating components and without replacing the current world.
TEST_F(Loader, CheckingAFileRunsNoComponent) {
    data.write("scenes/Good.json", kGood);
    EXPECT_TRUE(Resources::checkSceneFile("Good").empty());
    EXPECT_TRUE(Resources::checkTemplateFile("Props/Crate").empty());
    EXPECT_TRUE(Resources::checkAssetFile("ammo/Rifle").empty());
    EXPECT_EQ(g_created, 0);
    // A check that needs a world for its work has to put the previous one back.
    EXPECT_EQ(World::current(), &world);
    data.write("assets/Odd.json", R"({"type": "Nothing"})");
    auto errors = Resources::checkAssetFile("Odd");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].reason.find("unknown asset type \"Nothing\""), std::string::npos);
}

// ------------------------------------------------------------------ asynchronous loads

TEST_F(Loader, AsyncLoadHoldsAtNineTenthsUntilAllowedThenActivatesAtTheEndOfAFrame) {
    data.write("scenes/Good.json", kGood);
    data.write("scenes/First.json", R"({"objects": [{"name": "Old", "components": [{"type": "Peer"}]}]})");
    ASSERT_TRUE(world.loadSceneNow("First"));
    auto load = resources->loadSceneAsync("Good");
    // Set before the first step, because a scene that is allowed to activate would replace First
    // as soon as it was built.
    load->allowSceneActivation = false;
    EXPECT_EQ(load->progress(), 0.0f);
    // More frames than the load needs, to show that it waits at 0.9 however long activation is
    // withheld.
    for (int i = 0; i < 5; ++i)
        world.step();
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_FALSE(load->isDone());
    EXPECT_EQ(world.activeScene().name(), "First");
    EXPECT_NE(world.findByPath("Old"), nullptr);
    EXPECT_EQ(world.findByPath("A"), nullptr); // built ahead, but not part of any loaded scene
    int createdBefore = g_created;
    // The components of Good exist by now but have not been created, so the count still stands at
    // one.
    EXPECT_EQ(createdBefore, 1); // only the old scene's Peer

    load->allowSceneActivation = true;
    // A single frame is enough, as only the activation was left to do.
    world.step();
    EXPECT_TRUE(load->isDone());
    EXPECT_FALSE(load->failed());
    EXPECT_EQ(load->progress(), 1.0f);
    EXPECT_EQ(world.activeScene().name(), "Good");
    EXPECT_EQ(world.findByPath("Old"), nullptr);
    ASSERT_NE(world.findByPath("A"), nullptr);
    EXPECT_TRUE(world.findByPath("A")->activeInHierarchy());
    // Staging must not weaken the wiring rule: creation runs at activation, with the peer's value
    // already set.
    EXPECT_EQ(world.findByPath("A")->getComponent<Kinds>()->peerValueAtCreate, 42);
}

// A failed load must be harmless to the running game: the old scene stays active and the failure
// shows in the handle and the log.
TEST_F(Loader, AsyncLoadOfABrokenSceneKeepsTheCurrentOne) {
    data.write("scenes/First.json", R"({"objects": [{"name": "Old"}]})");
    data.write("scenes/Broken.json", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})");
    ASSERT_TRUE(world.loadSceneNow("First"));
    LogCapture log;
    auto load = resources->loadSceneAsync("Broken");
    world.step(3);
    EXPECT_TRUE(load->isDone());
    EXPECT_TRUE(load->failed());
    EXPECT_EQ(world.activeScene().name(), "First");
    EXPECT_NE(world.findByPath("Old"), nullptr);
    EXPECT_TRUE(log.contains("unknown component type \"Nope\""));
    EXPECT_TRUE(world.templateScene().rootObjects().empty());

    auto missing = resources->loadSceneAsync("Nowhere");
    // No frame is stepped here: a scene name without a file fails within the call itself.
    EXPECT_TRUE(missing->isDone() && missing->failed());
}

// The staged objects sit in the template scene until activation, so a load that loses its turn has
// to remove them.
TEST_F(Loader, AsyncLoadOvertakenByAnotherLoadLeavesNothingBehind) {
    data.write("scenes/Good.json", kGood);
    data.write("scenes/Other.json", R"({"objects": [{"name": "Other"}]})");
    auto load = resources->loadSceneAsync("Good");
    load->allowSceneActivation = false;
    world.step();
    EXPECT_FALSE(world.templateScene().rootObjects().empty()); // staged
    // This only queues the scene. It takes effect in the next step, together with the activation
    // allowed on the following line.
    world.loadScene("Other");
    load->allowSceneActivation = true;
    // Both requested in the same frame: the load already pending wins; ours is refused and what
    // it staged goes.
    world.step();
    EXPECT_TRUE(load->isDone());
    EXPECT_TRUE(load->failed());
    EXPECT_EQ(world.activeScene().name(), "Other");
    // Good refers to Props/Crate, so that template was loaded along the way and is kept; the
    // staged A, B and Crate1 must be gone.
    for (SceneObject* t : world.templateScene().rootObjects())
        EXPECT_EQ(t->name(), "Crate");
}

// The refused request is finished and failed at once, and the first one must carry on undisturbed.
TEST_F(Loader, ASecondAsyncLoadWhileOneIsInFlightIsRefused) {
    data.write("scenes/Good.json", kGood);
    data.write("scenes/Other.json", R"({"objects": [{"name": "Other"}]})");
    auto first = resources->loadSceneAsync("Good");
    LogCapture log;
    auto second = resources->loadSceneAsync("Other");
    EXPECT_TRUE(second->isDone() && second->failed());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "another scene load is pending"));
    world.step(3);
    EXPECT_TRUE(first->isDone() && !first->failed());
    EXPECT_EQ(world.activeScene().name(), "Good");
}

// ------------------------------------------------------------------ writing

TEST_F(Loader, TheDumpWritesFieldsThroughTheSameDeclaration) {
    data.write("scenes/Good.json", kGood);
    ASSERT_TRUE(world.loadSceneNow("Good"));
    Kinds& k = *world.findByPath("A")->getComponent<Kinds>();
    OrderedJson f = dumpFields(world, k);
    EXPECT_EQ(f["flag"], true);
    EXPECT_EQ(f["count"], -7);
    EXPECT_EQ(f["speed"], 2.5);
    EXPECT_EQ(f["label"], "hello");
    EXPECT_EQ(f["v3"], OrderedJson::parse("[1, 2, 3]"));
    EXPECT_EQ(f["mode"], "Attack");
    // Armour was absent from the file but is written with its default, so a dump shows the full
    // state and not just the overrides.
    EXPECT_EQ(f["stats"], OrderedJson::parse(R"({"hp": 5, "armour": 0, "tags": ["x", "y"]})"));
    EXPECT_EQ(f["other"], "B");
    EXPECT_EQ(f["where"], "A/Child");
    // A Peer reference needs the component's name beside the path, while the transform above is
    // written as the path alone.
    EXPECT_EQ(f["peer"], OrderedJson::parse(R"({"object": "B", "component": "Peer"})"));
    EXPECT_EQ(f["prefab"], OrderedJson::parse(R"({"template": "Props/Crate"})"));
    EXPECT_EQ(f["ammo"], "ammo/Rifle");
    EXPECT_EQ(f["arg"], OrderedJson::parse(R"({"object": "B"})"));
    EXPECT_EQ(f["refs"], OrderedJson::parse(R"(["A", null, "A/Child"])"));
    // The keys were sorted on loading, so the infinite tangent is at index 1. It is written as the
    // same string that the reader accepts.
    EXPECT_EQ(f["curve"][1]["inTangent"], "Infinity");
    EXPECT_EQ(f["onHit"][0]["op"], "Set");
    // Floats print with their shortest text, not the double nearest to the float.
    k.speed = 0.1f;
    // Widening 0.1f to a double and printing that would give 0.10000000149011612.
    EXPECT_EQ(dumpFields(world, k)["speed"].dump(), "0.1");

    OrderedJson objects = dumpObjects(world);
    std::vector<std::string> paths;
    for (auto& o : objects)
        paths.push_back(o["path"]);
    // Each object is followed by its children before the next root. Inactive objects are listed
    // too, and the index checks below depend on this order.
    EXPECT_EQ(paths, (std::vector<std::string>{"A", "A/Child", "B", "Crate1", "Crate1/Lid"}));
    EXPECT_EQ(objects[1]["active"], false);
    EXPECT_EQ(objects[2]["components"][0]["enabled"], false);
}

// The name Code belongs both to a file and to a registered function, so this also settles which of
// them is used.
TEST_F(Loader, AsyncLoadOfASceneMadeByCodeActivatesToo) {
    data.write("scenes/Code.json", R"({"objects": [{"name": "FromFile"}]})");
    world.registerScene("Code", [](World& w, Scene&) {
        w.createObject("FromCode");
        return true;
    });
    auto load = resources->loadSceneAsync("Code");
    world.step();
    EXPECT_TRUE(load->isDone());
    EXPECT_FALSE(load->failed());
    EXPECT_NE(world.findByPath("FromCode"), nullptr);
    EXPECT_EQ(world.findByPath("FromFile"), nullptr); // the registered scene wins, nothing staged is left
    EXPECT_TRUE(world.templateScene().rootObjects().empty());
}

// Files made to exhaust the stack or the memory are refused with the reason, and leave nothing.
TEST_F(Loader, HostileFilesAreRefusedAtTheirLimits) {
    using namespace std::string_literals;
    // Nests objects in one another, each the only child of the one before. With 2 levels it gives
    // {"objects": [{"name": "L0", "children": [{"name": "L1"}]}]}.
    auto chainOfChildren = [](size_t levels) {
        std::string text = "{\"objects\": [";
        for (size_t i = 0; i < levels; ++i)
            text += std::string(i ? ", \"children\": [" : "") + "{\"name\": \"L" + std::to_string(i) + "\"";
        // Closes the innermost object first. Every object but the outermost also closes the
        // children list around it, so the last round writes only a brace.
        for (size_t i = 0; i < levels; ++i)
            text += i + 1 < levels ? "}]" : "}";
        return text + "]}";
    };
    // Templates, each using the next one `uses` times; the last is a single object.
    auto templates = [&](const std::string& prefix, int count, int uses) {
        // File i refers to file i + 1, and the last one has no children, so the chain ends.
        for (int i = 0; i < count; ++i) {
            std::string children;
            for (int u = 0; u < uses && i + 1 < count; ++u)
                children +=
                    std::string(u ? ", " : "") + "{\"template\": \"" + prefix + std::to_string(i + 1) + "\"}";
            data.write("resources/" + prefix + std::to_string(i) + ".json",
                       "{\"name\": \"T\", \"children\": [" + children + "]}");
        }
    };
    templates("Chain", 1000, 1);
    // Only 21 small files, but each step doubles the copies: 1 + 2 + 4 and so on up to 2^20 makes
    // 2097151 objects, far over the limit of 100000.
    templates("Twice", 21, 2);
    templates("Tall", 5, 1);
    // Each level of children adds an object and a list to the JSON nesting. With 101 levels the
    // deepest object is at 2 * 101 + 1 = 203, still under 256, so the hierarchy limit is the one
    // reported; 2000 levels pass 256 first. The texts are std::string because one scene contains a
    // NUL byte, where a C string would end.
    struct Case {
        std::string name, scene, reason;
    } cases[] = {
        {"children past the hierarchy limit", chainOfChildren(kMaxHierarchyDepth + 1),
         "nested deeper than 100 levels"},
        {"children past the nesting of JSON", chainOfChildren(2000), "nested deeper than 256 levels"},
        {"a long chain of templates", R"({"objects": [{"template": "Chain0"}]})", "more than 32 deep"},
        {"templates doubling at each step", R"({"objects": [{"template": "Twice0"}]})",
         "more than 100000 objects"},
        {"a template below the deepest level",
         [&] {
             // The scene alone is within the limit: 98 levels, L0 to L97. Tall0 lands on level 99
             // and Tall1 on 100, so Tall2 is the first one too deep. Depth must therefore be
             // counted across the border between scene and template. The name L97 fits only a
             // limit of 100.
             std::string deep = chainOfChildren(kMaxHierarchyDepth - 2);
             size_t at = deep.find("\"L97\"");
             // The searched text, with its two quotes, is 5 characters long, so the children go in
             // right after the name.
             return deep.insert(at + 5, ", \"children\": [{\"name\": \"x\", \"template\": \"Tall0\"}]");
         }(),
         "deeper than 100 levels"},
        {"text after a NUL byte", "{\"objects\": []}\0{\"objects\": 3}"s, "a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.write("scenes/Hostile.json", c.scene);
        std::vector<LoadError> errors;
        LogCapture quiet;
        EXPECT_FALSE(resources->buildSceneFile("Hostile", errors));
        std::string all;
        for (auto& e : errors)
            all += "\n  " + e.text();
        // The reason is looked for in all errors joined together. The message is cut to 2000
        // characters to keep the output readable when the list is long.
        EXPECT_NE(all.find(c.reason), std::string::npos) << all.substr(0, 2000);
        EXPECT_EQ(objectCount(), 0u);
        for (SceneObject* t : world.templateScene().rootObjects())
            EXPECT_EQ(t->name(), "Crate") << "a refused load left a template behind";
    }
    // At the limits themselves, files load.
    data.write("scenes/Deep.json", chainOfChildren(kMaxHierarchyDepth));
    std::vector<LoadError> errors;
    EXPECT_TRUE(resources->buildSceneFile("Deep", errors)) << (errors.empty() ? "" : errors[0].text());
    // As many templates as may be nested, one inside the next. They form far fewer than 100 levels
    // of objects, so only the template limit is tested.
    templates("Short", int(kMaxTemplateDepth), 1);
    data.write("scenes/Short.json", R"({"objects": [{"template": "Short0"}]})");
    EXPECT_TRUE(resources->buildSceneFile("Short", errors)) << (errors.empty() ? "" : errors[0].text());
}
