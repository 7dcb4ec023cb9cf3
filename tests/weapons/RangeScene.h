#pragma once
// A small firing range: the player with a camera holding a rifle (tag "Weapon"), and a target 10
// units ahead. Placeholders let a test add fields to the rifle's attack and reload components and
// components to the target.
#include <string>

#include "../data/TempData.h"

namespace weaponstest {

struct RangeOptions {
    std::string attack{};  // extra fields of the rifle's WeaponAttackSystem, each ending with ","
    std::string reload{};  // extra fields of its WeaponReloadSystem, each ending with ","
    std::string target{};  // extra components of the target, each starting with ","
    std::string objects{}; // extra root objects, each starting with ","
    std::string rifle{};   // extra components of the rifle, each starting with ","
    std::string rifleAmmo = "weapons/RifleAmmo";
    float delay = 0.1f;
    int bulletCount = 30, clipCount = 90;
    float targetZ = 10;
};

inline void writeRange(const TempData& data, const RangeOptions& o, const std::string& name = "Range") {
    const std::string scene = R"({"objects": [
 {"name": "Player", "components": [{"type": "PlayerInventory", "fields": {"fpsCamera": "cam",
     "inventoryGroups": [{"name": "Primary", "weaponCompartment": [{"weapon": "weapons/Rifle", "key": 49}]}]}}],
  "children": [{"id": "cam", "name": "Camera", "transform": {"position": [0, 1.6, 0]}, "children": [
   {"name": "Rifle", "tag": "Weapon", "components": [
     {"type": "WeaponIdentifier", "fields": {"weapon": "weapons/Rifle"}},
     {"type": "AudioSource", "fields": {"playOnAwake": false}},
     {"type": "WeaponReloadSystem", "fields": {)" +
                              o.reload + R"( "bulletCount": )" + std::to_string(o.bulletCount) +
                              R"(, "maxBulletCount": 30,
       "clipCount": )" + std::to_string(o.clipCount) +
                              R"(, "maxClipCount": 90, "reloadTime": 1.5, "emptyReloadTime": 2}},
     {"type": "WeaponAnimationSystem"})" +
                              o.rifle + R"(,
     {"type": "WeaponAttackSystem", "fields": {)" +
                              o.attack + R"( "attackPoint": "point", "rayBullet": ")" + o.rifleAmmo +
                              R"(", "delay": )" + std::to_string(o.delay) + R"(, "attackRange": 100,
       "attackSound": "sounds/shot.wav", "emptySound": "sounds/empty.wav"}}],
    "children": [{"id": "point", "name": "AttackPoint"}, {"id": "barrel", "name": "Barrel"}]}]}]},
 {"name": "Target", "transform": {"position": [0, 1.6, )" +
                              std::to_string(o.targetZ) + R"(]},
  "components": [{"type": "BoxCollider", "fields": {"size": [2, 2, 0.5], "material": "metal"}})" +
                              o.target + R"(]})" + o.objects + R"(
]})";
    data.write("scenes/" + name + ".json", scene);
}

} // namespace weaponstest
