#pragma once
// Short-lived effects made to be reused: muzzle flashes, impact bursts, blasts, tracers. A preset
// is a template whose root carries a PooledEffect; spawnEffect takes a copy from the preset's
// object pool (made on first use), and the copy goes back by itself once its particles, its light
// and its tracers are done, so firing all day never grows the scene or allocates once warm.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"
#include "engine/scene/Handle.h"

#include <vector>

namespace engine {

class Light;
class ParticleSystem;
class LineRenderer;
class Tracer;
class World;

class PooledEffect final : public Component {
public:
    float lifetime = 3; // seconds at most, whatever is still playing
    int poolSize = 2;   // copies made when the pool is first made
    int poolCap = 16;   // copies at most; when all are out, the oldest starts over
    // Flashed on at lightIntensity and faded to nothing over lightDuration (quickly at first).
    Ref<Light> light;
    float lightIntensity = 0;
    float lightDuration = 0;
    // A mark (scorch) laid where the effect meets a surface within decalReach: a template with a
    // Decal, pooled apart and capped at decalCap, the oldest mark reused.
    Ref<SceneObject> decal;
    float decalReach = 1.5f;
    int decalCap = 12;
    // Kept out of the pool once played (a bullet hole with its burst): its particle systems are
    // switched off so they cost nothing, and it starts over only when the pool reuses it.
    bool stays = false;

    static void describe(Describe<PooledEffect>& d);

    // Kept at the anchor's position and rotation until it is switched off or goes (a muzzle).
    void follow(Transform* anchor);
    // The way to the surface its mark is laid on (down unless told).
    void setSurfaceDirection(Vector3 into) { m_into = into; }
    // Everything below has played out.
    bool finished() const;
    float age() const { return m_age; }

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onLateUpdate() override;

private:
    void layDecal();
    void release();
    std::vector<Ref<ParticleSystem>> m_particles;
    std::vector<Ref<Tracer>> m_tracers;
    Ref<Transform> m_anchor;
    bool m_following = false;
    bool m_decalDone = false;
    bool m_played = false;
    Vector3 m_into = Vector3(0, -1, 0);
    float m_age = 0;
};

// A streak that flies from one point to another along a line renderer on the same object (a
// tracer round): its head moves at `speed`, its tail `length` behind, and it ends at the target.
class Tracer final : public Component {
public:
    float speed = 300; // metres per second
    float length = 3;  // metres

    static void describe(Describe<Tracer>& d);
    void launch(Vector3 from, Vector3 to);
    bool done() const { return m_done; }

    void onCreate() override;
    void onDisable() override;
    void onUpdate() override;

private:
    void place();
    Ref<LineRenderer> m_line;
    Vector3 m_from, m_to;
    float m_travelled = 0, m_distance = 0;
    bool m_done = true;
};

// A copy of the effect preset at the position and rotation, from the preset's pool, following
// `follow` when given; its mark is looked for along `into`. Null (nothing spawned) when the preset
// has no PooledEffect.
SceneObject* spawnEffect(World& world, const SceneObject& preset, Vector3 position, Quaternion rotation,
                         Transform* follow = nullptr, Vector3 into = Vector3(0, -1, 0));

// A mark (bullet hole, scorch) from the preset's pool of at most `cap`, the oldest reused: at the
// point with the given rotation (turned at random about its forward where the surface is evenly
// scaled), parented to `onto` when given so it moves with it, at its own size whatever the scale
// of what it lies on.
SceneObject* placeMark(World& world, const SceneObject& preset, Vector3 point, Quaternion rotation,
                       Transform* onto, int cap);

// Fills the preset's pool, and its mark's, to their caps, so that play never makes a copy: for the
// components that will spawn the effect, when they first run (at the level's start for what the
// level holds). A preset without a PooledEffect is left alone.
void warmEffect(World& world, const SceneObject& preset);
// The same for the pool of a mark preset (placeMark) and its cap.
void warmMarks(World& world, const SceneObject& preset, int cap);

// A tracer from `from` to `to`, from the preset's pool (its root holds the Tracer).
SceneObject* spawnTracer(World& world, const SceneObject& preset, Vector3 from, Vector3 to);

} // namespace engine
