#pragma once
// The enemy-side damage receivers that the player's weapons probe on what they strike, one
// interface per receiver kind so each is found and called at its own place in the probing order.
// Implemented by GenericHealthScript, GenericHitBox, MachineGunEnemyLocationDamage,
// DroneControllerAI, HeliController, HeliHealth and the squad AI's HitBox.
#include "engine/core/Math.h"

namespace game {

// The squad AI's hit box.
class SquadHitBoxReceiver {
public:
    virtual ~SquadHitBoxReceiver() = default;
    virtual bool IsHealthAfterDamageGetsZero(float damage) = 0;
    virtual void ApplyDamage(float damage, engine::Vector3 dir) = 0;
};

class GenericHealthReceiver {
public:
    virtual ~GenericHealthReceiver() = default;
    virtual void ApplyDamage(float damage) = 0;
};

class LocationDamageReceiver {
public:
    virtual ~LocationDamageReceiver() = default;
    virtual void ApplyDamage(float damage, engine::Vector3 attackDir, engine::Vector3 attackerPos,
                             bool isPlayer, bool isExplosion) = 0;
};

class HeliControllerReceiver {
public:
    virtual ~HeliControllerReceiver() = default;
    virtual bool IsHealthAfterDamageGetsZero(float damage) = 0;
    virtual void ApplyDamage(float damage, engine::Vector3 attackerPos) = 0;
};

class HeliHealthReceiver {
public:
    virtual ~HeliHealthReceiver() = default;
    virtual void ApplyDamage() = 0;
};

class DroneReceiver {
public:
    virtual ~DroneReceiver() = default;
    virtual void ApplyDamage(float damage, engine::Vector3 attackerPos) = 0;
};

class GenericHitBoxReceiver {
public:
    virtual ~GenericHitBoxReceiver() = default;
    virtual bool IsHealthAfterDamageGetsZero(float damage) = 0;
    virtual void ApplyDamage(float damage, engine::Vector3 attackerPos) = 0;
};

} // namespace game
