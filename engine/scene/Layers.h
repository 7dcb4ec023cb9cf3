#pragma once
// Named layers 0..31. Layer 2, "Ignore Raycast", is left out of queries that take no layer mask.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

constexpr int kIgnoreRaycastLayer = 2;

class Layers {
public:
    // -1 when no layer has that name.
    static int fromName(std::string_view name);
    // "" for an unnamed layer or one outside 0..31.
    static const std::string& name(int layer);
    // Names a layer (data and set-up); false for a layer outside 0..31.
    static bool setName(int layer, std::string name);
    // Mask of the named layers; unknown names are skipped.
    static uint32_t mask(std::initializer_list<std::string_view> names);
};

} // namespace engine
