/*
 * Declares the two halves of a soldier's damage handling: one health component for the whole body
 * and a receiver for each part that can be hit. Receivers hold a reference to the health and hand
 * hits on to it, so the parts draw on the same hit points. The health keeps the details of the
 * last hit as state, because the push and the ragdoll switch happen after ApplyDamage has
 * returned.
 */
#pragma once
// The machine-gun soldier's hit points and death: a ragdoll of his own bodies, or a dead-body copy
// that takes his pose; the kill report, an optional drop and the onDie event, once.
#include <vector>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioSource.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/scene/Event.h"
#include "engine/scene/SceneObject.h"
#include "game/enemies/EnemyHealthBar.h"
#include "game/enemies/RemoveBody.h"
#include "game/player/weapons/DamageReceivers.h"

namespace game {

class MachineGunEnemyController;

class MachineGunEnemyHealth final : public engine::Component {
public:
    engine::Ref<EnemyHealthBar> enemyHealthBar;
    bool isSpecialEnemy = false;
    bool isToDropBomb = false;
    engine::Ref<engine::SceneObject> bombObject;
    engine::Ref<MachineGunEnemyController> machineGunEnemyController;
    engine::Event<> onDie;
    // Points at the soldier's own component until Die moves it to the copy's.
    engine::Ref<RemoveBody> RemoveBodyComponent;
    float hitPoints = 100;
    float attackForce = 2.75f;
    // Two or more mean a ragdoll death, fewer a replacement.
    std::vector<engine::Ref<engine::Rigidbody>> bodies;
    bool ragdollActive = false;
    // True from the bodies being made kinematic until their release to physics.
    bool ragdollState = false;
    engine::Ref<engine::Transform> deadReplacement;
    engine::Ref<engine::Transform> dead;
    engine::AudioClipRef dieSound;
    bool notParent = false;
    // When false, RemoveBody stays disabled after death and the corpse is left lying.
    bool removeBody = false;
    float bodyStayTime = 15;
    // The last hit taken while alive; hits after death do not overwrite it.
    engine::Vector3 attackerPos2, attackDir2;
    engine::Ref<engine::Transform> myTransform;
    bool explosionCheck = false;
    int raymask = 8192;
    std::vector<engine::Ref<engine::Collider>> colliders;
    engine::Ref<engine::AudioSource> dieAudioSource;

    void ApplyDamage(float damage, engine::Vector3 attackDir, engine::Vector3 attackerPos, bool isPlayer,
                     bool isExplosion, engine::Rigidbody* hitBody, float bodyForce);
    // ApplyDamage stops at 0, so a hit of 30 with 10 left ends at 0 and not at -20.
    bool IsDead() const { return hitPoints <= 0; }

    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<MachineGunEnemyHealth>& d);

private:
    void RagDollDie(engine::Rigidbody* hitBody, float bodyForce);
    void Die();
    engine::Routine pushBodies(engine::Ref<engine::Rigidbody> hitBody);
    void playDieSoundAtPoint();
    // Stays set for good, so disabling and enabling again does not repeat the kinematic switch.
    bool m_bodiesKinematicDone = false;
};

// The damage receiver on each body part of a soldier.
class MachineGunEnemyLocationDamage final : public engine::Component, public LocationDamageReceiver {
public:
    engine::Ref<MachineGunEnemyHealth> machineGunEnemyHealth;
    float damageMultiplier = 1;
    float damageForce = 2.75f;
    engine::Ref<engine::Transform> myTransform;
    // May be null, and then a killing bullet gives the ragdoll no push.
    engine::Ref<engine::Rigidbody> thisRigidBody;

    void ApplyDamage(float damage, engine::Vector3 attackDir, engine::Vector3 attackerPos, bool isPlayer,
                     bool isExplosion) override;
    void onEnable() override;
    // Living soldiers are not pushed about by corpses.
    void onCollisionEnter(const engine::Collision& collision) override;

    static void describe(engine::Describe<MachineGunEnemyLocationDamage>& d);
};

} // namespace game
