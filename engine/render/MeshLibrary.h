#pragma once
// The meshes the renderer draws: the primitive shapes (ids 0..5, the PrimitiveShape values) and
// meshes read from glTF files (.gltf or .glb) under the assets folder, by asset path, on first
// use. A mesh file that does not load is reported once and its renderers draw their shape.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/Meshes.h"

namespace engine {

using MeshId = uint32_t;

// Limits on what a mesh file may hold, so a hostile file cannot take the machine.
inline constexpr size_t kMaxMeshFileBytes = 64u << 20;
inline constexpr size_t kMaxMeshVertices = 1u << 20;
inline constexpr size_t kMaxMeshIndices = 3u << 21;

// Reads every triangle primitive of a glTF file's default scene, with node transforms applied,
// into one mesh (positions, normals, first texture coordinates; flat normals where the file has
// none). Buffers may be embedded or files beside it inside `allowedRoot`; images are ignored.
// glTF is right-handed: x is mirrored so the model appears as authored in this left-handed space.
bool loadGltfMesh(const std::filesystem::path& file, const std::filesystem::path& allowedRoot, MeshData& out,
                  std::string& error);

class MeshLibrary {
public:
    static constexpr MeshId kFirstLoaded = kPrimitiveShapeCount;

    explicit MeshLibrary(std::filesystem::path root = "data/assets");
    void setRoot(std::filesystem::path root) { m_root = std::move(root); }

    static MeshId primitive(PrimitiveShape shape) { return MeshId(shape); }
    // The id for a mesh asset path; the file is read on first data().
    MeshId idFor(std::string_view path);
    // A mesh given by code; replaces any of that name.
    MeshId add(std::string name, MeshData mesh);
    // The mesh, or nullptr when its file does not load.
    const MeshData* data(MeshId id);
    // Radius about the origin holding the mesh (0 for one that does not load).
    float radius(MeshId id);
    size_t size() const { return m_meshes.size(); }

private:
    struct Entry {
        std::string path;
        MeshData mesh;
        float radius = 0;
        bool tried = false, ok = false;
    };
    void load(Entry& e);
    std::filesystem::path m_root;
    std::vector<Entry> m_meshes;
    std::unordered_map<std::string, MeshId> m_byPath;
};

} // namespace engine
