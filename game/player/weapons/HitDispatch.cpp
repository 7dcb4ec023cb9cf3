/*
 * Passes one hit to the damage receivers on an object, kind by kind in a fixed order, with the
 * arguments each kind takes. Both dispatchers use the same order for enemy receivers but differ in
 * health: a projectile looks on the root of the hierarchy and does so last, a blast looks on the
 * collider's own object and does so first.
 */
#include "game/player/weapons/HitDispatch.h"

#include "engine/physics/Collider.h"
#include "game/player/common/IHealth.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

using namespace engine;

namespace {
// Every receiver of a kind on one object, each called (an object may carry several).
template <class R, class F>
void each(SceneObject& o, F&& call) {
    // By index: a receiver may add components while it is called.
    for (size_t i = 0; i < o.components().size(); ++i)
        if (auto* r = dynamic_cast<R*>(o.components()[i].get())) call(*r);
}
} // namespace

IHealth* rootHealth(Transform& struck) {
    return struck.root().object().getComponent<IHealth>();
}

void dispatchProjectileHit(Transform& struck, float d) {
    SceneObject& o = struck.object();
    // Read before any receiver runs, so later receivers get the same pose even if an earlier one
    // moves the object.
    const Vector3 forward = struck.forward(), position = struck.position();
    each<HeliHealthReceiver>(o, [](auto& r) { r.ApplyDamage(); });
    each<SquadHitBoxReceiver>(o, [&](auto& r) { r.ApplyDamage(d, forward); });
    each<GenericHealthReceiver>(o, [&](auto& r) { r.ApplyDamage(d); });
    each<LocationDamageReceiver>(o, [&](auto& r) { r.ApplyDamage(d, forward, position, true, false); });
    each<HeliControllerReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
    each<DroneReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
    each<GenericHitBoxReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
    // Health holders take a tenth of the damage: 50 arrives as 5, while the receivers above get
    // the full 50.
    if (IHealth* h = rootHealth(struck)) h->TakeDamage(d * 0.1f);
}

void dispatchBlastHit(Collider& collider, float d) {
    SceneObject& o = collider.object();
    Transform& t = collider.transform();
    const Vector3 forward = t.forward(), position = t.position();
    // Same tenth as for projectiles, but a collider on a child object does not reach health held
    // by its root.
    if (IHealth* h = o.getComponent<IHealth>()) h->TakeDamage(d * 0.1f);
    each<HeliHealthReceiver>(o, [](auto& r) { r.ApplyDamage(); });
    each<SquadHitBoxReceiver>(o, [&](auto& r) { r.ApplyDamage(d, forward); });
    each<GenericHealthReceiver>(o, [&](auto& r) { r.ApplyDamage(d); });
    each<LocationDamageReceiver>(o, [&](auto& r) { r.ApplyDamage(d, forward, position, true, false); });
    each<HeliControllerReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
    each<DroneReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
    each<GenericHitBoxReceiver>(o, [&](auto& r) { r.ApplyDamage(d, position); });
}

} // namespace game
