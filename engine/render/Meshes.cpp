/*
 * Builds the primitive shapes as vertex and index lists. Flat-faced shapes are made of quads;
 * round ones sweep a profile of rings about the y axis, with discs closing the cylinder. The
 * helpers append to the mesh passed in and offset indices by its current vertex count, so parts
 * combine freely. Triangles are wound so that their cross product follows the outward normal.
 */
#include "engine/render/Meshes.h"

#include <cmath>

namespace engine {

namespace {

// Unlike addTriangle, this does not correct the winding. Quads share no vertices, so box edges
// stay sharp.
void addQuad(MeshData& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
    // a b c d go round the quad; the caller orders them so cross(b - a, c - a) is along n.
    auto base = uint32_t(m.vertices.size());
    m.vertices.push_back({a, n, {0, 0}});
    m.vertices.push_back({b, n, {1, 0}});
    m.vertices.push_back({c, n, {1, 1}});
    m.vertices.push_back({d, n, {0, 1}});
    for (uint32_t i : {0, 1, 2, 0, 2, 3})
        m.indices.push_back(uint32_t(base + i));
}

// Puts a triangle the right way round for its outward direction.
void addTriangle(MeshData& m, uint32_t a, uint32_t b, uint32_t c, Vector3 outward) {
    Vector3 pa = m.vertices[a].position, pb = m.vertices[b].position, pc = m.vertices[c].position;
    if (Vector3::dot(Vector3::cross(pb - pa, pc - pa), outward) < 0) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
}

MeshData box() {
    MeshData m;
    const float h = 0.5f;
    // For each face: the normal and two in-plane axes u, v with cross(u, v) == normal.
    struct Face {
        Vector3 n, u, v;
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Face& f : faces) {
        Vector3 c = f.n * h;
        addQuad(m, c - f.u * h - f.v * h, c + f.u * h - f.v * h, c + f.u * h + f.v * h, c - f.u * h + f.v * h,
                f.n);
    }
    return m;
}

// A surface of revolution about y: rings of (radius, y, normal in the xy half-plane).
struct Ring {
    float radius, y;
    Vector2 normal; // (outward, up)
    float v;
};

// Each ring gets segments + 1 vertices: the last repeats the first one's place but has u = 1
// instead of 0, so the texture does not run backwards across the seam.
void lathe(MeshData& m, const std::vector<Ring>& rings, int segments) {
    auto base = uint32_t(m.vertices.size());
    for (const Ring& r : rings)
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * float(s) / float(segments);
            float cx = emath::sin(a), cz = emath::cos(a);
            Vector3 n(cx * r.normal.x, r.normal.y, cz * r.normal.x);
            m.vertices.push_back(
                {{cx * r.radius, r.y, cz * r.radius}, n.normalized(), {float(s) / segments, r.v}});
        }
    int stride = segments + 1;
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (int s = 0; s < segments; ++s) {
            auto a = uint32_t(base + i * stride + s), b = uint32_t(a + 1);
            auto c = uint32_t(a + stride), d = uint32_t(c + 1);
            Vector3 mid = (m.vertices[a].position + m.vertices[d].position) * 0.5f;
            Vector3 out = m.vertices[a].normal + m.vertices[d].normal;
            // Opposite normals cancel out; the direction from the origin then stands in for them.
            if (out.sqrMagnitude() < 1e-8f) out = mid;
            // Degenerate triangles at the poles are skipped.
            if ((m.vertices[a].position - m.vertices[b].position).sqrMagnitude() > 1e-12f)
                addTriangle(m, a, b, d, out);
            // On the last band of a sphere c and d meet at the pole, so only the triangle above is
            // added.
            if ((m.vertices[c].position - m.vertices[d].position).sqrMagnitude() > 1e-12f)
                addTriangle(m, a, d, c, out);
        }
}

// Appends steps + 1 rings, pole and equator included, from low to high y, with v going from v0 to
// v1.
void addHemisphereRings(std::vector<Ring>& rings, float centerY, float radius, bool top, int steps, float v0,
                        float v1) {
    for (int i = 0; i <= steps; ++i) {
        float t = float(i) / float(steps);
        // bottom: from the pole (-90 deg) up to the equator; top: from the equator to the pole.
        float lat = top ? t * kPi / 2 : -kPi / 2 + t * kPi / 2;
        float c = emath::cos(lat), s = emath::sin(lat);
        rings.push_back({radius * c, centerY + radius * s, {c, s}, v0 + (v1 - v0) * t});
    }
}

MeshData sphere() {
    MeshData m;
    std::vector<Ring> rings;
    addHemisphereRings(rings, 0, 0.5f, false, 8, 0, 0.5f);
    rings.pop_back(); // the equator once
    addHemisphereRings(rings, 0, 0.5f, true, 8, 0.5f, 1);
    // The two halves give 8 + 9 = 17 rings, so this makes 17 * 25 = 425 vertices.
    lathe(m, rings, 24);
    return m;
}

MeshData capsule() {
    MeshData m;
    std::vector<Ring> rings;
    addHemisphereRings(rings, -0.5f, 0.5f, false, 6, 0, 0.25f);
    // Both equators stay: the band between y = -0.5 and 0.5 is the straight wall, covering v 0.25
    // to 0.75. With its caps the capsule reaches from y = -1 to 1.
    addHemisphereRings(rings, 0.5f, 0.5f, true, 6, 0.75f, 1);
    lathe(m, rings, 24);
    return m;
}

// The rim needs its own vertices, since those of the side wall carry sideways normals. addTriangle
// picks the winding from n, so one loop serves both directions.
void disc(MeshData& m, float y, float radius, int segments, bool up) {
    auto center = uint32_t(m.vertices.size());
    Vector3 n(0, up ? 1.0f : -1.0f, 0);
    m.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * float(s) / float(segments);
        m.vertices.push_back({{emath::sin(a) * radius, y, emath::cos(a) * radius},
                              n,
                              {0.5f + emath::sin(a) * 0.5f, 0.5f + emath::cos(a) * 0.5f}});
    }
    for (int s = 0; s < segments; ++s)
        addTriangle(m, center, uint32_t(center + 1 + s), uint32_t(center + 2 + s), n);
}

MeshData cylinder() {
    MeshData m;
    lathe(m, {{0.5f, -1, {1, 0}, 0}, {0.5f, 1, {1, 0}, 1}}, 24);
    disc(m, 1, 0.5f, 24, true);
    disc(m, -1, 0.5f, 24, false);
    return m;
}

MeshData plane() {
    MeshData m;
    const float h = 5;
    // The first edge runs along z so that the normal comes out up: (0, 0, 10) and (10, 0, 10) have
    // the cross product (0, 100, 0).
    addQuad(m, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, {0, 1, 0});
    // UVs along x and z.
    m.vertices[0].uv = {0, 0};
    m.vertices[1].uv = {0, 1};
    m.vertices[2].uv = {1, 1};
    m.vertices[3].uv = {1, 0};
    return m;
}

MeshData quad() {
    MeshData m;
    const float h = 0.5f;
    addQuad(m, {-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}, {0, 0, -1});
    // addQuad puts u along the first edge, which here runs up y, so its coordinates are replaced
    // to make u follow x.
    m.vertices[0].uv = {0, 0};
    m.vertices[1].uv = {0, 1};
    m.vertices[2].uv = {1, 1};
    m.vertices[3].uv = {1, 0};
    return m;
}

} // namespace

MeshData makePrimitive(PrimitiveShape shape) {
    switch (shape) {
    case PrimitiveShape::Box:
        return box();
    case PrimitiveShape::Sphere:
        return sphere();
    case PrimitiveShape::Capsule:
        return capsule();
    case PrimitiveShape::Cylinder:
        return cylinder();
    case PrimitiveShape::Plane:
        return plane();
    case PrimitiveShape::Quad:
        return quad();
    }
    // For a value that matches none of the cases.
    return box();
}

} // namespace engine
