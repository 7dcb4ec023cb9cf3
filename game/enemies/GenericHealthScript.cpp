/*
 * Takes damage for a destructible object, lights its fires as health falls and replaces it with a
 * wreck and an explosion at the end. ApplyDamage drives it all: it lowers the health, updates the
 * fires and the bar, and on the fatal hit reports the kill and calls VahicleDestroy.
 */
#include "game/enemies/GenericHealthScript.h"

#include <cmath>

#include "engine/scene/World.h"
#include "game/enemies/KillReport.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/level/NamedCalls.h"

namespace game {

using namespace engine;

void GenericHealthScript::onCreate() {
    enemyHealthBar = Ref<EnemyHealthBar>(getComponent<EnemyHealthBar>());
    // Takes the configured enemyHealth as the full amount, replacing any value set in TotalHealth.
    // It has to happen before onStart passes it to the bar.
    TotalHealth = enemyHealth;
    for (auto& f : fire)
        if (SceneObject* o = f.get()) o->setActive(false);
}

void GenericHealthScript::onStart() {
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->InitHealthBar(TotalHealth);
}

void GenericHealthScript::ApplyDamage(float damage) {
    // Once health is spent, further hits are ignored, so the kill is reported once. A NaN would
    // make the health NaN, fail the test for being above 0 and destroy the object.
    if (enemyHealth <= 0 || std::isnan(damage)) return;
    enemyHealth -= damage;
    StartFire();
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->ShowHealthbar(enemyHealth);
    if (enemyHealth > 0) return;
    if (!hasChildEnemy) reportEnemyDead(false);
    VahicleDestroy();
}

void GenericHealthScript::StartFire() {
    const int percent = damagePercent(enemyHealth, TotalHealth);
    // Missing or empty fire slots are skipped, so an object may have fewer than two.
    auto light = [&](size_t i) {
        if (i < fire.size())
            if (SceneObject* o = fire[i].get()) o->setActive(true);
    };
    // Stages add up and are never put out here: 54 lights the first, 39 lights both, even when one
    // hit skips the first stage.
    if (percent <= 54) {
        light(0);
        if (percent < 40) light(1);
    }
}

void GenericHealthScript::VahicleDestroy() {
    const Vector3 p = transform().position();
    const Quaternion r = transform().rotation();
    if (SceneObject* wreck = DeadVahicle.get()) world().spawn(*wreck, p, r);
    if (SceneObject* blast = Explosion.get()) world().spawn(*blast, p, r);
    // Has to come before the object is destroyed, while the soldier is still found among its
    // children, inactive ones included.
    if (hasChildEnemy) {
        // The soldier detaches himself as he dies, outlives the vehicle and reports his own kill.
        if (auto* soldier = object().getComponentInChildren<MachineGunEnemyHealth>(true))
            soldier->ApplyDamage(1000, transform().forward(), p, false, true, nullptr, 0);
    }
    callNamed("CameraShakerScript", "ShakceOnce");
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->DestroyHealthBar();
    stopAllRoutines();
    world().destroy(object());
}

void GenericHealthScript::describe(Describe<GenericHealthScript>& d) {
    using G = GenericHealthScript;
    d.field("enemyHealthBar", &G::enemyHealthBar)
        .field("fire", &G::fire)
        .field("enemyHealth", &G::enemyHealth)
        .field("TotalHealth", &G::TotalHealth)
        .field("hasChildEnemy", &G::hasChildEnemy)
        .field("Explosion", &G::Explosion)
        .field("DeadVahicle", &G::DeadVahicle)
        .op("ApplyDamage", &G::ApplyDamage)
        .op("StartFire", &G::StartFire)
        .op("VahicleDestroy", &G::VahicleDestroy);
}

FIELDOPS_COMPONENT(GenericHealthScript);

} // namespace game
