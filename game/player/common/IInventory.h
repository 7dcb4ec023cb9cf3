#pragma once
// The player's weapon inventory as others see it (PlayerInventory implements it). Weapon objects
// are the children of the player's camera; ids are Weapon::id.
#include <string>

#include "engine/data/Asset.h"
#include "engine/scene/Transform.h"

namespace game {

struct Weapon;

class IInventory {
public:
    virtual ~IInventory() = default;
    virtual void AddWeapon(const engine::Asset<Weapon>& weapon) = 0;
    virtual void DropWeapon(const engine::Asset<Weapon>& weapon) = 0;
    virtual void ActivateWeapon(const std::string& id) = 0;
    virtual void DeactivateWeapon(const std::string& id) = 0;
    // None (nullptr) when there is no such weapon object.
    virtual engine::Transform* GetWeapon(const std::string& id) const = 0;
    virtual engine::Transform* GetWeapon(int index) const = 0;
    virtual engine::Transform* GetActiveWeapon() const = 0;
};

} // namespace game
