/*
 * Builds six primitive meshes and checks each against the half extents listed for it. A pass over
 * the vertices gathers the bounds and tests normals and radius; a pass over the index triples then
 * tests that triangles have area and face the way their normals do.
 */
#include <gtest/gtest.h>

#include "engine/render/Meshes.h"

using namespace engine;

namespace {

TEST(Meshes, EveryPrimitiveIsClosedOverItsBoundsAndWindsOutward) {
    struct Case {
        PrimitiveShape shape;
        Vector3 halfExtent;
    };
    const Case cases[] = {
        {PrimitiveShape::Box, {0.5f, 0.5f, 0.5f}},     {PrimitiveShape::Sphere, {0.5f, 0.5f, 0.5f}},
        {PrimitiveShape::Capsule, {0.5f, 1.0f, 0.5f}}, {PrimitiveShape::Cylinder, {0.5f, 1.0f, 0.5f}},
        {PrimitiveShape::Plane, {5.0f, 0.0f, 5.0f}},   {PrimitiveShape::Quad, {0.5f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        MeshData m = makePrimitive(c.shape);
        ASSERT_FALSE(m.indices.empty());
        ASSERT_EQ(m.indices.size() % 3, 0u);
        // Starts inverted, so the first vertex replaces both corners whatever its sign.
        Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const MeshVertex& v : m.vertices) {
            lo = Vector3::min(lo, v.position);
            hi = Vector3::max(hi, v.position);
            EXPECT_NEAR(v.normal.magnitude(), 1, 1e-4f);
            EXPECT_LE(v.position.magnitude(), boundingRadius(c.shape) + 1e-4f);
        }
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(hi[a], c.halfExtent[a], 1e-4f);
            EXPECT_NEAR(lo[a], -c.halfExtent[a], 1e-4f);
        }
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            ASSERT_LT(m.indices[i + 2], m.vertices.size());
            const MeshVertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                             &d = m.vertices[m.indices[i + 2]];
            // The length is twice the triangle's area, so zero means collapsed corners. The sign
            // follows index order: swapping two indices turns n around and fails the dot product
            // test below.
            Vector3 n = Vector3::cross(b.position - a.position, d.position - a.position);
            ASSERT_GT(n.magnitude(), 0) << "degenerate triangle " << i / 3;
            // Along the vertex normals: out of the surface.
            EXPECT_GT(Vector3::dot(n, a.normal + b.normal + d.normal), 0) << "triangle " << i / 3;
        }
    }
}

} // namespace
