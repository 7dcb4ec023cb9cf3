#pragma once
// Turns input and the weapon's counters into the weapon's animation parameters, keeps the player's
// action states (read by the bullet spread and the crosshair) and sways the weapon model with the
// look input and with jumps.
#include <array>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/physics/CharacterController.h"
#include "engine/scene/Describe.h"

namespace game {

class WeaponReloadSystem;
class PlayerInventory;

// The animation parameters as last written ("Movement", "Fire", "Reload", "Sight", and how often
// the "TakeOut" trigger fired), kept for state dumps and handed to the weapon's animator.
struct WeaponAnimatorParams {
    int Movement = 0;
    int Fire = -1;
    int Reload = -1;
    bool Sight = false;
    int TakeOut = 0;

    template <class D>
    static void describe(D& d) {
        d.field("Movement", &WeaponAnimatorParams::Movement)
            .field("Fire", &WeaponAnimatorParams::Fire)
            .field("Reload", &WeaponAnimatorParams::Reload)
            .field("Sight", &WeaponAnimatorParams::Sight)
            .field("TakeOut", &WeaponAnimatorParams::TakeOut);
    }
};

class WeaponAnimationSystem : public engine::Component {
public:
    static constexpr int kStateCount = 11;
    enum State { Idle, Walk, Run, Fire, Sight, Reload, Fall, Jump, TakeOut, Crouch, TakeUp };

    float amount = 0.02f;
    float maxAmount = 0.03f;
    float smooth = 3;
    float smoothRotation = 2;
    float tiltAngle = 2;
    float staticY = 0;
    float maxYPosJump = 0;
    float smoothJump = 0, smoothLand = 0;
    bool useSway = false;

    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::CharacterController> characterController;
    engine::Ref<WeaponReloadSystem> weaponReloadSystem;
    engine::Ref<PlayerInventory> inventory;
    engine::Vector3 def;
    std::vector<bool> stateValue;
    std::vector<std::string> stateName;
    bool isRunning = false;
    WeaponAnimatorParams parameters;

    const std::string& ActiveState() const;
    bool state(State s) const { return size_t(s) < stateValue.size() && stateValue[size_t(s)]; }
    void isZoomOn();
    void RunPlayerOn(bool isRun);
    float MoveAmount() const;

    virtual void RotationSway(engine::Transform& weapon);
    virtual void JumpSway(engine::Transform& weapon);
    virtual void InitStates();

    void onStart() override;
    void onEnable() override;
    void onUpdate() override;

    static void describe(engine::Describe<WeaponAnimationSystem>& d);

private:
    void set(State s, bool on);
    void setMovement(int v);
};

} // namespace game
