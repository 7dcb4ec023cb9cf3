// Meshes from glTF files: what loads, what a hostile file is refused for, and a mesh on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/WindowedGame.h"
#include "engine/core/Log.h"
#include "engine/render/Bitmap.h"
#include "engine/render/MeshLibrary.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/MeshRenderer.h"

using namespace engine;
using app::runWindowed;
using app::WindowOptions;
namespace fs = std::filesystem;

namespace {

// Packs three bytes at a time into a 24-bit value and emits four 6-bit digits from its top down.
// Bytes missing at the end count as zero and their digits become '='. The single byte 0x4D gives v
// = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64(const std::vector<uint8_t>& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < in.size() ? uint32_t(in[i + 1]) << 8 : 0) |
                     (i + 2 < in.size() ? in[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < in.size() ? t[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

// Appends the value's bytes in the host's own order. glTF buffers and binary headers are
// little-endian, so the files built here are right on a little-endian host.
template <class T>
void put(std::vector<uint8_t>& b, T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
}

// A 2 x 2 quad in glTF's xy plane, facing +z (glTF's front), as positions then 16-bit indices.
struct QuadGltf {
    std::vector<uint8_t> buffer;
    size_t positionBytes = 0, indexBytes = 0;
    // Three floats for each of four corners make 48 position bytes, and the default six indices
    // add 12, so the buffer is 60 bytes.
    QuadGltf(std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3}) {
        const float p[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        for (float f : p)
            put(buffer, f);
        positionBytes = buffer.size();
        for (uint16_t i : indices)
            put(buffer, i);
        // Measured before the padding below, so the index view covers real indices only. Three
        // indices would give 6 bytes here and a buffer padded from 54 to 56.
        indexBytes = buffer.size() - positionBytes;
        while (buffer.size() % 4)
            buffer.push_back(0);
    }
    // The JSON, with knobs for the hostile variants.
    std::string json(const std::string& uri = "", int positionCount = 4, size_t indexCount = 6,
                     const std::string& nodes = R"([{"mesh": 0}])") const {
        // An empty uri embeds the buffer in the JSON itself. The counts go only into the accessors
        // while the view lengths stay true, so a positionCount of 400 asks for 4800 bytes from a
        // 48-byte view.
        std::string u = uri.empty() ? "data:application/octet-stream;base64," + base64(buffer) : uri;
        return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": )" + nodes +
               R"(, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"byteLength": )" +
               std::to_string(buffer.size()) + R"(, "uri": ")" + u + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
               std::to_string(positionBytes) + R"(}, {"buffer": 0, "byteOffset": )" +
               std::to_string(positionBytes) + R"(, "byteLength": )" + std::to_string(indexBytes) + R"(}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" +
               std::to_string(positionCount) + R"(, "type": "VEC3"},
                {"bufferView": 1, "componentType": 5123, "count": )" +
               std::to_string(indexCount) + R"(, "type": "SCALAR"}]})";
    }
};

// Each test gets its own folder with assets inside it. Files that must lie outside the assets root
// can go beside it and are still removed, because TearDown deletes the parent.
struct MeshFiles : ::testing::Test {
    // Per test and process: ctest runs tests side by side.
    fs::path root =
        fs::temp_directory_path() /
        ("fieldops-mesh-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid())) /
        "assets";
    void SetUp() override { fs::create_directories(root / "models"); }
    void TearDown() override { fs::remove_all(root.parent_path()); }
    fs::path write(const std::string& name, const std::string& text) {
        fs::path p = root / name;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a caller loads it. An existing file of that name is
        // replaced.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST_F(MeshFiles, AQuadLoadsMirroredIntoThisSpaceWithOutwardWindingAndFlatNormals) {
    QuadGltf q;
    MeshData m;
    std::string error;
    ASSERT_TRUE(loadGltfMesh(write("models/quad.gltf", q.json()), root, m, error)) << error;
    ASSERT_EQ(m.vertices.size(), 4u);
    ASSERT_EQ(m.indices.size(), 6u);
    EXPECT_EQ(m.vertices[1].position, Vector3(-1, -1, 0)); // x mirrored
    // Mirroring x alone would turn the triangles around: corners 0, 1, 2 become (1,-1), (-1,-1),
    // (-1,1), whose cross product has z = -4. The check passes only if the loader also reverses
    // the vertex order.
    for (size_t i = 0; i < 6; i += 3) {
        Vector3 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
                c = m.vertices[m.indices[i + 2]].position;
        // Still facing +z, the model's front, with the winding this space expects.
        EXPECT_GT(Vector3::cross(b - a, c - a).z, 0);
    }
    // The JSON has no NORMAL attribute, so these normals have to be worked out from the triangles.
    for (auto& v : m.vertices)
        EXPECT_EQ(v.normal, Vector3(0, 0, 1));

    // The same model as a binary file.
    std::string json = q.json("");
    std::vector<uint8_t> glb;
    // Writes one chunk as length, type and data. The data is padded to a multiple of four first,
    // so the stored length includes the padding. JSON is padded with spaces to remain valid text,
    // the binary chunk with zeros.
    auto chunk = [&](const std::vector<uint8_t>& data, uint32_t type, uint8_t pad) {
        std::vector<uint8_t> d = data;
        while (d.size() % 4)
            d.push_back(pad);
        put(glb, uint32_t(d.size()));
        put(glb, type);
        glb.insert(glb.end(), d.begin(), d.end());
    };
    // Binary files carry their buffer in the BIN chunk: no uri.
    std::string glbJson = json.substr(0, json.find(R"(, "uri")")) + json.substr(json.find(R"("}],)") + 1);
    put(glb, uint32_t(0x46546C67));
    put(glb, uint32_t(2));
    // Placeholder for the total file length, which is known only once both chunks are written. It
    // sits at byte 8, where the memcpy below fills it in, and counts the 12-byte header too.
    put(glb, uint32_t(0));
    chunk(std::vector<uint8_t>(glbJson.begin(), glbJson.end()), 0x4E4F534A, ' ');
    chunk(q.buffer, 0x004E4942, 0);
    uint32_t total = uint32_t(glb.size());
    std::memcpy(&glb[8], &total, 4);
    write("models/quad.glb", std::string(glb.begin(), glb.end()));
    MeshData b;
    ASSERT_TRUE(loadGltfMesh(root / "models/quad.glb", root, b, error)) << error;
    EXPECT_EQ(b.indices, m.indices);
}

TEST_F(MeshFiles, HostileFilesAreRefusedWithAReason) {
    // A buffer file outside the assets folder, which the file must not reach.
    std::ofstream(root.parent_path() / "secret.bin") << std::string(64, 'x');
    QuadGltf q;
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text goes wrong in its own way. secret.bin really exists two levels above models and
    // its 64 bytes exceed the 60 needed, so a missing or short file can't be the reason for
    // refusal there. The binary junk passes its length of 12 explicitly, since the string would
    // otherwise end at its first zero byte.
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "hello"},
        {"truncated", q.json().substr(0, 120)},
        {"positions past the buffer", q.json("", 400)},
        {"indices past the buffer", q.json("", 4, 600)},
        {"an index past the vertices", QuadGltf({0, 1, 9, 0, 2, 3}).json()},
        {"a buffer outside the folder", q.json("../../secret.bin")},
        {"an absolute buffer path", q.json("/etc/passwd")},
        {"a node that is its own child", q.json("", 4, 6, R"([{"mesh": 0, "children": [0]}])")},
        {"a node that does not exist", q.json("", 4, 6, R"([{"children": [7]}])")},
        {"binary junk", std::string("glTF\x02\0\0\0\xff\xff\xff\xff", 12)},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason or indices left by an earlier one can't affect the
        // checks.
        MeshData m;
        std::string error;
        EXPECT_FALSE(loadGltfMesh(write("models/bad.gltf", c.text), root, m, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A refused file must leave no indices behind, even when the fault shows up late, as with
        // an index of 9 among four vertices.
        EXPECT_TRUE(m.indices.empty()) << c.what;
    }
    MeshData m;
    std::string error;
    EXPECT_FALSE(loadGltfMesh(root / "models" / "none.gltf", root, m, error));
}

TEST_F(MeshFiles, TheLibraryLoadsOnceAndFallsBackOnFailure) {
    QuadGltf q;
    write("models/quad.gltf", q.json());
    write("models/bad.gltf", "nonsense");
    MeshLibrary lib(root);
    // Has to exist before the first lookup so that the errors counted below are captured.
    LogCapture log;
    MeshId quad = lib.idFor("models/quad.gltf");
    EXPECT_GE(quad, MeshLibrary::kFirstLoaded);
    EXPECT_EQ(lib.idFor("models/quad.gltf"), quad);
    ASSERT_NE(lib.data(quad), nullptr);
    // The farthest corner, (1, 1, 0), lies sqrt(1 + 1), about 1.414, from the origin.
    EXPECT_NEAR(lib.radius(quad), std::sqrt(2.0f), 1e-5f);
    MeshId bad = lib.idFor("models/bad.gltf");
    EXPECT_EQ(lib.data(bad), nullptr);
    // Asked a second time on purpose: the failure must be remembered, not tried and logged again.
    EXPECT_EQ(lib.data(bad), nullptr);
    EXPECT_EQ(lib.data(lib.idFor("../outside.gltf")), nullptr);
    // One error for bad.gltf despite its two requests, and one for the path that leaves the root.
    EXPECT_EQ(log.count(LogLevel::Error), 2);
    EXPECT_NE(lib.data(MeshLibrary::primitive(PrimitiveShape::Sphere)), nullptr);
}

TEST_F(MeshFiles, AMeshDrawsWhereItStandsAndABrokenOneDrawsItsShape) {
    write("models/quad.gltf", QuadGltf().json());
    write("models/bad.gltf", "nonsense");
    World w;
    // Set before anything is drawn, since the renderers' mesh paths are relative to this folder.
    w.system<RenderSystem>().meshes().setRoot(root);
    SceneObject& camObj = w.createObject("cam");
    camObj.transform().setPosition({0, 0, 10});
    camObj.transform().setEulerAngles({0, 180, 0}); // looking at the model's front
    Camera& cam = camObj.addComponent<Camera>();
    cam.backgroundColor = Color::black();
    auto place = [&](Vector3 at, const char* mesh, Color c) {
        SceneObject& o = w.createObject("m");
        o.transform().setPosition(at);
        auto& r = o.addComponent<MeshRenderer>();
        r.mesh.path = mesh;
        r.material.color = c;
        // Without lighting the pixels keep the exact material colour, which the equality checks
        // below rely on.
        r.material.unlit = true;
        return &o;
    };
    place({2, 0, 0}, "models/quad.gltf", Color::red());
    place({-2, 0, 0}, "models/bad.gltf", Color::green());
    WindowOptions o;
    o.width = 320;
    o.height = 180;
    // Beside the assets folder, so TearDown removes the picture as well.
    o.screenshotPath = (root.parent_path() / "mesh.png").string();
    o.frames = 1;
    ASSERT_EQ(runWindowed(w, o), 0);
    Bitmap img;
    std::string error;
    ASSERT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
    auto colourAt = [&](Vector3 world) {
        Vector3 s = cam.worldToScreenPoint(world);
        // Screen y counts up from the bottom while image rows count down from the top, so y = 0
        // reads row 179 of 180. The shift drops the lowest byte, leaving a value to compare as
        // 0xRRGGBB.
        return img.at(int(s.x), img.height - 1 - int(s.y)) >> 8;
    };
    EXPECT_EQ(colourAt({2, 0, 0}), 0xFF0000u);
    // The quad is centred on x = 2 and spans 1 to 3, with y from -1 to 1, so this point lies just
    // inside its corner.
    EXPECT_EQ(colourAt({2.9f, 0.9f, 0}), 0xFF0000u); // the quad is 2 across
    EXPECT_EQ(colourAt({-2, 0, 0}), 0x00FF00u);      // the box instead of the broken mesh
    // The box reaches only from x = -2.5 to -1.5, so this point shows the black background. A quad
    // drawn here would have covered it.
    EXPECT_EQ(colourAt({-2.9f, 0.9f, 0}), 0u);       // only 1 across
}

} // namespace
