/*
 * Takes hits through the body-part receivers, keeps the soldier's hit points and plays out his
 * death once. A hit passes from MachineGunEnemyLocationDamage, which scales it, to
 * MachineGunEnemyHealth, which stores the attack, lowers the hit points and at zero reports the
 * kill. A soldier with more than one rigid body then becomes a ragdoll: RagDollDie sets a flag,
 * onUpdate frees the bodies and pushBodies pushes them a little later. Otherwise Die puts a posed
 * copy in his place, if one is set. onEnable must have gathered the bodies first, since their
 * number picks the path.
 */
#include "game/enemies/MachineGunEnemyHealth.h"

#include <cmath>
#include <string_view>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Ragdoll.h"
#include "engine/scene/Layers.h"
#include "engine/scene/World.h"
#include "game/enemies/KillReport.h"
#include "game/enemies/MachineGunEnemyController.h"

namespace game {

using namespace engine;

namespace {
void setBodiesKinematic(std::vector<Ref<Rigidbody>>& bodies, bool kinematic) {
    for (auto& b : bodies)
        if (Rigidbody* rb = b.get()) rb->isKinematic = kinematic;
}

// Copies the soldier's pose onto the dead-body copy, child by namesake child.
void copyPose(Transform& from, Transform& to) {
    // The parent is placed before its children, since moving it afterwards would carry them along.
    // A child with no namesake keeps the copy's own pose, and among equal names the first source
    // is taken.
    to.setPositionAndRotation(from.position(), from.rotation());
    for (Transform* child : to.children())
        for (Transform* source : from.children())
            if (source->object().name() == child->object().name()) {
                copyPose(*source, *child);
                break;
            }
}

// From the point 2.5 below the attacker towards the soldier: how explosions throw bodies.
Vector3 blastDirection(Vector3 attackerPos, Vector3 soldierPos) {
    // The low starting point lifts the throw: an attacker at (0, 0, 0) and a soldier at (5, 0, 0)
    // give (5, 2.5, 0), which normalizes to about (0.89, 0.45, 0).
    return safeNormalized(soldierPos - (attackerPos - Vector3(0, 2.5f, 0)));
}
} // namespace

void MachineGunEnemyHealth::onCreate() {
    enemyHealthBar = Ref<EnemyHealthBar>(getComponent<EnemyHealthBar>());
}

void MachineGunEnemyHealth::onEnable() {
    myTransform = Ref<Transform>(&transform());
    RemoveBodyComponent = Ref<RemoveBody>(getComponent<RemoveBody>());
    // It must not run (and remove the body) while the soldier lives, whatever removeBody says.
    if (RemoveBody* r = RemoveBodyComponent.get()) r->setEnabled(false);
    // Cleared first, or enabling again would list each body twice and could send a one-body
    // soldier down the ragdoll path.
    bodies.clear();
    for (Rigidbody* rb : object().getComponentsInChildren<Rigidbody>(true))
        bodies.push_back(Ref<Rigidbody>(rb));
    colliders.clear();
    for (Collider* c : object().getComponentsInChildren<Collider>(true))
        colliders.push_back(Ref<Collider>(c));
}

void MachineGunEnemyHealth::onStart() {
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->InitHealthBar(hitPoints);
}

void MachineGunEnemyHealth::onUpdate() {
    if (bodies.size() <= 1) return;
    if (!ragdollActive) {
        // While he lives the bodies are made kinematic once, so that physics does not pull the
        // pose apart. ragdollState then marks that their release is still due; after death the
        // other branch frees them once and clears it.
        if (!m_bodiesKinematicDone) {
            m_bodiesKinematicDone = true;
            if (auto* ragdoll = getComponentInChildren<Ragdoll>(true))
                ragdoll->SetPhysical(false);
            else
                setBodiesKinematic(bodies, true);
            ragdollState = true;
        }
    } else if (ragdollState) {
        if (auto* ragdoll = getComponentInChildren<Ragdoll>(true))
            ragdoll->SetPhysical(true);
        else
            setBodiesKinematic(bodies, false);
        ragdollState = false;
    }
}

void MachineGunEnemyHealth::ApplyDamage(float damage, Vector3 attackDir, Vector3 attackerPos,
                                        bool /*isPlayer*/, bool isExplosion, Rigidbody* hitBody,
                                        float bodyForce) {
    // The first test keeps a dead soldier from dying again and being counted twice. NaN must not
    // get through: std::max would keep it here, and hit points of NaN never compare as zero or
    // less.
    if (hitPoints <= 0 || std::isnan(damage)) return;
    // Stored because the push comes later, in pushBodies or Die.
    attackerPos2 = attackerPos;
    attackDir2 = attackDir;
    explosionCheck = isExplosion;
    hitPoints = std::max(hitPoints - damage, 0.0f);
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->ShowHealthbar(hitPoints);
    if (hitPoints > 0) return;

    transform().setParent(nullptr, true);
    // Stops the gun; the controller's onDisable also puts out the muzzle flash.
    if (MachineGunEnemyController* c = machineGunEnemyController.get()) c->setEnabled(false);
    reportEnemyDead(isSpecialEnemy);
    if (isToDropBomb) {
        isToDropBomb = false;
        if (SceneObject* bomb = bombObject.get())
            world().spawn(*bomb, transform().position(), Quaternion::identity());
    }
    if (EnemyHealthBar* bar = enemyHealthBar.get()) bar->DestroyHealthBar();
    onDie.invoke();
    if (bodies.size() <= 1)
        Die();
    else if (!ragdollActive)
        RagDollDie(hitBody, bodyForce);
}

// Played at a point in the world and not from a source on the soldier, because Die may destroy his
// object while the sound is still running.
void MachineGunEnemyHealth::playDieSoundAtPoint() {
    if (!dieSound.clip) return;
    if (auto* audio = world().findSystem<AudioSystem>())
        audio->playClipAtPoint(dieSound.clip, transform().position());
}

void MachineGunEnemyHealth::RagDollDie(Rigidbody* hitBody, float /*bodyForce*/) {
    if (dieSound.clip) {
        auto& source = object().addComponent<AudioSource>();
        source.playOnAwake = false;
        source.spatialBlend = 1;
        source.minDistance = 20;
        source.playOneShot(dieSound);
        dieAudioSource = Ref<AudioSource>(&source);
        playDieSoundAtPoint();
    }
    // Only a flag: onUpdate does the release, so this component has to stay enabled after death.
    ragdollActive = true;
    startRoutine(pushBodies(Ref<Rigidbody>(hitBody)));
    if (RemoveBody* r = RemoveBodyComponent.get()) {
        r->bodyStayTime = bodyStayTime;
        r->setEnabled(removeBody);
    }
    // Rays whose mask leaves out this layer now pass through the corpse.
    for (auto& c : colliders)
        if (Collider* col = c.get()) col->object().setLayer(kIgnoreRaycastLayer);
}

Routine MachineGunEnemyHealth::pushBodies(Ref<Rigidbody> hitBody) {
    // Gives onUpdate time to free the bodies, since a kinematic body does not respond to forces.
    // hitBody is held as a Ref and looked up again after the wait.
    co_await wait(0.02f);
    if (explosionCheck) {
        // An explosion throws all the bodies, each with its own random strength; a bullet moves
        // just the body it struck.
        const Vector3 dir = blastDirection(attackerPos2, transform().position());
        for (auto& b : bodies)
            if (Rigidbody* rb = b.get()) rb->AddForce(dir * rng().range(2.5f, 4.5f), ForceMode::Impulse);
    } else if (Rigidbody* rb = hitBody.get()) {
        rb->AddForce(attackDir2 * attackForce, ForceMode::Impulse);
    }
}

void MachineGunEnemyHealth::Die() {
    playDieSoundAtPoint();
    if (Transform* original = deadReplacement.get()) {
        SceneObject& copy = world().spawn(original->object(), transform().position(), transform().rotation());
        dead = Ref<Transform>(&copy.transform());
        copyPose(transform(), copy.transform());
        // From here the removal clock is the copy's, as the soldier's own component is destroyed
        // with him.
        RemoveBodyComponent = Ref<RemoveBody>(copy.getComponent<RemoveBody>());
        for (Collider* c : copy.getComponentsInChildren<Collider>(true)) {
            c->object().setLayer(kIgnoreRaycastLayer);
            c->object().setTag("Dead");
        }
        std::vector<Rigidbody*> copyBodies = copy.getComponentsInChildren<Rigidbody>(true);
        // Freed before the push below, which would not move them while kinematic.
        for (Rigidbody* rb : copyBodies)
            rb->isKinematic = false;
        RaycastHit hit;
        const Vector3 dir = safeNormalized(attackDir2);
        // A zero direction cannot be cast along, so it goes straight to the fallback.
        const bool probed = dir != Vector3::zero() &&
                            Physics::sphereCast(attackerPos2, 0.2f, dir, hit, 750, uint32_t(raymask));
        if (probed && hit.rigidbody && attackDir2.x != 0) {
            hit.rigidbody->AddForce(attackDir2 * 10, ForceMode::Impulse);
        } else {
            const Vector3 p = transform().position();
            // In the fallback an explosion throws each body of the copy, while another kind of hit
            // pushes just the one named Chest, with an impulse of 10 away from the attacker.
            for (Rigidbody* rb : copyBodies) {
                if (explosionCheck)
                    rb->AddForce(blastDirection(attackerPos2, p) * rng().range(4.5f, 7.5f),
                                 ForceMode::Impulse);
                else if (rb->object().name() == "Chest")
                    rb->AddForce(safeNormalized(p - attackerPos2) * 10, ForceMode::Impulse);
            }
        }
        if (RemoveBody* r = RemoveBodyComponent.get()) {
            r->bodyStayTime = bodyStayTime;
            r->setEnabled(removeBody);
        }
        // The soldier has been detached from any parent by now: his own object goes either way.
        world().destroy(object());
    }
    // Without a replacement the soldier stays standing, silent and counted.
}

void MachineGunEnemyHealth::describe(Describe<MachineGunEnemyHealth>& d) {
    using H = MachineGunEnemyHealth;
    d.field("enemyHealthBar", &H::enemyHealthBar)
        .field("isSpecialEnemy", &H::isSpecialEnemy)
        .field("isToDropBomb", &H::isToDropBomb)
        .field("bombObject", &H::bombObject)
        .field("machineGunEnemyController", &H::machineGunEnemyController)
        .field("onDie", &H::onDie)
        .field("RemoveBodyComponent", &H::RemoveBodyComponent)
        .field("hitPoints", &H::hitPoints)
        .field("attackForce", &H::attackForce)
        .field("bodies", &H::bodies)
        .field("ragdollActive", &H::ragdollActive)
        .field("ragdollState", &H::ragdollState)
        .field("deadReplacement", &H::deadReplacement)
        .field("dead", &H::dead)
        .field("dieSound", &H::dieSound)
        .field("notParent", &H::notParent)
        .field("removeBody", &H::removeBody)
        .field("bodyStayTime", &H::bodyStayTime)
        .field("attackerPos2", &H::attackerPos2)
        .field("attackDir2", &H::attackDir2)
        .field("myTransform", &H::myTransform)
        .field("explosionCheck", &H::explosionCheck)
        .field("raymask", &H::raymask)
        .field("colliders", &H::colliders)
        .field("dieAudioSource", &H::dieAudioSource)
        .opFn<float>("ApplyDamage", [](H& h, float damage) {
            // Damage given by amount alone counts as coming from his own position along his
            // forward. With no struck body, a ragdoll that dies of it collapses without a push.
            h.ApplyDamage(damage, h.transform().forward(), h.transform().position(), false, false, nullptr,
                          0);
        });
}

void MachineGunEnemyLocationDamage::onEnable() {
    myTransform = Ref<Transform>(&transform());
    // A reference already set, as HitZones does, is kept; the parent search covers the other
    // receivers.
    if (!machineGunEnemyHealth)
        machineGunEnemyHealth = Ref<MachineGunEnemyHealth>(getComponentInParent<MachineGunEnemyHealth>());
    thisRigidBody = Ref<Rigidbody>(getComponent<Rigidbody>());
}

void MachineGunEnemyLocationDamage::ApplyDamage(float damage, Vector3 attackDir, Vector3 attackerPos,
                                                bool isPlayer, bool isExplosion) {
    MachineGunEnemyHealth* health = machineGunEnemyHealth.get();
    if (!health) {
        Log::info(
            "<color=red>LocationDamage:</color> NPC body part hit without reference to its main AI script "
            "component, please set reference in inspector.",
            object().path());
        return;
    }
    // Only hits from the player are scaled: at multiplier 2 a damage of 20 costs 40 from the
    // player and 20 from anyone else. The health gets false for the flag, as the scaling is done
    // here.
    if (isPlayer) damage *= damageMultiplier;
    health->ApplyDamage(damage, attackDir, attackerPos, false, isExplosion, thisRigidBody.get(), damageForce);
}

void MachineGunEnemyLocationDamage::onCollisionEnter(const Collision& collision) {
    MachineGunEnemyHealth* mine = machineGunEnemyHealth.get();
    // Of the two soldiers only the living one acts: the corpse's own call ends here, while the
    // living one's goes on to check that the other is dead. Ignoring the collider pair then
    // prevents further contacts between the two.
    if (!mine || !mine->enabled() || mine->IsDead()) return;
    SceneObject* other = collision.object.get();
    if (!other) return;
    auto* theirs = other->getComponentInParent<MachineGunEnemyHealth>();
    if (!theirs || theirs == mine || !theirs->IsDead()) return;
    Collider* a = getComponent<Collider>();
    Collider* b = collision.collider.get();
    if (a && b) Physics::ignoreCollision(*a, *b, true);
}

void MachineGunEnemyLocationDamage::describe(Describe<MachineGunEnemyLocationDamage>& d) {
    using L = MachineGunEnemyLocationDamage;
    d.field("machineGunEnemyHealth", &L::machineGunEnemyHealth)
        .field("damageMultiplier", &L::damageMultiplier)
        .field("damageForce", &L::damageForce)
        .field("myTransform", &L::myTransform)
        .field("thisRigidBody", &L::thisRigidBody);
}

FIELDOPS_COMPONENT(MachineGunEnemyHealth);
FIELDOPS_COMPONENT(MachineGunEnemyLocationDamage);

} // namespace game
