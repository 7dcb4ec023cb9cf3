#pragma once
// A half-line from an origin along a direction: what cameras cast through the screen and what
// physics queries take.
#include "engine/core/Math.h"

namespace engine {

struct Ray {
    Vector3 origin;
    Vector3 direction{0, 0, 1};
    Vector3 getPoint(float distance) const { return origin + direction.normalized() * distance; }
};

} // namespace engine
