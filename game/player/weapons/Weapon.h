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
    engine::SpriteRef image; // icon
    // Resource path of the template spawned when the weapon is dropped. A path, not a reference:
    // the dropped copy names this weapon again, and an asset may not contain itself.
    std::string drop;

    const std::string& Id() const { return id; }
    const std::string& DisplayName() const { return displayName; }
    const std::string& Description() const { return description; }
    const std::string& Group() const { return group; }
    int Space() const { return space; }
    const engine::SpriteRef& Image() const { return image; }
    // The loaded template; nullptr when the path is empty or does not load.
    engine::SceneObject* Drop() const;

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
