/*
 * Each frame, onUpdate reads the input and the reload counters, then writes the result to three
 * places: the state flags, the recorded parameters and the animator. The flags are independent, so
 * several can be set at once, and ActiveState reports just one of them. Running comes from outside
 * through RunPlayerOn, and onUpdate leaves the movement value alone while it lasts. The sway steps
 * come last and ease the weapon around def, the rest position onStart records.
 */
#include "game/player/WeaponAnimationSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"
#include "game/player/PlayerInventory.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponLinks.h"
#include "game/player/weapons/WeaponReloadSystem.h"

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(WeaponAnimationSystem);

namespace {
// The order must match the State enum, since ActiveState uses one index for both flag and name.
const std::array<std::string, WeaponAnimationSystem::kStateCount> kStateNames = {
    "Idle", "Walk", "Run", "Fire", "Sight", "Reload", "Fall", "Jump", "TakeOut", "Crouch", "TakeUp"};
const std::string kNoActiveState = "No active state";

// On the root of the hierarchy when it has one, else on the nearest ancestor.
template <class T>
T* onRootOrAncestor(Transform& t) {
    // A component on the root wins even when a nearer ancestor also has one.
    if (T* c = t.root().object().getComponent<T>()) return c;
    return t.object().getComponentInParent<T>();
}
} // namespace

void WeaponAnimationSystem::describe(Describe<WeaponAnimationSystem>& d) {
    d.field("amount", &WeaponAnimationSystem::amount)
        .field("maxAmount", &WeaponAnimationSystem::maxAmount)
        .field("smooth", &WeaponAnimationSystem::smooth)
        .field("smoothRotation", &WeaponAnimationSystem::smoothRotation)
        .field("tiltAngle", &WeaponAnimationSystem::tiltAngle)
        .field("staticY", &WeaponAnimationSystem::staticY)
        .field("maxYPosJump", &WeaponAnimationSystem::maxYPosJump)
        .field("smoothJump", &WeaponAnimationSystem::smoothJump)
        .field("smoothLand", &WeaponAnimationSystem::smoothLand)
        .field("useSway", &WeaponAnimationSystem::useSway)
        .field("isRunning", &WeaponAnimationSystem::isRunning)
        .field("stateValue", &WeaponAnimationSystem::stateValue)
        .field("parameters", &WeaponAnimationSystem::parameters)
        .op("isZoomOn", &WeaponAnimationSystem::isZoomOn)
        .op("RunPlayerOn", &WeaponAnimationSystem::RunPlayerOn)
        .op("ActiveState", &WeaponAnimationSystem::ActiveState)
        .op("MoveAmount", &WeaponAnimationSystem::MoveAmount)
        .op("InitStates", &WeaponAnimationSystem::InitStates);
}

// The lowest set index wins: with Walk (1) and Fire (3) both set, the result is "Walk". Before
// InitStates has filled the lists, the fallback text is returned.
const std::string& WeaponAnimationSystem::ActiveState() const {
    for (size_t i = 0; i < stateValue.size() && i < stateName.size(); ++i)
        if (stateValue[i]) return stateName[i];
    return kNoActiveState;
}

void WeaponAnimationSystem::set(State s, bool on) {
    // Writes are dropped while the flag list is still empty or too short, so a call before
    // InitStates does no harm to memory.
    if (size_t(s) < stateValue.size()) stateValue[size_t(s)] = on;
}

void WeaponAnimationSystem::InitStates() {
    stateName.assign(kStateNames.begin(), kStateNames.end());
    stateValue.assign(kStateCount, false);
    set(TakeUp, true);
    set(TakeOut, false);
}

void WeaponAnimationSystem::setMovement(int v) {
    parameters.Movement = v;
    if (Animator* a = animator.get()) a->SetInteger("Movement", v);
}

void WeaponAnimationSystem::isZoomOn() {
    set(Sight, !state(Sight));
    // Read back from the flag, not toggled separately, so the parameter and the state cannot drift
    // apart.
    parameters.Sight = state(Sight);
    if (Animator* a = animator.get()) a->SetBool("Sight", parameters.Sight);
}

// Passing false only clears isRunning. Movement stays at 2 until a later onUpdate chooses walking
// or idling from the axes.
void WeaponAnimationSystem::RunPlayerOn(bool isRun) {
    isRunning = isRun;
    if (isRun) {
        setMovement(2);
        set(Run, true);
        set(Walk, false);
        set(Idle, false);
    }
}

// Diagonal input of 1 and 1 sums to 2 and is clamped to 1; -0.5 and 0 give 0.5.
float WeaponAnimationSystem::MoveAmount() const {
    return std::clamp(std::fabs(UInput::GetAxis("Horizontal")) + std::fabs(UInput::GetAxis("Vertical")), 0.0f,
                      1.0f);
}

void WeaponAnimationSystem::onStart() {
    // On the weapon object, or on its model below it.
    animator = getComponent<Animator>();
    if (!animator) animator = getComponentInChildren<Animator>(true);
    weaponReloadSystem = getComponent<WeaponReloadSystem>();
    characterController = onRootOrAncestor<CharacterController>(transform());
    inventory = onRootOrAncestor<PlayerInventory>(transform());
    // Must be taken before any sway moves the weapon, because both sway methods use it as the
    // position to return to.
    def = transform().localPosition();
    InitStates();
}

void WeaponAnimationSystem::onEnable() {
    // The sight and run buttons reach the weapon now shown.
    if (links::levelController()) links::setCurrentWeaponAnimation(*this);
}

void WeaponAnimationSystem::onUpdate() {
    const bool autoFire = WeaponAttackSystem::ShootAutoFire();
    const bool fireDown = UInput::GetButtonDown("Fire"), fireHeld = UInput::GetButton("Fire");
    // 1. Movement.
    if (UInput::GetAxis("Horizontal") != 0 || UInput::GetAxis("Vertical") != 0 || isRunning) {
        // While running, RunPlayerOn has already set the movement value and flags; walking must
        // not overwrite them.
        if (!isRunning) {
            setMovement(1);
            set(Walk, true);
            set(Run, false);
            set(Idle, false);
        }
    } else if (!fireHeld && !autoFire && !UInput::GetButton("Jump") && !state(Fall)) {
        // Idle is held back while firing, while jump is held and during a fall, so the previous
        // movement value stays in those frames.
        setMovement(0);
        set(Idle, true);
        set(Walk, false);
    }
    // 2. Fire.
    WeaponReloadSystem* reload = weaponReloadSystem.get();
    // A weapon without a reload system counts as empty, so pressing fire yields 0 below.
    const int bullets = reload ? reload->bulletCount : 0;
    // The value is 1 on a press, 2 while held, 0 for a press with no bullets and -1 otherwise.
    // With five bullets, a press gives 1, the following held frames 2, and release -1. Automatic
    // fire matches the first test, so it gives 1 each frame, and holding the button on an empty
    // weapon gives -1.
    int fire = -1;
    if ((fireDown || autoFire) && bullets >= 1)
        fire = 1;
    else if ((fireHeld || autoFire) && bullets >= 1)
        fire = 2;
    else if ((fireDown || autoFire) && bullets <= 0)
        fire = 0;
    parameters.Fire = fire;
    set(Fire, fire != -1);
    Animator* a = animator.get();
    if (a) a->SetInteger("Fire", fire);
    // 3. Reload.
    if (reload && reload->clipCount >= 1) {
        const bool pressed = UInput::GetButtonDown("Reload");
        auto reloadParam = [&](int v) {
            parameters.Reload = v;
            if (a) a->SetInteger("Reload", v);
        };
        if (pressed && bullets == 0) {
            set(Reload, true);
            reloadParam(0);
        } else if (pressed && bullets >= 1 && bullets < reload->maxBulletCount) {
            set(Reload, true);
            reloadParam(1);
        }
        // An empty weapon with a clip left enters the reload state without a key press. With
        // bullets left, the state and parameter last only while IsReloading holds.
        if (bullets == 0) {
            set(Reload, true);
            reloadParam(0);
        } else if (!reload->IsReloading()) {
            set(Reload, false);
            reloadParam(-1);
        }
    }
    // 4. Crouch.
    if (UInput::GetButtonDown("Crouch")) set(Crouch, true);
    if (UInput::GetButtonUp("Crouch")) set(Crouch, false);
    // 5. Weapon change.
    if (PlayerInventory* inv = inventory.get(); inv && inv->IsSelect()) {
        // Counts every frame in which the inventory reports a selection, so one weapon change can
        // add more than one.
        ++parameters.TakeOut;
        if (a) a->SetTrigger("TakeOut");
    }
    // 6. Sway.
    if (useSway) RotationSway(transform());
    // Follows RotationSway because it reads back the position just written there and adjusts only
    // the height.
    JumpSway(transform());
}

void WeaponAnimationSystem::RotationSway(Transform& weapon) {
    const float mouseX = UInput::GetAxis("Mouse X"), mouseY = UInput::GetAxis("Mouse Y");
    // The offset opposes the look movement. With amount 0.02 and maxAmount 0.03, an input of 1
    // gives -0.02, while 2 gives -0.04, clamped to -0.03.
    const float sx = std::clamp(-(mouseX * amount), -maxAmount, maxAmount);
    const float sy = std::clamp(-(mouseY * amount), -maxAmount, maxAmount);
    const float dt = time().deltaTime();
    weapon.setLocalPosition(
        Vector3::lerp(weapon.localPosition(), Vector3(def.x + sx, def.y + sy, def.z), dt * smooth));
    const Quaternion current = weapon.localRotation();
    const Quaternion target =
        Quaternion::euler(mouseY * tiltAngle + current.x, staticY, mouseX * tiltAngle + current.z);
    weapon.setLocalRotation(Quaternion::slerp(current, target, dt * smoothRotation));
}

void WeaponAnimationSystem::JumpSway(Transform& weapon) {
    CharacterController* cc = characterController.get();
    // Without a character controller the weapon counts as grounded and settles at its rest height.
    const bool grounded = !cc || cc->isGrounded();
    Vector3 p = weapon.localPosition();
    // In the air the target is relative to the current height, so the weapon keeps drifting by a
    // share of maxYPosJump each frame; on the ground it is the fixed def.y.
    const float target = grounded ? def.y : p.y + maxYPosJump;
    const float speed = grounded ? smoothLand : smoothJump;
    // The clamp prevents overshoot on long frames: speed 10 over 0.2 seconds gives 2, cut to 1,
    // which lands exactly on the target.
    p.y = p.y + (target - p.y) * std::clamp(speed * time().deltaTime(), 0.0f, 1.0f);
    weapon.setLocalPosition(p);
}

} // namespace game
