#pragma once
// A weapon's identity: the data asset that the weapon object under the camera, its pickups, the
// inventory and the HUD share. Read only.
#include <string>

#include "engine/data/Asset.h"
#include "engine/scene/Archive.h"
#include "engine/scene/Handle.h"
#include "engine/ui/Assets.h"

namespace game {

struct Weapon {
    std::string id;          // the inventory finds weapon objects by it
    std::string displayName; // HUD and pickup prompt
    std::string description;
    std::string group; // inventory group
    int space = 0;
    engine::SpriteRef image;               // icon
    engine::Ref<engine::SceneObject> drop; // template spawned when the weapon is dropped

    const std::string& Id() const { return id; }
    const std::string& DisplayName() const { return displayName; }
    const std::string& Description() const { return description; }
    const std::string& Group() const { return group; }
    int Space() const { return space; }
    const engine::SpriteRef& Image() const { return image; }
    engine::SceneObject* Drop() const { return drop.get(); }

    template <class D>
    static void describe(D& d) {
        d.field("id", &Weapon::id)
            .field("displayName", &Weapon::displayName)
            .field("description", &Weapon::description)
            .field("group", &Weapon::group)
            .field("space", &Weapon::space)
            .field("image", &Weapon::image)
            .field("drop", &Weapon::drop);
    }
};

} // namespace game
