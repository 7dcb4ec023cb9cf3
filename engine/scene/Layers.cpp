/*
 * Keeps one table of 32 layer names shared by the whole program, filled with the built-in names on
 * first use, and turns names into indices and bit masks.
 */
#include "engine/scene/Layers.h"

#include <array>

namespace engine {

namespace {
std::array<std::string, 32>& names() {
    static std::array<std::string, 32> n = [] {
        std::array<std::string, 32> a;
        a[0] = "Default";
        a[1] = "TransparentFX";
        a[2] = "Ignore Raycast";
        a[4] = "Water";
        a[5] = "UI";
        return a;
    }();
    return n;
}
} // namespace

int Layers::fromName(std::string_view name) {
    // Unnamed layers hold empty strings, so an empty query would otherwise match the first of
    // them.
    if (name.empty()) return -1;
    auto& n = names();
    for (int i = 0; i < 32; ++i)
        if (n[size_t(i)] == name) return i;
    return -1;
}

const std::string& Layers::name(int layer) {
    static const std::string none;
    if (layer < 0 || layer > 31) return none;
    return names()[size_t(layer)];
}

bool Layers::setName(int layer, std::string name) {
    if (layer < 0 || layer > 31) return false;
    names()[size_t(layer)] = std::move(name);
    return true;
}

uint32_t Layers::mask(std::initializer_list<std::string_view> list) {
    uint32_t m = 0;
    // {"Water", "UI"} gives bits 4 and 5, so the mask is 16 + 32 = 48.
    for (auto n : list)
        if (int l = fromName(n); l >= 0) m |= 1u << l;
    return m;
}

} // namespace engine
