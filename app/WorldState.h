#pragma once
// The world's state as the dump writes it, and its hash: two runs that end in the same state
// (time, scene, preferences, the level's statistics, every object's transform and fields) have
// the same hash, whatever they logged on the way.
#include <string>

#include "engine/data/Json.h"

namespace engine {
class World;
}

namespace app {

// {"frame", "time", "timeScale", "scene", "prefs", "stats", "objects"}, as in the dump.
engine::OrderedJson worldState(engine::World& world);

// 16 hexadecimal digits (64-bit FNV-1a over the state's compact text).
std::string stateHash(const engine::OrderedJson& state);

} // namespace app
