#pragma once
// One frame's drawing, prepared on the CPU without touching the graphics API: per camera a pass of
// batched commands over shared instance and vertex arrays, then the screen-space UI. The GL
// renderer only uploads these arrays and issues the commands, so what a frame costs to submit
// and how many draw calls it takes can be measured and tested without a window.
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Bitmap.h"
#include "engine/render/UiBatch.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"

namespace engine {

// Per-shape flags, summed into a float the shader reads. An untextured shape ignores the bound
// texture, so it can share a draw call with textured ones.
inline constexpr float kLitFlag = 1;
inline constexpr float kUntexturedFlag = 2;
// MeshInstance::surface[3], summed: the shape casts a shadow, receives shadows.
inline constexpr float kCastsShadowFlag = 1;
inline constexpr float kReceivesShadowFlag = 2;
// Also in surface[3]: the command's normal map applies to this instance.
inline constexpr float kNormalMapFlag = 4;

struct MeshInstance {
    float row[3][4]; // object to world, the three rows of the affine part
    float color[4];
    float uvTransform[4]; // tiling x, y, offset x, y
    // flags (kLitFlag: lit and fogged, else the colour as it is; kUntexturedFlag), specular
    // strength, highlight exponent, shadow flags
    float surface[4];
    float emission[4]; // rgb, linear
    // Layers of the texture and of the normal map in the command's texture arrays.
    float layers[4];
};
static_assert(sizeof(MeshInstance) == 128);

// At most this many point lights light a frame (the quality level may allow fewer).
inline constexpr int kMaxPointLights = 8;

// The sun's shadow splits at most.
inline constexpr int kMaxShadowCascades = 2;

struct PointLight {
    Vector3 position;
    float range;
    Color color; // times intensity, linear
};

struct FxVertex {
    Vector3 position;
    Vector2 uv;
    uint32_t color; // RGBA8, r in the lowest byte
};
static_assert(sizeof(FxVertex) == 24);

// Transparent shapes, transformed on the CPU into one buffer so that shapes of any kind drawn
// back to front in a row with textures of one array take one draw call.
struct MergedVertex {
    Vector3 position; // world space
    Vector3 normal;
    Vector2 uv;     // tiling and offset applied
    uint32_t color; // RGBA8
    float flags;    // as MeshInstance::flags
    float layer;    // of the texture in the command's array
};
static_assert(sizeof(MergedVertex) == 44);

enum class DrawKind : uint8_t { Mesh, MergedMesh, FxQuads, Lines };
enum class BlendMode : uint8_t { Opaque, Alpha, Additive };

struct DrawCommand {
    DrawKind kind = DrawKind::Mesh;
    BlendMode blend = BlendMode::Opaque;
    uint32_t mesh = 0; // a MeshLibrary id; the primitive shapes come first
    bool depthTest = true;
    bool depthWrite = true;
    bool polygonOffset = false;        // decals: drawn just in front of the surface they lie on
    bool shadowOnly = false;           // into the shadow map only: a caster the camera does not see
    TextureId texture = kWhiteTexture; // FxQuads, Lines
    // Mesh, MergedMesh: the texture arrays of the textures and normal maps (kNoTextureArray: none).
    uint32_t textureArray = kNoTextureArray;
    uint32_t normalArray = kNoTextureArray;
    // Mesh: instances; MergedMesh: indices; FxQuads: quads; Lines: vertices (two per line).
    uint32_t first = 0, count = 0;
};

// The shadow map needs depth alone: neighbouring opaque commands of one shape whose instances
// follow one another are drawn into it as one call.
inline bool castsIntoShadowMap(const DrawCommand& c) {
    return c.kind == DrawKind::Mesh && c.blend == BlendMode::Opaque && !c.polygonOffset && c.count;
}
inline bool continuesShadowRun(const DrawCommand& run, const DrawCommand& next) {
    return castsIntoShadowMap(next) && next.mesh == run.mesh && next.first == run.first + run.count;
}
// Calls f(run) for each shadow-map draw of commands [begin, end): the renderer draws these and
// the frame's statistics count them.
template <class F>
void forEachShadowRun(const DrawCommand* begin, const DrawCommand* end, F&& f) {
    for (const DrawCommand* c = begin; c < end; ++c) {
        if (!castsIntoShadowMap(*c)) continue;
        DrawCommand run = *c;
        while (c + 1 < end && continuesShadowRun(run, c[1]))
            run.count += (++c)->count;
        f(run);
    }
}

enum class FogKind : int { None = -1, Linear = 0, Exponential = 1, ExponentialSquared = 2 };

struct CameraPass {
    Vector4 viewport; // pixels: x, y from the bottom-left, width, height
    CameraClearFlags clear = CameraClearFlags::SolidColor;
    Color clearColor;
    Matrix4x4 viewProjection;
    Vector3 cameraPosition;
    Vector3 lightDirection = Vector3(0, -1, 0); // the way the light travels
    Color lightColor = Color::black();
    Color ambient;       // from above
    Color groundAmbient; // from below
    float exposure = 1;
    PointLight pointLights[kMaxPointLights];
    int pointLightCount = 0;
    // The sky, for cameras that clear to it: directions from the camera come from the inverse.
    Matrix4x4 inverseViewProjection;
    Color skyZenith, skyHorizon, skyGround;
    float sunCos = 1; // cosine of the sun disc's angular radius
    float skyFog = 0; // 0..1: how much the fog hides the horizon (its amount at the far plane)
    // The sun's shadow maps, one per cascade (the first the nearest): world to each map's clip
    // space, the size of its texel and its depth range in world units; the maps' side in texels
    // (0: no shadows), the distance at which shadows have faded out.
    Matrix4x4 shadowViewProjection[kMaxShadowCascades];
    float shadowTexel[kMaxShadowCascades] = {};
    float shadowDepthRange[kMaxShadowCascades] = {};
    int shadowCascades = 0;
    int shadowMapSize = 0;
    float shadowDistance = 0;
    float shadowStrength = 0;
    // The shadowing point light (an index into pointLights, -1: none): world to each of its six
    // faces' clip space (+x, -x, +y, -y, +z, -z), each face's side in texels.
    int pointShadowLight = -1;
    int pointShadowSize = 0;
    Matrix4x4 pointShadowViewProjection[6];
    FogKind fog = FogKind::None;
    Color fogColor;
    float fogDensity = 0, fogStart = 0, fogEnd = 1;
    uint32_t firstCommand = 0, commandCount = 0;
};

// The full-screen step after the cameras, before the UI: tone mapping and gamma, anti-aliasing and
// the screen effects.
struct PostEffects {
    AntiAliasing antiAliasing = AntiAliasing::None; // None at low quality, whatever the setting
    int samples = 0;                                // for Auto: multisampling, when the driver has it
    Color vignetteColor = Color::black();
    float vignette = 0; // 0..1
    Color flashColor = Color::black();
    float flash = 0; // 0..1
};

struct DrawList {
    Vector2 screen;
    PostEffects post;
    std::vector<CameraPass> passes;
    std::vector<DrawCommand> commands;
    std::vector<MeshInstance> instances;
    std::vector<FxVertex> fxVertices;   // four per quad
    std::vector<FxVertex> lineVertices; // two per line
    std::vector<MergedVertex> mergedVertices;
    std::vector<uint32_t> mergedIndices;
    UiBatch ui;

    void clear() {
        post = {};
        passes.clear();
        commands.clear();
        instances.clear();
        fxVertices.clear();
        lineVertices.clear();
        mergedVertices.clear();
        mergedIndices.clear();
    }
    // Draws of the camera passes and the UI; shadow-map draws are counted apart.
    int drawCalls() const {
        int n = int(ui.commands().size());
        for (const DrawCommand& c : commands)
            n += !c.shadowOnly;
        return n;
    }
};

} // namespace engine
