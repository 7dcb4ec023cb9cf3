#pragma once
// What every health holder offers: the player (PlayerHealth), the melee AI (AIHealth). Weapons
// and enemy fire find it on what they hit and call it without knowing the kind.
namespace game {

class IHealth {
public:
    virtual ~IHealth() = default;
    virtual float Health() const = 0;
    virtual void Health(float value) = 0;
    virtual float MaxHealth() const = 0;
    virtual void MaxHealth(float value) = 0;
    virtual bool IsAlive() const = 0;
    virtual void TakeDamage(float damage) = 0;
};

} // namespace game
