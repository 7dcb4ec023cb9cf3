/*
 * Plays short-lived effect copies taken from ObjectPools and sends them back when they end. The
 * spawn functions take a copy, which the pool places and activates, and only then give it its
 * anchor, surface direction or flight path. From there onLateUpdate drives it: follow the anchor,
 * lay the mark once, fade the light, then release the copy when its parts are done or its lifetime
 * is over. onDisable clears what one use was told, so the next starts clean. Marks come from the
 * same pools but are never timed here; they stay until the pool reuses them.
 */
#include "engine/fx/PooledEffect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/fx/ObjectPools.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Light.h"
#include "engine/view/ParticleSystem.h"

namespace engine {

FIELDOPS_COMPONENT(PooledEffect);
FIELDOPS_COMPONENT(Tracer);

namespace {
// Keeps a NaN or infinity in a preset field from spreading through the fades, lengths and ages
// computed from it.
float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// The preset's pool, made on its first use with the preset's own size and cap.
SceneObject* takeFromPool(World& world, const SceneObject& preset, int size, int cap, Vector3 position,
                          Quaternion rotation, Transform* parent = nullptr) {
    auto& pools = world.system<ObjectPools>();
    // The pool is found by the preset's name alone, so presets need distinct names to get pools of
    // their own.
    const std::string& name = preset.name();
    // The cap is raised to at least 1 because a maxSize of 0 means no limit to createPool: a
    // preset cap of 0 gives one copy, not endless ones.
    if (!pools.hasPool(name) && !pools.createPool(preset, std::max(0, size), name, std::max(1, cap)))
        return nullptr;
    return pools.take(name, position, rotation, parent);
}
} // namespace

void PooledEffect::describe(Describe<PooledEffect>& d) {
    d.field("lifetime", &PooledEffect::lifetime)
        .field("poolSize", &PooledEffect::poolSize)
        .field("poolCap", &PooledEffect::poolCap)
        .field("light", &PooledEffect::light)
        .field("lightIntensity", &PooledEffect::lightIntensity)
        .field("lightDuration", &PooledEffect::lightDuration)
        .field("decal", &PooledEffect::decal)
        .field("decalReach", &PooledEffect::decalReach)
        .field("decalCap", &PooledEffect::decalCap)
        .field("stays", &PooledEffect::stays)
        // After whatever it follows has moved this frame.
        .executionOrder(10000);
}

// Gathers the parts once per copy, since the same copy is played many times. Later loops test each
// Ref, so a part destroyed meanwhile is skipped.
void PooledEffect::onCreate() {
    std::vector<ParticleSystem*> systems;
    object().getComponentsInChildren(systems, true);
    for (ParticleSystem* p : systems)
        m_particles.push_back(Ref<ParticleSystem>(p));
    std::vector<Tracer*> tracers;
    object().getComponentsInChildren(tracers, true);
    for (Tracer* t : tracers)
        m_tracers.push_back(Ref<Tracer>(t));
}

void PooledEffect::onEnable() {
    m_age = 0;
    m_played = false;
    // Without a decal the mark counts as laid, which spares layDecal.
    m_decalDone = !decal;
    if (Light* l = light.get()) {
        l->intensity = std::max(0.0f, finiteOr(lightIntensity, 0));
        // A light that would show nothing stays off, because finished() waits for any light that
        // is on.
        l->setEnabled(l->intensity > 0 && lightDuration > 0);
    }
}

void PooledEffect::onDisable() {
    // Switched back on while the copy is off, so they play again when it is taken next.
    for (const auto& p : m_particles)
        if (ParticleSystem* s = p.get()) s->setEnabled(true);
    // Back to the defaults, so a later use doesn't follow the last one's anchor or search along
    // its direction.
    m_anchor = Ref<Transform>();
    m_following = false;
    m_into = Vector3(0, -1, 0);
}

void PooledEffect::follow(Transform* anchor) {
    m_anchor = anchor ? Ref<Transform>(anchor) : Ref<Transform>();
    // Kept apart from the Ref so that an anchor destroyed later (a null Ref) can be told from none
    // given: the first ends the effect, the second leaves it where it was placed.
    m_following = anchor != nullptr;
}

// A part that is switched off or gone counts as done. The light therefore holds the copy back
// until onLateUpdate has faded it and switched it off.
bool PooledEffect::finished() const {
    for (const auto& p : m_particles)
        if (const ParticleSystem* s = p.get(); s && s->enabled() && s->isAlive()) return false;
    for (const auto& t : m_tracers)
        if (const Tracer* s = t.get(); s && s->enabled() && !s->done()) return false;
    if (const Light* l = light.get(); l && l->enabled()) return false;
    return true;
}

void PooledEffect::onLateUpdate() {
    if (m_played) return;
    m_age += time().deltaTime();
    if (m_following) {
        Transform* anchor = m_anchor.get();
        // A muzzle put away (weapon switched, its owner gone) takes its flash with it.
        if (!anchor || !anchor->object().activeInHierarchy()) {
            // Nothing may touch the copy after this, since releasing deactivates or destroys it.
            release();
            return;
        }
        transform().setPositionAndRotation(anchor->position(), anchor->rotation());
    }
    // Not done in onEnable, because spawnEffect sets the direction only after the copy is active.
    // It follows the move above so that the ray starts from the anchor's current place.
    if (!m_decalDone) layDecal();
    if (Light* l = light.get(); l && l->enabled()) {
        const float d = finiteOr(lightDuration, 0);
        const float left = d > 0 ? 1 - m_age / d : 0;
        if (left <= 0) {
            l->intensity = 0;
            l->setEnabled(false);
        } else {
            // Squared, so it drops fast and then trails off: intensity 4 over 0.1 s is down to 4 *
            // 0.5 * 0.5 = 1 at 0.05 s.
            l->intensity = std::max(0.0f, finiteOr(lightIntensity, 0)) * left * left;
        }
    }
    // Tested after the light step so that a light switched off this frame already counts. A
    // looping particle system never finishes by itself; the lifetime ends it.
    if (!finished() && m_age < finiteOr(lifetime, 0)) return;
    if (!stays) {
        release();
        return;
    }
    // The object stays active and out of the pool, so this flag is what stops further work until
    // onEnable clears it.
    m_played = true;
    for (const auto& p : m_particles)
        if (ParticleSystem* s = p.get()) s->setEnabled(false);
    if (Light* l = light.get()) l->setEnabled(false);
}

void PooledEffect::layDecal() {
    // Set before the early returns: a miss uses up the one attempt too.
    m_decalDone = true;
    SceneObject* mark = decal.get();
    if (!mark || m_into.sqrMagnitude() < 1e-8f) return;
    const Vector3 into = m_into.normalized();
    const float reach = std::max(0.0f, finiteOr(decalReach, 0));
    // From a little before the effect, so a blast sitting on the ground still finds it.
    const Vector3 from = transform().position() - into * 0.25f;
    RaycastHit hit;
    // The start lies 0.25 back, so the length grows by 0.25 and the ray still ends decalReach past
    // the effect: a reach of 1.5 casts 1.75.
    if (!Physics::raycast(from, into, hit, reach + 0.25f, kDefaultRaycastLayers,
                          QueryTriggerInteraction::Ignore))
        return;
    Collider* struck = hit.collider.get();
    if (!struck || hit.normal.sqrMagnitude() < 1e-8f) return;
    // The mark faces into the surface, against its normal, and hangs on the struck collider so
    // that it moves with it.
    placeMark(world(), *mark, hit.point, Quaternion::lookRotation(-hit.normal), &struck->transform(),
              decalCap);
}

void PooledEffect::release() {
    world().system<ObjectPools>().release(object());
}

void Tracer::describe(Describe<Tracer>& d) {
    d.field("speed", &Tracer::speed).field("length", &Tracer::length);
}

void Tracer::onCreate() {
    if (LineRenderer* line = getComponent<LineRenderer>()) {
        m_line = Ref<LineRenderer>(line);
        line->positions.resize(2);
    }
}

// An idle tracer counts as done until launch starts it again, so a reused copy doesn't resume its
// old flight.
void Tracer::onDisable() {
    m_done = true;
}

void Tracer::launch(Vector3 from, Vector3 to) {
    m_from = from;
    m_to = to;
    m_distance = Vector3::distance(from, to);
    m_travelled = 0;
    // Ending a flight of no length here also keeps place() from dividing by a zero distance.
    m_done = !std::isfinite(m_distance) || m_distance <= 1e-4f;
    place();
}

void Tracer::onUpdate() {
    if (m_done) return;
    m_travelled += std::max(0.0f, finiteOr(speed, 0)) * time().deltaTime();
    const float len = std::max(0.0f, finiteOr(length, 0));
    // Done when the tail arrives, not the head: over 30 m with a length of 3, that is at 33
    // travelled. A speed of zero or less would never get there, so it ends at once.
    if (m_travelled - len >= m_distance || speed <= 0) m_done = true;
    place();
}

void Tracer::place() {
    LineRenderer* line = m_line.get();
    if (!line) {
        m_done = true;
        return;
    }
    if (line->positions.size() != 2) line->positions.resize(2);
    if (m_done) {
        // Nothing left to draw: both ends together draw no segment.
        line->positions[0] = line->positions[1] = m_to;
        return;
    }
    const Vector3 dir = (m_to - m_from) / m_distance;
    const float head = std::min(m_travelled, m_distance);
    // Both ends stay within the path. With distance 10 and length 3, at 2 travelled the line runs
    // from 0 to 2, and at 11 from 8 to 10.
    const float tail = std::clamp(m_travelled - std::max(0.0f, finiteOr(length, 0)), 0.0f, m_distance);
    // The line runs from the tail (start) to the head (end), so its end colour is the head's.
    line->positions[0] = m_from + dir * tail;
    line->positions[1] = m_from + dir * head;
}

SceneObject* spawnEffect(World& world, const SceneObject& preset, Vector3 position, Quaternion rotation,
                         Transform* follow, Vector3 into) {
    const PooledEffect* config = preset.getComponent<PooledEffect>();
    if (!config) return nullptr;
    SceneObject* copy = takeFromPool(world, preset, config->poolSize, config->poolCap, position, rotation);
    if (!copy) return nullptr;
    if (PooledEffect* effect = copy->getComponent<PooledEffect>()) {
        // The copy is already active here, so these take effect in its next late update. A null
        // anchor is passed on too and clears any earlier one.
        effect->follow(follow);
        effect->setSurfaceDirection(into);
    }
    return copy;
}

SceneObject* placeMark(World& world, const SceneObject& preset, Vector3 point, Quaternion rotation,
                       Transform* onto, int cap) {
    const Vector3 ps = onto ? onto->lossyScale() : Vector3(1, 1, 1);
    // Sizes without sign, so a mirrored axis compares like a plain one. Within 1% counts as even:
    // (2, 2, 2.01) is turned, (1, 1, 2) is not.
    const float lo = std::min({std::fabs(ps.x), std::fabs(ps.y), std::fabs(ps.z)});
    const float hi = std::max({std::fabs(ps.x), std::fabs(ps.y), std::fabs(ps.z)});
    // A turn on an unevenly scaled surface would shear the mark.
    if (hi <= lo * 1.01f) rotation = rotation * Quaternion::euler(0, 0, rng().range(0.0f, 360.0f));
    SceneObject* mark = takeFromPool(world, preset, 4, cap, point, rotation, onto);
    if (!mark) return nullptr;
    Transform& t = mark->transform();
    const Vector3 own = preset.transform().localScale();
    if (!onto) {
        // Written outright, as a reused mark may still carry the scale worked out for its last
        // parent.
        t.setLocalScale(own);
        return mark;
    }
    // Undo the parent's scale along each of the mark's own axes.
    const Quaternion local = t.localRotation();
    const Vector3 axes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    float s[3];
    for (int i = 0; i < 3; ++i) {
        // How long one unit of this axis becomes under the parent. If it doubles, s is 0.5, and a
        // mark 0.3 wide gets 0.15 locally and 0.3 in the world. A flattened axis keeps 1 rather
        // than dividing by almost zero.
        const float len = onto->transformVector(local * axes[i]).magnitude();
        s[i] = std::isfinite(len) && len > 1e-6f ? 1 / len : 1;
    }
    t.setLocalScale(Vector3(s[0] * own.x, s[1] * own.y, s[2] * own.z));
    return mark;
}

void warmMarks(World& world, const SceneObject& preset, int cap) {
    auto& pools = world.system<ObjectPools>();
    const std::string& name = preset.name();
    cap = std::max(1, cap);
    // Lets several spawners warm the same preset without repeating the work. Taken copies count,
    // since they belong to the cap as well.
    if (pools.hasPool(name) && pools.idleCount(name) + pools.takenCount(name) >= cap) return;
    // Also grows a pool that play made first at its smaller starting size.
    if (pools.createPool(preset, cap, name, cap)) pools.prepare(name);
}

void warmEffect(World& world, const SceneObject& preset) {
    const PooledEffect* config = preset.getComponent<PooledEffect>();
    if (!config) return;
    warmMarks(world, preset, config->poolCap);
    // Marks have their own pool and cap, so warming the effect alone would leave the first marks
    // to be made during play.
    if (const SceneObject* mark = config->decal.get()) warmMarks(world, *mark, config->decalCap);
}

SceneObject* spawnTracer(World& world, const SceneObject& preset, Vector3 from, Vector3 to) {
    const Vector3 dir = to - from;
    // A direction of almost no length can't be looked along, so such a tracer keeps the identity
    // rotation.
    SceneObject* copy =
        spawnEffect(world, preset, from,
                    dir.sqrMagnitude() > 1e-8f ? Quaternion::lookRotation(dir) : Quaternion::identity());
    if (!copy) return nullptr;
    // Launched after activation: until then the tracer is still done from its last onDisable and
    // draws nothing new.
    if (Tracer* t = copy->getComponent<Tracer>()) t->launch(from, to);
    return copy;
}

} // namespace engine
