/*
 * Declares components and plain structs whose describe functions register named fields, and for
 * Peer also operations, with a describer. Kinds gathers scalars, vectors, an enum, lists, nested
 * structs, references, an asset and an event in one component, and Peer is something its
 * references can point to. Both components add to the shared counter g_created when they are
 * created; nothing here resets it, so a test has to set it or note its value first.
 */
#pragma once
// Component and asset types with a field of every kind that data files hold.
#include <string>
#include <vector>

#include "engine/data/Asset.h"
#include "engine/scene/Event.h"
#include "engine/scene/SceneObject.h"

enum class Mode { Idle, Patrol, Attack };
// The numbers match the enumerators' own values, Idle 0 to Attack 2, and have to be kept in step
// when one is added or moved.
FIELDOPS_ENUM(Mode, {0, "Idle"}, {1, "Patrol"}, {2, "Attack"});

namespace datatest {

using namespace engine;

struct Stats {
    int hp = 1;
    float armour = 0;
    std::vector<std::string> tags;
    // A template over the describer, so any type with a chainable field call will do; the
    // components below take Describe of themselves instead.
    template <class D>
    static void describe(D& d) {
        d.field("hp", &Stats::hp).field("armour", &Stats::armour).field("tags", &Stats::tags);
    }
};

struct Ammo {
    int damage = 0;
    float variance = 0;
    Ref<SceneObject> drop;
    template <class D>
    static void describe(D& d) {
        d.field("damage", &Ammo::damage).field("variance", &Ammo::variance).field("drop", &Ammo::drop);
    }
};

struct Decal {
    std::string texture;
    template <class D>
    static void describe(D& d) {
        d.field("texture", &Decal::texture);
    }
};

// Counts every creation, so tests can tell that a refused file ran no component code.
inline int g_created = 0;

struct Peer : Component {
    int value = 0;
    // Left out of describe, unlike value; it counts how often Ping has run.
    int pings = 0;
    void Set(int v) { value = v; }
    void Ping() { ++pings; }
    void onCreate() override { ++g_created; }
    static void describe(Describe<Peer>& d) {
        d.field("value", &Peer::value).op("Set", &Peer::Set).op("Ping", &Peer::Ping);
    }
};

struct Kinds : Component {
    bool flag = false;
    int count = 0;
    float speed = 0;
    double precise = 0;
    std::string label;
    Vector2 v2;
    Vector3 v3;
    Vector4 v4;
    Quaternion rot;
    Color tint;
    AnimationCurve curve;
    Mode mode = Mode::Idle;
    std::vector<int> list;
    Stats stats;
    std::vector<Stats> squads;
    Ref<SceneObject> other;
    Ref<Transform> where;
    Ref<Peer> peer;
    Ref<SceneObject> prefab;
    Asset<Ammo> ammo;
    Event<int> onHit;
    OpArg arg;
    std::vector<Ref<SceneObject>> refs;

    // Stays -1 if peer is unset when onCreate runs, and otherwise keeps the peer's value at that
    // moment. With a peer loaded with value 7 it becomes 7 if the peer's fields were filled in by
    // then, and 0 if the peer still had its default.
    int peerValueAtCreate = -1;
    void onCreate() override {
        ++g_created;
        if (peer) peerValueAtCreate = peer->value;
    }

    // Registers the data members under their own names. peerValueAtCreate is left out because
    // onCreate computes it.
    static void describe(Describe<Kinds>& d) {
        d.field("flag", &Kinds::flag)
            .field("count", &Kinds::count)
            .field("speed", &Kinds::speed)
            .field("precise", &Kinds::precise)
            .field("label", &Kinds::label)
            .field("v2", &Kinds::v2)
            .field("v3", &Kinds::v3)
            .field("v4", &Kinds::v4)
            .field("rot", &Kinds::rot)
            .field("tint", &Kinds::tint)
            .field("curve", &Kinds::curve)
            .field("mode", &Kinds::mode)
            .field("list", &Kinds::list)
            .field("stats", &Kinds::stats)
            .field("squads", &Kinds::squads)
            .field("other", &Kinds::other)
            .field("where", &Kinds::where)
            .field("peer", &Kinds::peer)
            .field("prefab", &Kinds::prefab)
            .field("ammo", &Kinds::ammo)
            .field("onHit", &Kinds::onHit)
            .field("arg", &Kinds::arg)
            .field("refs", &Kinds::refs);
    }
};

} // namespace datatest
