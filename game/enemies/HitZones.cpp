/*
 * Walks the configured zones once on creation and gives each body part it finds a damage receiver
 * that points back to the health component on this object, so the parts share one health but carry
 * multipliers of their own.
 */
#include "game/enemies/HitZones.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/squad/HealthScript.h"
#include "game/squad/HitBox.h"

namespace game {

using namespace engine;

void HitZones::onCreate() {
    for (const HitZone& z : zones) {
        Transform* part = transform().find(z.path);
        if (!part) {
            // A path that matches nothing costs just that zone; the rest are still set up.
            Log::warning("HitZones: no body part at \"" + z.path + "\"", object().path());
            continue;
        }
        SceneObject& o = part->object();
        o.setTag("HitBox");
        if (kind == Kind::Squad) {
            // A receiver already on the part is reused, so the part does not end up with two.
            auto& box = o.getComponent<HitBox>() ? *o.getComponent<HitBox>() : o.addComponent<HitBox>();
            box.damageMultiplyer = z.multiplier;
            box.myScript = Ref<HealthScript>(getComponent<HealthScript>());
        } else {
            auto* l = o.getComponent<MachineGunEnemyLocationDamage>();
            if (!l) l = &o.addComponent<MachineGunEnemyLocationDamage>();
            l->damageMultiplier = z.multiplier;
            l->machineGunEnemyHealth = Ref<MachineGunEnemyHealth>(getComponent<MachineGunEnemyHealth>());
        }
    }
}

FIELDOPS_COMPONENT(HitZones);

} // namespace game
