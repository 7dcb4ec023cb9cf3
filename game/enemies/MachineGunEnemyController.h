#pragma once
// The machine gunner at a fixed post: looks for the player about once a second, turns his upper
// body towards him once he has a clear line of sight, and fires bursts of pooled bullets.
#include <vector>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioSource.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/view/MeshRenderer.h"

namespace game {

class MachineGunEnemyController final : public engine::Component {
public:
    enum class EnemyState { idle = 0, detected = 1, shooting = 2 };

    EnemyState enemyState = EnemyState::idle;
    engine::Ref<engine::Transform> enemySightTransform;
    float detectionRange = 30;
    int playerLayer = 0;
    int sightLayer = 0;
    float checkRate = 1;
    float nextCheck = 0;
    engine::RaycastHit hit;
    engine::Ref<engine::Transform> target;
    float rotateTowardTargetSpeed = 2;
    std::vector<engine::AudioClipRef> machineGunSound;
    float nextAttack = 0;
    float fireRate = 0.2f;
    int bulletsPerShot = 1;
    float bulletInaccuracy = 1.5f;
    float attachDamage = 0.5f;
    engine::Ref<engine::MeshRenderer> muzzleFlash;
    engine::Ref<engine::SceneObject> muzzleEffect; // effect preset at the sight point on each shot
    std::vector<engine::Ref<engine::AudioSource>> fireSoundSource;
    engine::Quaternion fireRotation;
    float shootStartTime = 0;
    bool mFlashState = false;
    engine::Vector3 tempSpineLocalEulerAngles;
    engine::Quaternion targetRot, spineRotationLastFrame;
    engine::Vector3 maximumRotationAngles{90, 90, 90};
    engine::Ref<engine::Transform> charParentTransform;
    engine::Vector3 maxParentRotationAngles{15, 15, 15};
    engine::Vector3 tempParentLocalEulerAngles;
    engine::Quaternion targetParentRot, parentRotationLastFrame;
    int audioSourceIndex = 0;
    engine::Ref<engine::Rigidbody> rb;
    engine::Ref<engine::NavMeshObstacle> navMeshObstacle;

    void RotateTowardTarget();
    void FixParentRotation();
    void StartShootingAtTheEnemy();
    void AddForceToGunAfterExplosion();
    void PlayStandAnimation() {}

    void onCreate() override;
    void onStart() override;
    void onFixedUpdate() override;
    void onLateUpdate() override;
    void onDisable() override;

    static void describe(engine::Describe<MachineGunEnemyController>& d);

private:
    void detectionCheck();
    void fireBullet();
    void playFireSound();
    float now() const;
    std::vector<engine::Collider*> m_found; // reused by each check
};

} // namespace game

FIELDOPS_ENUM(game::MachineGunEnemyController::EnemyState, {0, "idle"}, {1, "detected"}, {2, "shooting"});
