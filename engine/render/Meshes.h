#pragma once
// Geometry of the primitive shapes. Triangles wind so that cross(b - a, c - a) points out of the
// surface (in this left-handed space that is clockwise seen from outside).
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/view/MeshRenderer.h"

namespace engine {

struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

MeshData makePrimitive(PrimitiveShape shape);

} // namespace engine
