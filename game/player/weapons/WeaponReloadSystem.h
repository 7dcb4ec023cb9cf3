#pragma once
// A weapon's magazine and reserve, refilled from the reserve after a reload delay: on "Reload", or
// by itself when the magazine runs dry.
#include "engine/scene/Describe.h"

namespace game {

enum class ReloadType { Default = 0, Sequential = 1 };

class WeaponReloadSystem : public engine::Component {
public:
    ReloadType reloadType = ReloadType::Default;
    int bulletCount = 0;    // magazine
    int clipCount = 0;      // reserve, in bullets
    int maxBulletCount = 0; // magazine capacity
    int maxClipCount = 0;   // reserve capacity (enforced by the ClipCount setter only)
    float reloadTime = 0;
    float emptyReloadTime = 0;
    float startTime = 0;
    float iterationTime = 0;

    ReloadType W_ReloadType() const { return reloadType; }
    void W_ReloadType(ReloadType t) { reloadType = t; }
    int BulletCount() const { return bulletCount; }
    void BulletCount(int v);
    int ClipCount() const { return clipCount; }
    void ClipCount(int v);
    int MaxBulletCount() const { return maxBulletCount; }
    void MaxBulletCount(int v) { maxBulletCount = v; }
    int MaxClipCount() const { return maxClipCount; }
    void MaxClipCount(int v) { maxClipCount = v; }
    bool IsReloading() const { return isReloading; }
    bool BulletsIsEmpty() const { return bulletCount <= 0; }
    bool ClipsIsEmpty() const { return clipCount <= 0; }

    virtual void ReCalculateAmmo();
    virtual void DefaultReload();
    virtual void SequentialReload();
    virtual float CalculateMaxTime(int bulletCount, int maxBulletCount, float startTime, float iterationTime);
    engine::Routine Reload(float time);

    void onUpdate() override;
    void onDisable() override;

    static void describe(engine::Describe<WeaponReloadSystem>& d);

private:
    bool isReloading = false;
    // Reload routines under way; an empty magazine starts one only when none is.
    int m_pending = 0;
};

} // namespace game

FIELDOPS_ENUM(game::ReloadType, {0, "Default"}, {1, "Sequential"});
