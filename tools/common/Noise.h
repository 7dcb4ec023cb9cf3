#pragma once
// The lattice hash and easing the picture tools draw their noise from. Outputs are committed and
// checked against the tools, so these must not change.
#include <cstdint>

namespace toolnoise {

inline uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}
// In 0..1, from the hash's low 24 bits.
inline float rand01(uint32_t x, uint32_t y, uint32_t seed) {
    return float(hash(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF);
}
inline float smooth(float t) {
    return t * t * (3 - 2 * t);
}

} // namespace toolnoise
