/*
 * Moves rounds from the reserve into the magazine after a timed wait. A button press or an empty
 * magazine starts a Reload routine, whose length depends on the reload type and the rounds left.
 * The counts change only when the wait ends, so an interrupted reload costs no ammunition.
 * m_pending counts the routines still waiting and holds back the automatic reload.
 */
#include "game/player/weapons/WeaponReloadSystem.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(WeaponReloadSystem);

void WeaponReloadSystem::describe(Describe<WeaponReloadSystem>& d) {
    d.field("reloadType", &WeaponReloadSystem::reloadType)
        .field("bulletCount", &WeaponReloadSystem::bulletCount)
        .field("clipCount", &WeaponReloadSystem::clipCount)
        .field("maxBulletCount", &WeaponReloadSystem::maxBulletCount)
        .field("maxClipCount", &WeaponReloadSystem::maxClipCount)
        .field("reloadTime", &WeaponReloadSystem::reloadTime)
        .field("emptyReloadTime", &WeaponReloadSystem::emptyReloadTime)
        .field("startTime", &WeaponReloadSystem::startTime)
        .field("iterationTime", &WeaponReloadSystem::iterationTime)
        .field("isReloading", &WeaponReloadSystem::isReloading)
        .op("DefaultReload", &WeaponReloadSystem::DefaultReload)
        .op("SequentialReload", &WeaponReloadSystem::SequentialReload)
        .op("ReCalculateAmmo", &WeaponReloadSystem::ReCalculateAmmo)
        .op("Reload", &WeaponReloadSystem::Reload)
        .op("CalculateMaxTime", &WeaponReloadSystem::CalculateMaxTime)
        .op("BulletsIsEmpty", &WeaponReloadSystem::BulletsIsEmpty)
        .op("ClipsIsEmpty", &WeaponReloadSystem::ClipsIsEmpty);
}

void WeaponReloadSystem::BulletCount(int v) {
    // Limits the value from above only: with a maximum of 30, 45 is stored as 30.
    bulletCount = std::min(v, maxBulletCount);
}
void WeaponReloadSystem::ClipCount(int v) {
    clipCount = std::min(v, maxClipCount);
}

void WeaponReloadSystem::onUpdate() {
    if (UInput::GetButtonDown("Reload") && clipCount > 0) {
        isReloading = true;
        if (reloadType == ReloadType::Sequential)
            SequentialReload();
        else
            DefaultReload();
    }
    // One automatic reload at a time: a reload already under way refills the magazine.
    if (bulletCount == 0 && clipCount > 0 && m_pending == 0) {
        // Even a Sequential weapon takes the default path here, and with bulletCount at 0 the wait
        // is emptyReloadTime.
        isReloading = true;
        DefaultReload();
    }
}

void WeaponReloadSystem::onDisable() {
    // Put away mid-reload: deactivation stops the routines, and the interrupted reload moved
    // nothing, so the weapon comes back idle (an empty magazine then reloads by itself).
    if (!object().activeInHierarchy() && m_pending > 0) {
        stopAllRoutines();
        // A stopped routine never reaches its own decrement, so the counter must be cleared here
        // or the automatic reload would stay blocked.
        m_pending = 0;
        isReloading = false;
    }
}

void WeaponReloadSystem::DefaultReload() {
    startRoutine(Reload(bulletCount <= 0 ? emptyReloadTime : reloadTime));
}

void WeaponReloadSystem::SequentialReload() {
    // The per-round time only lengthens a single wait; the rounds still arrive all together at its
    // end.
    startRoutine(Reload(CalculateMaxTime(bulletCount, maxBulletCount, startTime, iterationTime)));
}

float WeaponReloadSystem::CalculateMaxTime(int bullets, int maxBullets, float start, float iteration) {
    // With 3 of 8 rounds loaded, a start of 0.5 and an iteration of 0.6, the result is 5 * 0.6 +
    // 0.5 = 3.5.
    return float(maxBullets - bullets) * iteration + start;
}

Routine WeaponReloadSystem::Reload(float time) {
    ++m_pending;
    co_await wait(time);
    --m_pending;
    // The missing rounds are worked out after the wait, so any change to the counts in the
    // meantime is taken into account.
    ReCalculateAmmo();
    isReloading = false;
}

void WeaponReloadSystem::ReCalculateAmmo() {
    // clipCount holds single spare rounds, not magazines. With 12 of 30 loaded, 18 are missing: a
    // reserve of 10 gives 22 and 0, a reserve of 50 gives 30 and 32. A full magazine moves
    // nothing.
    int missing = maxBulletCount - bulletCount;
    if (clipCount < missing) {
        bulletCount += clipCount;
        clipCount = 0;
    } else {
        bulletCount = maxBulletCount;
        clipCount -= missing;
    }
}

} // namespace game
