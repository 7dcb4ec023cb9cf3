#pragma once
// The test level: a 20 x 20 floor at y = 0, with or without a wall across the middle
// (x -0.5..0.5, z -6..6, 2 high).
#include "engine/physics/PhysicsTypes.h"

#include <cmath>

namespace engine::navtest {

inline TriangleMesh level(bool withWall = true) {
    TriangleMesh m;
    appendBox(m, {{0, -0.5f, 0}, {}}, {10, 0.5f, 10});
    if (withWall) appendBox(m, {{0, 1, 0}, {}}, {0.5f, 1, 6});
    return m;
}

inline bool insideWall(Vector3 p, float margin) {
    return std::fabs(p.x) < 0.5f + margin && std::fabs(p.z) < 6 + margin;
}

} // namespace engine::navtest
