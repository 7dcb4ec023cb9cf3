#pragma once
// Small shared helpers: random positions in shapes on the ground plane, and spaced-out names.
#include <string>
#include <string_view>

#include "engine/core/Math.h"

namespace game {

struct Extension {
    // Uniform inside the disc of `radius` around center, at center's height.
    static engine::Vector3 RandomPositionInCircle(engine::Vector3 center, float radius);
    // Uniform in the rectangle `weight` wide along x and `lenght` long along z, at center's height.
    static engine::Vector3 RandomPositionInRectangle(engine::Vector3 center, float lenght, float weight);
    // "SniperRifle" -> "Sniper Rifle": a space before each capital not already after a space.
    static std::string AddSpaces(std::string_view text);
};

} // namespace game
