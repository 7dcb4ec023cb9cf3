/*
 * Passes hits on one collider's object to the component in DamageReceiver, found by interface at
 * each call. With no receiver, or one of another kind, damage is dropped.
 */
#include "game/enemies/GenericHitBox.h"

#include "game/player/common/IHealth.h"

namespace game {

using namespace engine;

void GenericHitBox::ApplyDamage(float damage, Vector3 attackerPos) {
    if (auto* drone = dynamic_cast<DroneReceiver*>(DamageReceiver.get()))
        drone->ApplyDamage(damage, attackerPos);
}

bool GenericHitBox::IsHealthAfterDamageGetsZero(float damage) {
    Component* owner = DamageReceiver.get();
    // CurrentHealthSource is preferred over IHealth. This only predicts and changes nothing: 50
    // health and 50 damage give true.
    if (auto* source = dynamic_cast<CurrentHealthSource*>(owner))
        return source->CurrentHealth() - damage <= 0;
    if (auto* health = dynamic_cast<IHealth*>(owner)) return health->Health() - damage <= 0;
    return false;
}

void GenericHitBox::OnBallisticHit(Transform& hitTransform, Vector3 endPoint) {
    // Hits on other objects, children included, are ignored.
    if (&hitTransform.object() == &object()) ApplyDamage(10000, endPoint);
}

void GenericHitBox::describe(Describe<GenericHitBox>& d) {
    d.field("DamageReceiver", &GenericHitBox::DamageReceiver)
        .op("IsHealthAfterDamageGetsZero", &GenericHitBox::IsHealthAfterDamageGetsZero);
}

FIELDOPS_COMPONENT(GenericHitBox);

} // namespace game
