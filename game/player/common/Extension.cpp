/*
 * Picks random ground positions from the shared engine generator, leaving the height untouched,
 * and splits joined capitalised words with spaces.
 */
#include "game/player/common/Extension.h"

#include "engine/core/Random.h"

namespace game {

engine::Vector3 Extension::RandomPositionInCircle(engine::Vector3 center, float radius) {
    const engine::Vector2 p = engine::rng().insideUnitCircle() * radius;
    return {center.x + p.x, center.y, center.z + p.y};
}

engine::Vector3 Extension::RandomPositionInRectangle(engine::Vector3 center, float lenght, float weight) {
    auto& r = engine::rng();
    const float x = r.range(center.x - weight / 2, center.x + weight / 2);
    const float z = r.range(center.z - lenght / 2, center.z + lenght / 2);
    return {x, center.y, z};
}

std::string Extension::AddSpaces(std::string_view text) {
    std::string out;
    // Needed because text[0] is read next.
    if (text.empty()) return out;
    out.reserve(text.size() * 2);
    out += text[0];
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // Only A to Z count, and each capital in a run is split: "ABc" becomes "A Bc".
        if (c >= 'A' && c <= 'Z' && text[i - 1] != ' ') out += ' ';
        out += c;
    }
    return out;
}

} // namespace game
