// The firing range through the headless runner: break a target, empty the magazine and reload,
// pick up a weapon from the ground, throw a grenade; the inventory and the HUD as the dump shows.
#include <map>

#include "RunnerFixture.h"

namespace {

// The texts of the active HUD labels by object name.
std::map<std::string, std::string> hudTexts(const json& dump) {
    // Labels are keyed by the last part of their path, so if two active labels share a name, the
    // later one replaces the earlier.
    std::map<std::string, std::string> out;
    for (auto& o : dump["objects"]) {
        std::string path = o["path"];
        // rfind with position 0 tests for the prefix alone. Inactive labels are left out, so a
        // hidden label shows up as a missing key.
        if (path.rfind("HUD/", 0) != 0 || !o["active"].get<bool>()) continue;
        for (auto& c : o["components"])
            if (c["type"] == "Text") out[path.substr(path.rfind('/') + 1)] = c["fields"]["text"];
    }
    return out;
}

// The pointer leads into dump, so the dump must outlive it. Null means that either the object or
// the component is absent.
const json* component(const json& dump, const std::string& path, const std::string& type) {
    const json* o = objectAt(dump, path);
    if (!o) return nullptr;
    for (auto& c : (*o)["components"])
        if (c["type"] == type) return &c;
    return nullptr;
}

// Flattens the groups into one list in inventory order. Without a player or inventory the list is
// empty, so the comparison fails instead of crashing.
std::vector<json> compartments(const json& dump) {
    std::vector<json> out;
    if (const json* inv = component(dump, "Player", "PlayerInventory"))
        for (auto& g : (*inv)["fields"]["inventoryGroups"])
            for (auto& c : g["weaponCompartment"])
                out.push_back(c["weapon"]);
    return out;
}

} // namespace

// One long script plays the whole sequence and writes a dump after each stage; the checks come
// afterwards, in the same order.
TEST_F(Runner, TheFiringRangeBreaksATargetReloadsPicksUpAndThrows) {
    auto at = [&](const char* name) { return (dir / name).string(); };
    // Each dump depends on the waits before it: the first falls during the reload, and the one
    // after the throw falls before the grenade goes off.
    const std::string script = R"([
 {"wait_frames": 5},
 {"key": "Mouse0", "down": true}, {"wait_seconds": 4.0}, {"key": "Mouse0", "down": false},
 {"dump": ")" + at("empty.json") +
                               R"("},
 {"wait_seconds": 3.0},
 {"dump": ")" + at("reloaded.json") +
                               R"("},
 {"key": "W", "down": true}, {"wait_seconds": 0.4}, {"key": "W", "down": false}, {"wait_frames": 3},
 {"dump": ")" + at("offer.json") +
                               R"("},
 {"key": "F", "down": true}, {"wait_frames": 2}, {"key": "F", "down": false}, {"wait_seconds": 0.5},
 {"dump": ")" + at("picked.json") +
                               R"("},
 {"key": "Alpha4", "down": true}, {"wait_frames": 2}, {"key": "Alpha4", "down": false}, {"wait_seconds": 0.5},
 {"key": "Mouse0", "down": true}, {"wait_frames": 2}, {"key": "Mouse0", "down": false},
 {"wait_seconds": 1.0},
 {"dump": ")" + at("thrown.json") +
                               R"("},
 {"wait_seconds": 3.0}
])";
    Result r = launch({"--scene", "WeaponsRange", "--script", write("range.json", script).string(), "--dump",
                       at("end.json")});
    ASSERT_EQ(r.code, 0) << r.err;

    json empty = dumpAt(dir / "empty.json");
    const json* dummy = objectAt(empty, "Dummy1");
    ASSERT_NE(dummy, nullptr);
    EXPECT_FALSE((*dummy)["active"].get<bool>()); // broken by the rifle
    auto hud = hudTexts(empty);
    // The magazine is empty and the reserve still untouched at 120, because the rounds move over
    // when the reload finishes.
    EXPECT_EQ(hud["Bullets"], "0");
    EXPECT_EQ(hud["Clips"], "120");
    EXPECT_EQ(hud["WeaponName"], "Assault Rifle");
    EXPECT_EQ(hud["Reloading"], "RELOADING");
    EXPECT_EQ(hud["HealthText"], "100%");

    // 30 rounds go from the reserve to the magazine: 120 - 30 = 90.
    hud = hudTexts(dumpAt(dir / "reloaded.json"));
    EXPECT_EQ(hud["Bullets"], "30");
    EXPECT_EQ(hud["Clips"], "90");
    // count is used because indexing the map would add the missing key with an empty string.
    EXPECT_EQ(hud.count("Reloading"), 0u);

    hud = hudTexts(dumpAt(dir / "offer.json"));
    EXPECT_EQ(hud["PickupText"], "Pick up Shotgun");

    json picked = dumpAt(dir / "picked.json");
    hud = hudTexts(picked);
    EXPECT_EQ(hud["WeaponName"], "Shotgun");
    EXPECT_EQ(hud["Bullets"], "8");
    EXPECT_EQ(hud.count("PickupText"), 0u);
    EXPECT_EQ(objectAt(picked, "Shotgun Pickup"), nullptr);
    // The order matters in this comparison: the shotgun has to sit right after the rifle.
    EXPECT_EQ(compartments(picked),
              (std::vector<json>{"weapons/AssaultRifle", "weapons/Shotgun", "weapons/Knife",
                                 "weapons/Grenade", "weapons/RocketLauncher"}));

    json thrown = dumpAt(dir / "thrown.json");
    EXPECT_EQ(hudTexts(thrown)["WeaponName"], "Grenade");
    // One second after the throw the grenade still exists; the final dump, 3 s later, has the
    // explosion in its place.
    EXPECT_NE(objectAt(thrown, "Thrown Grenade"), nullptr);
    json end = dumpAt(dir / "end.json");
    EXPECT_EQ(objectAt(end, "Thrown Grenade"), nullptr); // its fuse ran out
    EXPECT_NE(objectAt(end, "Explosion"), nullptr);
    for (auto& line : end["log"])
        EXPECT_NE(line["level"], "error") << line["text"];
}
