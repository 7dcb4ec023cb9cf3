#pragma once
// Hitscan ammunition and the impact effects per surface material that every dispatcher uses.
#include <string>
#include <vector>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/scene/Archive.h"
#include "engine/scene/Handle.h"

namespace game {

struct WeaponHitSurface {
    std::string SurfaceName;                                // physics material name, matched exactly
    std::vector<engine::Ref<engine::SceneObject>> HitDecal; // templates; one picked per hit
    std::vector<engine::AudioClipRef> HitSound;             // one picked per hit

    template <class D>
    static void describe(D& d) {
        d.field("SurfaceName", &WeaponHitSurface::SurfaceName)
            .field("HitDecal", &WeaponHitSurface::HitDecal)
            .field("HitSound", &WeaponHitSurface::HitSound);
    }
};

struct RayBullet {
    std::string model, caliber, type;
    int damage = 0;       // per pellet
    float variance = 0;   // degrees, half-width of the pellet cone (numberbullet above 1)
    int numberbullet = 1; // pellets per shot
    std::vector<WeaponHitSurface> bulletHitEffects;

    int Damage() const { return damage; }
    float Variance() const { return variance; }
    int Numberbullet() const { return numberbullet; }
    const std::vector<WeaponHitSurface>& BulletHitEffects() const { return bulletHitEffects; }

    template <class D>
    static void describe(D& d) {
        d.field("model", &RayBullet::model)
            .field("caliber", &RayBullet::caliber)
            .field("type", &RayBullet::type)
            .field("damage", &RayBullet::damage)
            .field("variance", &RayBullet::variance)
            .field("numberbullet", &RayBullet::numberbullet)
            .field("bulletHitEffects", &RayBullet::bulletHitEffects);
    }
};

} // namespace game
