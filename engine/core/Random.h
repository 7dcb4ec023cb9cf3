#pragma once
// The one random source: a seeded xoshiro128** generator whose every result is fixed integer and
// IEEE arithmetic, so a seed gives the same sequence on every platform and standard library.
#include "engine/core/Math.h"

#include <cstdint>
#include <string>

namespace engine {

class Random {
public:
    explicit Random(uint64_t seed = 1) { this->seed(seed); }

    void seed(uint64_t seed);
    uint32_t nextU32();
    uint64_t nextU64() {
        const uint64_t high = nextU32(); // the operands of | are drawn in no fixed order
        return (high << 32) | nextU32();
    }

    // [0, 1], both ends included.
    float value();
    // Between a and b, both included, in either order.
    float range(float a, float b);
    // [a, b); a when b <= a.
    int range(int a, int b);
    // Uniform in [0, n) for n > 0; 0 for n == 0.
    uint32_t below(uint32_t n);

    Vector2 insideUnitCircle();
    Vector3 insideUnitSphere();
    Vector3 onUnitSphere();
    // Uniform over all rotations.
    Quaternion rotation();
    // Opaque, each channel uniform in [0, 1].
    Color color();
    // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lowercase hex, version-4 and variant bits set.
    std::string guid();

private:
    Vector3 unitCube();

    uint32_t m_s[4] = {0, 0, 0, 0};
};

// The process-wide generator everything draws from; the application seeds it at start.
Random& rng();

} // namespace engine
