/*
 * Gathers the clock, scene, preferences, level statistics and objects into one JSON value, and
 * hashes that value's text. Because the hash covers the text, adding, renaming or reordering a key
 * in worldState changes it, and end hashes in existing recordings no longer match.
 */
#include "app/WorldState.h"

#include <cstdio>

#include "engine/data/StateDump.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "game/progression/GameStatsManager.h"

namespace app {

engine::OrderedJson worldState(engine::World& world) {
    using engine::OrderedJson;
    OrderedJson out;
    const engine::Time& t = world.time();
    out["frame"] = t.frameCount();
    out["time"] = t.time();
    out["timeScale"] = engine::floatToJson(t.timeScale());
    out["scene"] = world.activeScene().name();
    OrderedJson prefs = OrderedJson::object();
    for (auto& entry : engine::prefs().entries()) {
        if (auto* i = std::get_if<int32_t>(&entry.value))
            prefs[entry.key] = *i;
        else if (auto* f = std::get_if<float>(&entry.value))
            prefs[entry.key] = engine::floatToJson(*f);
        else
            prefs[entry.key] = std::get<std::string>(entry.value);
    }
    out["prefs"] = std::move(prefs);
    out["stats"] = {{"isCompleted", game::GameStatsManager::isCompleted},
                    {"lastMissionName", game::GameStatsManager::lastMissionName},
                    {"lastLevelNo", game::GameStatsManager::lastLevelNo},
                    {"totalEnemyKilled", game::GameStatsManager::totalEnemyKilled},
                    {"lastPlayerHealth", engine::floatToJson(game::GameStatsManager::lastPlayerHealth)}};
    out["objects"] = engine::dumpObjects(world);
    return out;
}

std::string stateHash(const engine::OrderedJson& state) {
    // The compact text is the state in one canonical form: keys in declaration order, floats in
    // their shortest exact text.
    std::string text = state.dump(-1, ' ', false, engine::OrderedJson::error_handler_t::replace);
    uint64_t h = 14695981039346656037ull;
    // The bytes must be unsigned: a negative char would be sign-extended and flip the upper 56
    // bits of the hash as well.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen digits and the terminating zero; %016llx pads with zeros, so a hash of 0x2a still
    // fills all sixteen.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
    return out;
}

} // namespace app
