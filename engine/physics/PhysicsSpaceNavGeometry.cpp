// Static level geometry handed to the navigation mesh builder.
#include "engine/core/Log.h"
#include "engine/physics/detail/SpaceImpl.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Gathers the colliders that belong to no body into one triangle mesh in world space. Mesh
// colliders give their own triangles, other shapes the box around them. Both ways append to what
// the mesh already holds, so new indices start from the vertex count found before the append.
void appendBox(TriangleMesh& out, const Pose& pose, Vector3 h) {
    // Each face: outward normal n and tangents u, v with u x v = n.
    struct Face {
        Vector3 n, u, v;
        float hn, hu, hv;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, h.x, h.y, h.z}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, h.x, h.z, h.y},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, h.y, h.z, h.x}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, h.y, h.x, h.z},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h.z, h.x, h.y}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, h.z, h.y, h.x},
    };
    for (const Face& f : faces) {
        uint32_t base = static_cast<uint32_t>(out.vertices.size());
        Vector3 c = f.n * f.hn, u = f.u * f.hu, v = f.v * f.hv;
        for (Vector3 p : {c - u - v, c + u - v, c + u + v, c - u + v})
            out.vertices.push_back(pose.position + pose.rotation * p);
        // The corners run counter-clockwise seen from outside, because u x v = n, so both
        // triangles face outwards. Corners are not shared between faces: a box adds 24 vertices
        // and 36 indices.
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
}

void PhysicsSpace::staticGeometry(TriangleMesh& out, uint32_t layerMask) const {
    const Impl& s = *m_impl;
    for (const ColliderRec& c : s.colliders) {
        if (!c.alive || !c.enabled || c.trigger || c.body >= 0 || c.mover || !(layerMask & (1u << c.layer)))
            continue;
        if (!c.object) continue;
        Pose world = fromBt(c.object->getWorldTransform());
        if (c.shape.kind == ShapeKind::Mesh) {
            uint32_t base = static_cast<uint32_t>(out.vertices.size());
            // Testing i + 2 keeps an empty list or a leftover of one or two floats from being
            // read.
            for (size_t i = 0; i + 2 < c.meshVertices.size(); i += 3) {
                Vector3 v(c.meshVertices[i], c.meshVertices[i + 1], c.meshVertices[i + 2]);
                out.vertices.push_back(world.position + world.rotation * v);
            }
            for (int i : c.meshIndices)
                out.indices.push_back(base + static_cast<uint32_t>(i));
            continue;
        }
        btVector3 mn, mx;
        // Measured without the object's transform, so the box follows the collider's own axes and
        // is turned by its pose afterwards.
        c.btShape->getAabb(btTransform::getIdentity(), mn, mx);
        appendBox(out, world, fromBt((mx - mn) * 0.5f));
    }
}

} // namespace engine
