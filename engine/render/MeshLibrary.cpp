/*
 * Keeps a table of meshes whose index is the mesh id, built-in shapes first and named meshes after
 * them. Asking for an id's data or radius reads its file if that was not tried yet, and the
 * outcome, good or bad, stays in the entry. A file is parsed with guarded file callbacks, then its
 * scene nodes are walked and their triangles are checked against the buffers and appended to one
 * mesh. The first error abandons the whole file, so a caller gets a complete mesh or none.
 */
#include "engine/render/MeshLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include <tiny_gltf.h>

#include "engine/core/Log.h"
#include "engine/render/Bitmap.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Measured from the origin, not the mesh's centre: a single vertex at (3, 4, 0) gives 5, and no
// vertices give 0.
float radiusOf(const MeshData& m) {
    float r = 0;
    for (const MeshVertex& v : m.vertices)
        r = std::max(r, v.position.magnitude());
    return r;
}

// Buffer files are read only from inside the allowed folder.
struct FileGuard {
    fs::path root;
    // Resolves links and ".." first, then compares by path component; root must be canonical
    // already. With root /a/assets, /a/assets/m/b.bin becomes m/b.bin and passes, while
    // /a/assets2/b.bin becomes ../assets2/b.bin and is refused, which a plain prefix test would
    // let in.
    bool inside(const std::string& file) const {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(file, ec);
        if (ec) return false;
        auto rel = p.lexically_relative(root);
        return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
    }
};

bool guardedExists(const std::string& file, void* user) {
    std::error_code ec;
    return static_cast<FileGuard*>(user)->inside(file) && fs::is_regular_file(file, ec);
}

std::string noExpansion(const std::string& path, void*) {
    return path;
}

// Repeats the guard's test instead of relying on an earlier existence check. Messages are
// appended, because err may already hold text.
bool guardedRead(std::vector<unsigned char>* out, std::string* err, const std::string& file, void* user) {
    std::error_code ec;
    if (!static_cast<FileGuard*>(user)->inside(file) || !fs::is_regular_file(file, ec)) {
        if (err) *err += "buffer file outside the assets folder or missing: " + file + "\n";
        return false;
    }
    auto size = fs::file_size(file, ec);
    if (ec || size > kMaxMeshFileBytes) {
        if (err) *err += "buffer file too large: " + file + "\n";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    out->resize(size_t(size));
    if (!in.read(reinterpret_cast<char*>(out->data()), std::streamsize(out->size()))) {
        if (err) *err += "cannot read " + file + "\n";
        return false;
    }
    return true;
}

bool refuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing is not allowed\n";
    return false;
}

// Pictures inside the file are not used: the material names its own texture.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*) {
    // Success without pixels: returning false would make the parser reject the whole file over a
    // picture.
    return true;
}

// The accessor's elements as floats, checked against its buffer; false for anything that does
// not fit.
bool readFloats(const tinygltf::Model& model, int accessorIndex, int components, std::vector<float>& out,
                std::string& error) {
    if (accessorIndex < 0 || size_t(accessorIndex) >= model.accessors.size()) {
        error = "accessor index out of range";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[size_t(accessorIndex)];
    // Any count other than 2 is taken as 3, so callers must pass 2 or 3.
    int want = components == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    if (a.type != want || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.sparse.isSparse) {
        error = "vertex data is not plain float vectors";
        return false;
    }
    if (a.bufferView < 0 || size_t(a.bufferView) >= model.bufferViews.size()) {
        error = "buffer view out of range";
        return false;
    }
    const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= model.buffers.size()) {
        error = "buffer out of range";
        return false;
    }
    const auto& data = model.buffers[size_t(v.buffer)].data;
    size_t elem = size_t(components) * 4;
    size_t stride = v.byteStride ? v.byteStride : elem;
    if (a.count > kMaxMeshVertices || stride < elem) {
        error = "too many vertices or a bad stride";
        return false;
    }
    size_t start = v.byteOffset + a.byteOffset;
    // The last element needs only its own bytes, not a full stride: three positions at stride 32
    // from offset 0 need 32 * 2 + 12 = 76 bytes, not 96.
    size_t need = a.count == 0 ? 0 : start + stride * (a.count - 1) + elem;
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset ||
        need > v.byteOffset + v.byteLength) {
        error = "vertex data runs past its buffer";
        return false;
    }
    out.resize(a.count * size_t(components));
    for (size_t i = 0; i < a.count; ++i)
        std::memcpy(&out[i * size_t(components)], &data[start + i * stride], elem);
    // One NaN or infinity would spread through the node transform into the finished vertices, so
    // it fails the read.
    for (float f : out)
        if (!std::isfinite(f)) {
            error = "vertex data is not finite";
            return false;
        }
    return true;
}

bool readIndices(const tinygltf::Model& model, int accessorIndex, size_t vertexCount,
                 std::vector<uint32_t>& out, std::string& error) {
    out.clear();
    if (accessorIndex < 0) { // not indexed: one triangle per three vertices
        // Leftover vertices are dropped: 7 vertices give triangles 0 1 2 and 3 4 5.
        for (size_t i = 0; i + 2 < vertexCount; i += 3)
            out.insert(out.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
        return true;
    }
    if (size_t(accessorIndex) >= model.accessors.size()) {
        error = "index accessor out of range";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[size_t(accessorIndex)];
    size_t size = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                  : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                  : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                              : 0;
    if (size == 0 || a.type != TINYGLTF_TYPE_SCALAR || a.sparse.isSparse || a.count > kMaxMeshIndices ||
        a.bufferView < 0 || size_t(a.bufferView) >= model.bufferViews.size()) {
        error = "indices are not plain unsigned integers";
        return false;
    }
    const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= model.buffers.size()) {
        error = "buffer out of range";
        return false;
    }
    const auto& data = model.buffers[size_t(v.buffer)].data;
    size_t start = v.byteOffset + a.byteOffset;
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset ||
        start + a.count * size > v.byteOffset + v.byteLength) {
        error = "indices run past their buffer";
        return false;
    }
    out.resize(a.count);
    for (size_t i = 0; i < a.count; ++i) {
        uint32_t x = 0;
        // Indices are read as tightly packed; byteStride is not consulted. Building the value byte
        // by byte works at any alignment and host byte order: bytes 0x34 0x12 give 0x1234.
        const unsigned char* p = &data[start + i * size];
        if (size == 1) x = p[0];
        if (size == 2) x = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if (size == 4) x = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        // appendMesh subscripts its vertex array with these values, so an index equal to the count
        // is already too large.
        if (x >= vertexCount) {
            error = "an index names a vertex that does not exist";
            return false;
        }
        out[i] = x;
    }
    // Cuts an incomplete last triangle: 8 indices become 6.
    out.resize(out.size() - out.size() % 3);
    return true;
}

Matrix4x4 nodeMatrix(const tinygltf::Node& n) {
    // A full matrix takes precedence over separate translation, rotation and scale. Its 16 values
    // are copied in order, so m.m must be laid out by columns, as glTF's are.
    if (n.matrix.size() == 16) {
        Matrix4x4 m;
        for (int i = 0; i < 16; ++i)
            m.m[i] = float(n.matrix[size_t(i)]);
        return m;
    }
    Vector3 t = n.translation.size() == 3
                    ? Vector3(float(n.translation[0]), float(n.translation[1]), float(n.translation[2]))
                    : Vector3();
    Quaternion r = n.rotation.size() == 4 ? Quaternion(float(n.rotation[0]), float(n.rotation[1]),
                                                       float(n.rotation[2]), float(n.rotation[3]))
                                          : Quaternion();
    // A missing scale has to be one; zero would shrink the mesh to a point.
    Vector3 s = n.scale.size() == 3 ? Vector3(float(n.scale[0]), float(n.scale[1]), float(n.scale[2]))
                                    : Vector3::one();
    return Matrix4x4::trs(t, r.normalized(), s);
}

bool appendMesh(const tinygltf::Model& model, const tinygltf::Mesh& mesh, const Matrix4x4& m, MeshData& out,
                std::string& error) {
    // The inverse transpose keeps normals perpendicular under uneven scale. With scale (2, 1, 1),
    // normal (1, 1, 0) becomes (0.5, 1, 0), still at right angles to the surface direction (1, -1,
    // 0), which becomes (2, -1, 0).
    Matrix4x4 normalMatrix = m.inverse().transpose();
    for (const tinygltf::Primitive& p : mesh.primitives) {
        // -1 is tinygltf's value for a mode that was not set, which glTF defines as triangles.
        // Strips and fans are skipped too, without an error.
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) continue; // lines and points are not drawn
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end()) continue;
        std::vector<float> positions, normals, uvs;
        if (!readFloats(model, pos->second, 3, positions, error)) return false;
        size_t count = positions.size() / 3;
        if (auto n = p.attributes.find("NORMAL"); n != p.attributes.end()) {
            if (!readFloats(model, n->second, 3, normals, error)) return false;
            if (normals.size() != positions.size()) normals.clear();
        }
        if (auto t = p.attributes.find("TEXCOORD_0"); t != p.attributes.end()) {
            if (!readFloats(model, t->second, 2, uvs, error)) return false;
            if (uvs.size() != count * 2) uvs.clear();
        }
        std::vector<uint32_t> indices;
        if (!readIndices(model, p.indices, count, indices, error)) return false;
        // The limits hold for the sum over all primitives and nodes, and are tested before
        // anything of this primitive is added.
        if (out.vertices.size() + count > kMaxMeshVertices ||
            out.indices.size() + indices.size() > kMaxMeshIndices) {
            error = "the mesh is too large";
            return false;
        }
        // A primitive's indices count from 0 within its own vertices; base shifts them to their
        // place in the merged mesh. After a primitive of 24 vertices, index 0 becomes 24.
        auto base = uint32_t(out.vertices.size());
        for (size_t i = 0; i < count; ++i) {
            Vector3 v = m.multiplyPoint3x4({positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]});
            Vector3 n =
                normals.empty()
                    ? Vector3()
                    : normalMatrix.multiplyVector({normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]})
                          .normalized();
            // Right-handed to left-handed: mirror x. glTF's texture origin is the top-left.
            Vector2 uv = uvs.empty() ? Vector2() : Vector2(uvs[i * 2], 1 - uvs[i * 2 + 1]);
            out.vertices.push_back({{-v.x, v.y, v.z}, {-n.x, n.y, n.z}, uv});
        }
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            // The mirror turns the winding over; swapping two corners turns it back.
            uint32_t a = base + indices[i], b = base + indices[i + 2], c = base + indices[i + 1];
            out.indices.insert(out.indices.end(), {a, b, c});
            if (normals.empty()) { // flat: each triangle's own normal on its corners (shared ones average)
                Vector3 pa = out.vertices[a].position, pb = out.vertices[b].position,
                        pc = out.vertices[c].position;
                // Left unnormalized: its length is twice the triangle's area, so larger triangles
                // weigh more at shared corners.
                Vector3 fn = Vector3::cross(pb - pa, pc - pa);
                out.vertices[a].normal += fn;
                out.vertices[b].normal += fn;
                out.vertices[c].normal += fn;
            }
        }
        if (normals.empty())
            for (size_t i = base; i < out.vertices.size(); ++i) {
                Vector3 n = out.vertices[i].normal.normalized();
                // A vertex in no triangle, or whose triangles cancel out, has no direction to
                // normalize, so it gets up.
                out.vertices[i].normal = n == Vector3::zero() ? Vector3::up() : n;
            }
    }
    return true;
}

// The parent's matrix stands on the left, so a node's own transform applies first. A mesh named by
// two nodes is appended twice, once in each place. The depth limit also ends a tree that loops
// back on itself.
bool visitNode(const tinygltf::Model& model, int index, const Matrix4x4& parent, int depth, MeshData& out,
               std::string& error) {
    if (index < 0 || size_t(index) >= model.nodes.size() || depth > 64) {
        error = "a node index is out of range or the node tree is too deep";
        return false;
    }
    const tinygltf::Node& n = model.nodes[size_t(index)];
    Matrix4x4 m = parent * nodeMatrix(n);
    if (n.mesh >= 0) {
        if (size_t(n.mesh) >= model.meshes.size()) {
            error = "a mesh index is out of range";
            return false;
        }
        if (!appendMesh(model, model.meshes[size_t(n.mesh)], m, out, error)) return false;
    }
    for (int child : n.children)
        if (!visitNode(model, child, m, depth + 1, out, error)) return false;
    return true;
}

} // namespace

bool loadGltfMesh(const fs::path& file, const fs::path& allowedRoot, MeshData& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        error = "no such file";
        return false;
    }
    auto size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxMeshFileBytes) {
        error = ec ? "cannot read its size" : "empty or too large";
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = "cannot read the file";
        return false;
    }
    // Must outlive both Load calls, since the callbacks hold its address.
    FileGuard guard{fs::weakly_canonical(allowedRoot, ec)};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skipImage, nullptr);
    tinygltf::FsCallbacks callbacks{guardedExists, noExpansion, guardedRead, refuseWrite, &guard};
    loader.SetFsCallbacks(callbacks);
    tinygltf::Model model;
    std::string err, warn;
    std::string base = file.parent_path().string();
    // The four leading bytes decide the format, whatever the extension. The size is tested first
    // so the comparison stays inside bytes.
    bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    bool ok =
        binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), base)
               : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            unsigned(bytes.size()), base);
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
            err.pop_back();
        error = "not a readable glTF file (" + (err.empty() ? std::string("unknown reason") : err) + ")";
        return false;
    }
    MeshData mesh;
    // A negative default means the file names none, and scene 0 is used.
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (!model.scenes.empty() && size_t(sceneIndex) < model.scenes.size()) {
        for (int root : model.scenes[size_t(sceneIndex)].nodes)
            if (!visitNode(model, root, Matrix4x4::identity(), 0, mesh, error)) return false;
    } else {
        for (const tinygltf::Mesh& m : model.meshes) // no scene: the meshes as they are
            if (!appendMesh(model, m, Matrix4x4::identity(), mesh, error)) return false;
    }
    if (mesh.indices.empty()) {
        error = "the file holds no triangles";
        return false;
    }
    out = std::move(mesh);
    return true;
}

// Shape s has to land at index s, because primitive() casts the shape straight to an id. Marking
// the entries tried and ok keeps data() from looking for a file.
MeshLibrary::MeshLibrary(fs::path root) : m_root(std::move(root)) {
    for (int s = 0; s < kPrimitiveShapeCount; ++s) {
        Entry e;
        e.mesh = makePrimitive(PrimitiveShape(s));
        e.radius = boundingRadius(PrimitiveShape(s));
        e.tried = e.ok = true;
        m_meshes.push_back(std::move(e));
    }
}

// Neither checks the path nor touches the disk. Entries are not removed, so an id stays valid, but
// growing m_meshes can move them: a pointer from data() must not be kept across a call that adds a
// name.
MeshId MeshLibrary::idFor(std::string_view path) {
    auto it = m_byPath.find(std::string(path));
    if (it != m_byPath.end()) return it->second;
    auto id = MeshId(m_meshes.size());
    Entry e;
    e.path = std::string(path);
    m_meshes.push_back(std::move(e));
    m_byPath.emplace(std::string(path), id);
    return id;
}

// Shares names with idFor(), so an id handed out earlier for this name now yields the given mesh.
// The radius is taken before the move empties the argument. Without indices the mesh counts as
// failed.
MeshId MeshLibrary::add(std::string name, MeshData mesh) {
    MeshId id = idFor(name);
    Entry& e = m_meshes[id];
    e.radius = radiusOf(mesh);
    e.mesh = std::move(mesh);
    e.tried = true;
    e.ok = !e.mesh.indices.empty();
    return id;
}

// tried is set before anything can fail, so a bad file is read and logged only once. m_root is
// both the base of the path and the folder that buffer files must stay in.
void MeshLibrary::load(Entry& e) {
    e.tried = true;
    std::string error;
    if (!isSafeAssetPath(e.path)) {
        error = "not a valid asset path";
    } else if (loadGltfMesh(m_root / e.path, m_root, e.mesh, error)) {
        e.ok = true;
        e.radius = radiusOf(e.mesh);
    }
    if (!e.ok) Log::error("Mesh does not load, drawing the renderer's shape instead: " + error, e.path);
}

// The first call for a file-backed id reads the disk. An unknown id gives null, like a failed one.
const MeshData* MeshLibrary::data(MeshId id) {
    if (id >= m_meshes.size()) return nullptr;
    Entry& e = m_meshes[id];
    if (!e.tried) load(e);
    return e.ok ? &e.mesh : nullptr;
}

float MeshLibrary::radius(MeshId id) {
    return data(id) ? m_meshes[id].radius : 0.0f;
}

} // namespace engine
