/*
 * Scales a hit on one body part and passes it to the HealthScript it belongs to, doing nothing if
 * there is none. The ApplyDamage overloads go through multiplied, which also keeps a one-frame
 * tally of damage, while SingleHitBoxDamage hands on the raw amount. The box created last is also
 * kept as a shared instance.
 */
#include "game/squad/HitBox.h"

#include "engine/scene/World.h"
#include "game/squad/HealthScript.h"

namespace game {

using namespace engine;

namespace {
Ref<HitBox> g_last;
}

HitBox* HitBox::instance() {
    return g_last.get();
}

void HitBox::onCreate() {
    myRigidBody = Ref<Rigidbody>(getComponent<Rigidbody>());
    if (!myScript) myScript = Ref<HealthScript>(getComponentInParent<HealthScript>());
    g_last = Ref<HitBox>(this);
}

void HitBox::onDestroy() {
    // Destroying an older box leaves the shared reference to a newer one in place.
    if (g_last.get() == this) g_last = {};
}

float HitBox::multiplied(float damage) {
    const float d = damageMultiplyer * damage;
    // The tally needs an active object to run its routine; the scaled damage is returned either
    // way.
    if (object().activeInHierarchy()) startRoutine(StoreDamageTakenRecently(d));
    return d;
}

void HitBox::ApplyDamage(float damage) {
    HealthScript* health = myScript.get();
    if (!health) return;
    health->Damage(multiplied(damage));
}

void HitBox::ApplyDamage(float damage, Vector3 dir) {
    HealthScript* health = myScript.get();
    if (!health) return;
    health->Damage(multiplied(damage), dir, myRigidBody.get());
}

void HitBox::ApplyDamage(float damage, Vector3 force, float dir) {
    HealthScript* health = myScript.get();
    if (!health) return;
    const float d = multiplied(damage);
    if (object().activeInHierarchy()) startRoutine(AddForceVector(force * dir));
    health->Damage(d);
}

// Deals no damage: with health 50, multiplier 2 and damage 25 the result is 0, so the answer is
// true. Shields do not enter the sum.
bool HitBox::IsHealthAfterDamageGetsZero(float damage) {
    HealthScript* health = myScript.get();
    return health && health->health - damageMultiplyer * damage <= 0;
}

void HitBox::SingleHitBoxDamage(float damage) {
    HealthScript* health = myScript.get();
    if (!health) return;
    if (canDoSingleHealthBoxDamage)
        health->SingleHitBoxDamage(damage);
    else
        health->Damage(damage);
}

void HitBox::OnBallisticHit(Transform& hitTransform, Vector3 endPoint) {
    if (&hitTransform == &transform()) ApplyDamage(10000, endPoint);
}

// Each hit takes back its own share a frame later, so hits of 10 and 20 read as 30 together and
// then return to 0.
Routine HitBox::StoreDamageTakenRecently(float d) {
    damageTakenThisFrame += d;
    co_await nextFrame();
    damageTakenThisFrame -= d;
}

Routine HitBox::AddForceVector(Vector3 force) {
    co_await nextFrame();
    // Looked up after the wait, since the body may be gone by then.
    if (Rigidbody* rb = myRigidBody.get()) rb->AddForce(force, ForceMode::Impulse);
}

void HitBox::describe(Describe<HitBox>& d) {
    using H = HitBox;
    d.field("damageMultiplyer", &H::damageMultiplyer)
        .field("myRigidBody", &H::myRigidBody)
        .field("myScript", &H::myScript)
        .field("canDoSingleHealthBoxDamage", &H::canDoSingleHealthBoxDamage)
        .field("damageTakenThisFrame", &H::damageTakenThisFrame)
        .opFn<float>("ApplyDamage", [](H& h, float damage) { h.ApplyDamage(damage); })
        .opFn<float>("Damage", [](H& h, float damage) { h.Damage(damage); })
        .op("IsHealthAfterDamageGetsZero", &H::IsHealthAfterDamageGetsZero)
        .op("SingleHitBoxDamage", &H::SingleHitBoxDamage);
}

FIELDOPS_COMPONENT(HitBox);

} // namespace game
