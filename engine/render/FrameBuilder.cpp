/*
 * Turns the world's registered cameras, lights, shapes, particles and lines into one frame's
 * DrawList. build() orders the cameras, runs buildPass() for each, fills in the post effects and
 * then lets the overlays draw the UI. Within a pass, shapes are culled into small items that carry
 * a sort key and an index into m_scratch; sorting the items and cutting them into runs of one key
 * gives the batched commands. Commands are appended in drawing order, and the vertex and instance
 * arrays are shared by all passes, so each command's `first` is the array's size when it begins.
 * The work lists are members, cleared and refilled for each pass.
 */
#include "engine/render/FrameBuilder.h"

#include <algorithm>
#include <cmath>

#include "engine/render/GlyphAtlas.h"
#include "engine/render/MeshLibrary.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"
#include "engine/view/ScreenEffects.h"

namespace engine {

namespace {

// A white disc whose alpha is the square of the distance from its rim: near 255 at the centre, 64
// halfway out, 0 from the rim on. The half-pixel offset samples pixel centres, which keeps it
// symmetric.
Bitmap softDot() {
    const int n = 64;
    Bitmap img;
    img.width = img.height = n;
    img.rgba.resize(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = (float(x) + 0.5f) / n * 2 - 1, dy = (float(y) + 0.5f) / n * 2 - 1;
            float a = mathf::clamp01(1 - std::sqrt(dx * dx + dy * dy));
            uint8_t* p = &img.rgba[(size_t(y) * n + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(std::lround(a * a * 255));
        }
    return img;
}

// Points with dot(n, p) + d >= 0 are on the inner side; n has length 1, so the sum is a distance.
struct Plane {
    Vector3 n;
    float d;
};

// A point is inside the clip volume when -w <= x, y, z <= w, so each sum or difference of the last
// row with another row is a plane in world space. Dividing by the normal's length makes d
// comparable with a sphere's radius. A degenerate plane becomes all zero and culls nothing.
void frustumPlanes(const Matrix4x4& m, Plane (&planes)[6]) {
    Vector4 r0 = m.getRow(0), r1 = m.getRow(1), r2 = m.getRow(2), r3 = m.getRow(3);
    const Vector4 p[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i) {
        Vector3 n = p[i].xyz();
        float len = n.magnitude();
        float inv = len > 1e-12f ? 1 / len : 0;
        planes[i] = {n * inv, p[i].w * inv};
    }
}

// May keep a sphere that lies just outside a corner, but does not drop one that touches the view.
// A NaN centre fails every comparison and counts as visible, so callers check for finite positions
// first.
bool sphereVisible(const Plane (&planes)[6], Vector3 c, float r) {
    for (const Plane& p : planes)
        if (Vector3::dot(p.n, c) + p.d < -r) return false;
    return true;
}

// The scale along object axis c: the matrix is stored by columns, so column c starts at element c
// * 4.
float columnLength(const Matrix4x4& m, int c) {
    return Vector3(m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]).magnitude();
}

// Packs a material and matrix into the layout the shader reads. Specular, smoothness, emission and
// normal strength are clamped, with a default for NaN or infinity; the colour and tiling are
// copied unchanged.
void fillInstance(MeshInstance& inst, const Matrix4x4& m, const Material& mat, float shadowFlags,
                  TextureSlot texture, TextureSlot normalMap) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            inst.row[r][c] = m(r, c);
    inst.color[0] = mat.color.r;
    inst.color[1] = mat.color.g;
    inst.color[2] = mat.color.b;
    inst.color[3] = mat.color.a;
    inst.uvTransform[0] = mat.tiling.x;
    inst.uvTransform[1] = mat.tiling.y;
    inst.uvTransform[2] = mat.offset.x;
    inst.uvTransform[3] = mat.offset.y;
    bool textured = texture.array != kNoTextureArray;
    // A lit shape without a texture gives 1 + 2 = 3, an unlit textured one 0.
    inst.surface[0] = (mat.unlit ? 0.0f : kLitFlag) + (textured ? 0.0f : kUntexturedFlag);
    auto unit = [](float v, float def) { return std::isfinite(v) ? mathf::clamp01(v) : def; };
    inst.surface[1] = unit(mat.specular, 0);
    // Smoothness 0..1 to a Blinn-Phong exponent of 4..1024.
    inst.surface[2] = emath::exp2(2 + 8 * unit(mat.smoothness, 0.4f));
    // The flags are distinct powers of two, so their sum can be taken apart again: casting,
    // receiving and normal-mapped gives 1 + 2 + 4 = 7.
    inst.surface[3] = shadowFlags + (normalMap.array != kNoTextureArray ? kNormalMapFlag : 0.0f);
    auto glow = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 64.0f) : 0.0f; };
    inst.emission[0] = glow(mat.emission.r);
    inst.emission[1] = glow(mat.emission.g);
    inst.emission[2] = glow(mat.emission.b);
    // The fourth emission component has no colour to hold, so it carries the normal map's
    // strength.
    inst.emission[3] = std::isfinite(mat.normalStrength) ? std::clamp(mat.normalStrength, 0.0f, 4.0f) : 1.0f;
    inst.layers[0] = float(texture.layer);
    inst.layers[1] = float(normalMap.layer);
    inst.layers[2] = inst.layers[3] = 0;
}

float finiteOr(float v, float def) {
    return std::isfinite(v) ? v : def;
}

bool finiteMatrix(const Matrix4x4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// A shape's sort key: its mesh, then whether it goes into the shadow map alone, then the texture
// arrays of its texture and normal map. Shapes of one key draw in one call.
uint64_t shapeKey(MeshId mesh, bool shadowOnly, uint32_t textureArray, uint32_t normalArray) {
    // The texture array has bits 16 to 30, so a larger index would run into the shadow-only bit at
    // 31. Mesh 2 with texture array 3 and no normal map gives 0x200030000; unseen, bit 31 is set
    // as well.
    static_assert(kMaxTextureArrays <= 0x7FFF);
    return uint64_t(mesh) << 32 | uint64_t(shadowOnly) << 31 | uint64_t(textureArray & 0x7FFF) << 16 |
           (normalArray & 0xFFFF);
}
// This and the three readers after it undo shapeKey; their shifts and masks must change together
// with its layout.
MeshId keyMesh(uint64_t key) {
    return MeshId(key >> 32);
}
bool keyShadowOnly(uint64_t key) {
    return (key >> 31) & 1;
}
uint32_t keyTextureArray(uint64_t key) {
    return uint32_t(key >> 16) & 0x7FFF;
}
uint32_t keyNormalArray(uint64_t key) {
    return uint32_t(key) & 0xFFFF;
}

// Appends a shape transformed by its instance's matrix, as the mesh shader would place it.
void appendMerged(DrawList& out, const MeshData& mesh, const MeshInstance& inst) {
    const auto& r = inst.row;
    Vector3 c0(r[0][0], r[1][0], r[2][0]), c1(r[0][1], r[1][1], r[2][1]), c2(r[0][2], r[1][2], r[2][2]);
    // The cofactor matrix transforms normals for any scale; a mirror flips them.
    Vector3 n0 = Vector3::cross(c1, c2), n1 = Vector3::cross(c2, c0), n2 = Vector3::cross(c0, c1);
    // The dot product is the determinant. Scaling x by -1 gives -1 and n0 = (1, 0, 0): without the
    // flip, the normal of the +x side, which now faces -x, would still point to +x.
    float flip = Vector3::dot(c0, n0) < 0 ? -1.0f : 1.0f;
    uint32_t color = packColor(Color(inst.color[0], inst.color[1], inst.color[2], inst.color[3]));
    // Mesh indices count from the mesh's own first vertex, so they are shifted by the vertices
    // already in the buffer. The sum is 32-bit, as many merged shapes can pass 65535 vertices.
    auto base = uint32_t(out.mergedVertices.size());
    for (const MeshVertex& v : mesh.vertices) {
        const Vector3& p = v.position;
        Vector3 w(r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z + r[0][3],
                  r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z + r[1][3],
                  r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z + r[2][3]);
        Vector3 n = (n0 * v.normal.x + n1 * v.normal.y + n2 * v.normal.z) * flip;
        Vector2 uv(v.uv.x * inst.uvTransform[0] + inst.uvTransform[2],
                   v.uv.y * inst.uvTransform[1] + inst.uvTransform[3]);
        // The normal is left at whatever length the scale gives it. Flags and layer go into each
        // vertex because a merged draw has no instance to read them from.
        out.mergedVertices.push_back({w, n, uv, color, inst.surface[0], inst.layers[0]});
    }
    for (uint16_t i : mesh.indices)
        out.mergedIndices.push_back(base + i);
}

// The field of view of each face of a point light's shadow map, degrees.
constexpr float kPointShadowFov = 100;
// Nothing nearer a point light than this shadows it, metres.
constexpr float kPointShadowNear = 0.3f;

// The near cascade's share of the shadow distance.
constexpr float kNearCascadeShare = 0.25f;

// Sorts by key, keeping equal keys in the order they came (a stable LSD radix sort over the key's
// bytes, skipping the bytes every item shares): a frame's shapes have few distinct keys, which a
// comparison sort pays for in ties. `scratch` keeps its storage between frames.
template <class T>
void sortByKey(std::vector<T>& items, std::vector<T>& scratch) {
    if (items.size() < 2) return;
    scratch.resize(items.size());
    // Every byte's histogram in one pass over the items.
    uint32_t count[8][256] = {};
    // Reordering the items does not change how often a byte value occurs, so these counts stay
    // right for every later pass.
    for (const T& it : items)
        for (int b = 0; b < 8; ++b)
            ++count[b][(it.key >> (b * 8)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        int shift = b * 8;
        // One value holding the whole count means this pass would move nothing; when every key is
        // equal, no pass runs at all.
        if (count[b][(items[0].key >> shift) & 0xFF] == items.size()) continue;
        uint32_t at = 0;
        // Turns counts into the position where each value's group starts: counts 3, 0, 2 become 0,
        // 3, 3.
        for (uint32_t& c : count[b]) {
            uint32_t n = c;
            c = at;
            at += n;
        }
        // Going forward keeps items of equal byte in their present order. The result depends on
        // it: each pass must preserve the order made by the lower bytes.
        for (const T& it : items)
            scratch[count[b][(it.key >> shift) & 0xFF]++] = it;
        // The latest order is back in `items` after each pass, however many passes are skipped.
        items.swap(scratch);
    }
}

// Bit n of the mask stands for layer n; the & 31 keeps the shift within the word for any layer
// number.
bool inMask(uint32_t mask, const SceneObject& o) {
    return (mask >> (unsigned(o.layer()) & 31u)) & 1u;
}

} // namespace

// The dot is registered as a generated image, so it has an id for particle systems that name no
// texture and is not read from disk.
FrameBuilder::FrameBuilder(TextureTable& textures, MeshLibrary& meshes)
    : m_textures(textures), m_meshes(meshes) {
    m_particleTexture = m_textures.add("#particle", softDot());
}

// The first non-null settings and the first non-null screen effects win. With no settings
// anti-aliasing is Auto, but at low quality it keeps the default of None; without screen effects
// the vignette and flash stay at zero.
void FrameBuilder::fillPostEffects(World& world, PostEffects& post) {
    RenderRegistry& reg = renderRegistry(world);
    post = {};
    const RenderSettings* settings = nullptr;
    for (size_t i = 0; i < reg.settings.size() && !settings; ++i)
        settings = reg.settings[i];
    if (reg.quality() != QualityLevel::Low) {
        post.antiAliasing = settings ? settings->antiAliasing : AntiAliasing::Auto;
        // An out-of-range value, as loaded data might hold, falls back to Auto. The test takes
        // None to be the last enumerator.
        if (int(post.antiAliasing) < 0 || int(post.antiAliasing) > int(AntiAliasing::None))
            post.antiAliasing = AntiAliasing::Auto;
        post.samples = antiAliasingSamples(reg.quality());
    }
    const ScreenEffects* fx = nullptr;
    for (size_t i = 0; i < reg.screenEffects.size() && !fx; ++i)
        fx = reg.screenEffects[i];
    if (!fx) return;
    auto unit = [](float v) { return std::isfinite(v) ? mathf::clamp01(v) : 0.0f; };
    auto colour = [&](const Color& c) { return Color(unit(c.r), unit(c.g), unit(c.b), 1); };
    post.vignette = unit(fx->vignette);
    post.vignetteColor = colour(fx->vignetteColor);
    post.flash = unit(fx->flash);
    post.flashColor = colour(fx->damageColor);
}

TextureId FrameBuilder::textureFor(const std::string& path) {
    if (path.empty()) return kWhiteTexture;
    // Remembers just the last path, so neighbouring objects that share a texture skip the table
    // lookup. An id does not change for a path, so the remembered pair need not be dropped.
    if (path == m_lastPathValue) return m_lastId;
    m_lastPathValue = path;
    m_lastId = m_textures.idFor(path);
    return m_lastId;
}

TextureSlot FrameBuilder::slotFor(const std::string& path) {
    return path.empty() ? TextureSlot{} : m_textures.slot(textureFor(path));
}

// Returns an id of 1 or more for removeOverlay. Lower orders draw first, and upper_bound puts a
// new overlay after those of equal order: adding 5 to orders 0, 5, 8 places it before the 8.
int FrameBuilder::addOverlay(int order, Overlay overlay) {
    int id = ++m_nextOverlay;
    OverlayEntry e{id, order, std::move(overlay)};
    // Inserting now could move the entries, and with them the function that is running.
    if (m_drawingOverlays) {
        m_addedOverlays.push_back(std::move(e)); // joins once the frame's overlays have drawn
        return id;
    }
    auto at = std::upper_bound(m_overlays.begin(), m_overlays.end(), order,
                               [](int o, const OverlayEntry& x) { return o < x.order; });
    m_overlays.insert(at, std::move(e));
    return id;
}

// An overlay added during this frame's drawing is still in m_addedOverlays, so both lists are
// searched. An unknown id changes nothing.
void FrameBuilder::removeOverlay(int id) {
    std::erase_if(m_addedOverlays, [id](const OverlayEntry& e) { return e.id == id; });
    for (auto& e : m_overlays)
        if (e.id == id) e.draw = nullptr; // erased after drawing, so a running overlay stays valid
    if (!m_drawingOverlays) std::erase_if(m_overlays, [](const OverlayEntry& e) { return !e.draw; });
}

// While the flag is set, m_overlays keeps its size: additions wait in the second list and removals
// just empty the function. Both are settled after the loop, so an overlay added while drawing
// first appears in the next call.
void FrameBuilder::drawOverlays(UiBatch& batch) {
    m_drawingOverlays = true;
    for (size_t i = 0; i < m_overlays.size(); ++i)
        if (m_overlays[i].draw) m_overlays[i].draw(batch);
    m_drawingOverlays = false;
    std::erase_if(m_overlays, [](const OverlayEntry& e) { return !e.draw; });
    for (auto& e : m_addedOverlays) {
        auto at = std::upper_bound(m_overlays.begin(), m_overlays.end(), e.order,
                                   [](int o, const OverlayEntry& x) { return o < x.order; });
        m_overlays.insert(at, std::move(e));
    }
    m_addedOverlays.clear();
}

// Replaces the whole content of `out` and the statistics. `font` is handed on to the UI batch.
void FrameBuilder::build(World& world, DrawList& out, GlyphAtlas* font) {
    RenderRegistry& reg = renderRegistry(world);
    reg.compact();
    out.clear();
    out.screen = reg.screenSize();
    m_stats = {};

    m_cameras.clear();
    for (size_t i = 0; i < reg.cameras.size(); ++i)
        if (const Camera* c = reg.cameras[i]; c && c->isActiveAndEnabled()) {
            Vector4 r = c->pixelRect();
            // A viewport less than a pixel wide or high has nothing to show, so its camera costs
            // no pass.
            if (r.z >= 1 && r.w >= 1) m_cameras.push_back(c);
        }
    // Sorts here break every tie, so they keep a stable order without a stable sort's buffer.
    std::sort(m_cameras.begin(), m_cameras.end(), [](const Camera* a, const Camera* b) {
        // Lower depths draw first, so a camera with a higher depth draws over them; equal depths
        // go by enableSerial.
        if (a->depth != b->depth) return a->depth < b->depth;
        return a->enableSerial() < b->enableSerial();
    });
    for (const Camera* c : m_cameras)
        buildPass(world, *c, out);
    m_stats.cameras = int(m_cameras.size());
    if (!m_cameras.empty()) fillPostEffects(world, out.post);

    // A font atlas laid out anew while drawing (it grew) leaves the earlier glyphs stale: once
    // more, with every glyph already baked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The reset discards what the first attempt drew. Overlays may therefore run twice in one
        // frame, so their functions must not count on a single call.
        out.ui.reset(out.screen, font, &m_textures);
        drawOverlays(out.ui);
        if (!out.ui.atlasesChanged()) break;
    }
    m_stats.uiQuads = int(out.ui.quadCount());
    // drawCalls() leaves out the shadow-only commands; the draws into the shadow maps, counted in
    // buildPass, are added here.
    m_stats.drawCalls = out.drawCalls() + m_stats.shadowDrawCalls;
    // The sky is one further draw for each camera that clears to it.
    for (const CameraPass& p : out.passes)
        m_stats.drawCalls += p.clear == CameraClearFlags::Skybox;
    m_stats.drawCalls += !out.passes.empty(); // the full-screen pass
}

// Appends one camera's pass. The environment and lights come first because culling needs the
// shadow matrices and the chosen lamp; then follow opaque shapes, decals, transparent shapes,
// particles, ribbons and debug lines, in the order they are drawn.
void FrameBuilder::buildPass(World& world, const Camera& cam, DrawList& out) {
    RenderRegistry& reg = renderRegistry(world);
    CameraPass pass;
    pass.viewport = cam.pixelRect();
    pass.clear = cam.clearFlags;
    pass.clearColor = cam.backgroundColor;
    pass.viewProjection = cam.projectionMatrix() * cam.worldToCameraMatrix();
    const Transform& ct = cam.transform();
    pass.cameraPosition = ct.position();
    Quaternion camRot = ct.rotation();
    Vector3 fwd = camRot * Vector3::forward(), right = camRot * Vector3::right(), up = camRot * Vector3::up();

    const RenderSettings* settings = nullptr;
    for (size_t i = 0; i < reg.settings.size() && !settings; ++i)
        settings = reg.settings[i];
    pass.ambient = Color(0.21f, 0.23f, 0.26f, 1);
    pass.groundAmbient = pass.ambient * 0.55f;
    Color sky[3] = {Color(0.23f, 0.42f, 0.72f, 1), Color(0.70f, 0.78f, 0.86f, 1),
                    Color(0.36f, 0.35f, 0.33f, 1)};
    float sunSize = 1.5f;
    if (settings) {
        const RenderSettings* s = settings;
        pass.ambient = s->ambientLight;
        // The factor 2 makes a ground colour of 0.5 neutral: ambient 0.4 * 0.5 * 0.55 * 2 = 0.22,
        // the same as 0.4 * 0.55.
        float k = std::max(0.0f, finiteOr(s->groundAmbientScale, 0.55f));
        pass.groundAmbient = Color(s->ambientLight.r * s->ambientGroundColor.r * k * 2,
                                   s->ambientLight.g * s->ambientGroundColor.g * k * 2,
                                   s->ambientLight.b * s->ambientGroundColor.b * k * 2, 1);
        pass.exposure = std::clamp(finiteOr(s->exposure, 1), 0.0f, 16.0f);
        sky[0] = s->skyZenithColor;
        sky[1] = s->skyHorizonColor;
        sky[2] = s->skyGroundColor;
        sunSize = std::clamp(finiteOr(s->sunSize, 1.5f), 0.0f, 30.0f);
        if (s->fog) {
            // A plain cast, so the two fog enumerations must keep the same numbers.
            pass.fog = FogKind(int(s->fogMode));
            pass.fogColor = s->fogColor;
            pass.fogDensity = std::isfinite(s->fogDensity) ? std::max(0.0f, s->fogDensity) : 0.0f;
            pass.fogStart = std::isfinite(s->fogStartDistance) ? s->fogStartDistance : 0.0f;
            pass.fogEnd = std::isfinite(s->fogEndDistance) ? s->fogEndDistance : 1.0f;
            // The linear formula divides by end minus start: start 20 and end 10 become 20 and
            // 20.001, a sudden wall of fog rather than a division by a negative or zero span.
            if (pass.fogEnd <= pass.fogStart) pass.fogEnd = pass.fogStart + 1e-3f;
        }
    }
    pass.skyZenith = sky[0];
    pass.skyHorizon = sky[1];
    pass.skyGround = sky[2];
    pass.sunCos = emath::cos(sunSize * kDeg2Rad);
    if (pass.fog != FogKind::None) {
        // Finds how much of something at the far plane still shows through. Linear fog from 50 to
        // 250 with the far plane at 200 leaves 50 / 200 = 0.25, so skyFog is 0.75; beyond the end
        // `seen` goes negative and is clamped to full fog.
        float d = std::clamp(finiteOr(cam.farClipPlane, 1000), 1.0f, 5000.0f), seen = 1;
        if (pass.fog == FogKind::Linear)
            seen = (pass.fogEnd - d) / (pass.fogEnd - pass.fogStart);
        else if (pass.fog == FogKind::Exponential)
            seen = emath::exp(-pass.fogDensity * d);
        else
            seen = emath::exp(-(pass.fogDensity * d) * (pass.fogDensity * d));
        pass.skyFog = 1 - mathf::clamp01(seen);
    }
    // A camera matrix without an inverse, such as one with zero scale, gets the identity so that
    // the sky's directions stay defined.
    if (!pass.viewProjection.tryInverse(pass.inverseViewProjection))
        pass.inverseViewProjection = Matrix4x4::identity();

    Plane planes[6];
    frustumPlanes(pass.viewProjection, planes);

    // The sun, and the point lights nearest the camera that reach into its view, up to the budget.
    m_points.clear();
    bool haveSun = false;
    for (size_t i = 0; i < reg.lights.size(); ++i) {
        const Light* l = reg.lights[i];
        if (!l) continue;
        float k = std::isfinite(l->intensity) ? std::max(0.0f, l->intensity) : 0.0f;
        if (l->type == LightType::Directional) {
            // The first directional light is the sun, even at zero intensity; later ones are
            // passed over.
            if (haveSun) continue;
            haveSun = true;
            pass.lightDirection = l->transform().forward();
            pass.lightColor = l->color * k;
            continue;
        }
        float range = finiteOr(l->range, 0);
        Vector3 at = l->transform().position();
        // A light counts if the sphere it reaches touches the view, even when the light itself is
        // off screen.
        if (k <= 0 || range <= 0 || !std::isfinite(at.x + at.y + at.z) || !sphereVisible(planes, at, range))
            continue;
        Color c = l->color * k;
        // The squared distance is enough, as it serves for ordering alone.
        m_points.push_back({(at - pass.cameraPosition).sqrMagnitude(), {at, range, c}, l->shadows});
    }
    // Each shadow cascade covers a box about the first metres of its split in front of the camera,
    // moved in whole texels so that shadow edges hold still while the camera moves. The far one
    // spans shadowDistance; a near one (at high quality) the first quarter of it, four times as
    // sharp. Both see casters from as far toward the sun, so tall ones shadow the near ground too.
    bool shadowsOn = !settings || settings->shadows;
    pass.shadowStrength = settings ? mathf::clamp01(finiteOr(settings->shadowStrength, 0.8f)) : 0.8f;
    int mapSize = shadowMapSize(reg.quality());
    int cascades = std::min(kMaxShadowCascades, shadowCascades(reg.quality()));
    if (haveSun && mapSize > 0 && cascades > 0 && shadowsOn && pass.lightColor != Color::black()) {
        float dist = std::clamp(settings ? finiteOr(settings->shadowDistance, 40) : 40.0f, 1.0f, 1000.0f);
        Vector3 dir = pass.lightDirection.normalized();
        // The cross product with an up vector almost parallel to the light would shrink to
        // nothing, so a steep sun takes forward as its reference.
        Vector3 upRef = std::abs(dir.y) > 0.99f ? Vector3::forward() : Vector3::up();
        Vector3 x = Vector3::cross(upRef, dir).normalized(), y = Vector3::cross(dir, x);
        float reach = dist * 0.6f * 3; // toward the sun, from the middle of the far box
        bool ok = dir != Vector3::zero();
        for (int k = 0; k < cascades && ok; ++k) {
            // With a shadow distance of 40 and two cascades the spans are 10 and 40 and the radii
            // 6 and 24. Each box is centred half a span ahead, so a radius of 0.6 span covers the
            // split with a tenth to spare at both ends. A single cascade takes the full distance.
            float span = k == cascades - 1 ? dist : dist * kNearCascadeShare;
            float radius = span * 0.6f;
            Vector3 center = pass.cameraPosition + fwd * (span * 0.5f);
            float texel = 2 * radius / float(mapSize);
            // Rounds the centre's place in the map's plane to a whole texel: with texels of 0.5,
            // 3.3 becomes 3.5. The shift is along x and y alone, so depth along the light is
            // unchanged.
            float cx = Vector3::dot(center, x), cy = Vector3::dot(center, y);
            center = center + x * (std::round(cx / texel) * texel - cx) +
                     y * (std::round(cy / texel) * texel - cy);
            Matrix4x4 view = Matrix4x4::lookAt(center - dir * reach, center, upRef);
            // The light's eye is `reach` before the centre, so the depth range runs from there to
            // three radii behind the centre. At distance 40 the far map spans 72 + 72 = 144.
            Matrix4x4 proj = Matrix4x4::ortho(-radius, radius, -radius, radius, 0, reach + radius * 3);
            ok = finiteMatrix(view);
            pass.shadowViewProjection[k] = proj * view;
            pass.shadowTexel[k] = texel;
            pass.shadowDepthRange[k] = reach + radius * 3;
        }
        // These fields stay zero if a matrix is not finite, and the code below tests
        // shadowMapSize, so the half-filled matrices are then ignored.
        if (ok) {
            pass.shadowCascades = cascades;
            pass.shadowMapSize = mapSize;
            pass.shadowDistance = dist;
        }
    }

    int budget = std::min(kMaxPointLights, pointLightBudget(reg.quality()));
    size_t take = std::min(m_points.size(), size_t(budget));
    // Orders just the nearest `take` lights; the rest are dropped. The shadowing lamp chosen below
    // relies on this nearest-first order.
    std::partial_sort(m_points.begin(), m_points.begin() + ptrdiff_t(take), m_points.end(),
                      [](const PointItem& a, const PointItem& b) { return a.distance < b.distance; });
    for (size_t i = 0; i < take; ++i)
        pass.pointLights[i] = m_points[i].light;
    // The nearest lighting the view that asks for shadows: a face a way, each a little wider than
    // its quarter of the sphere so that filtered edges read inside their own face.
    if (int size = pointShadowMapSize(reg.quality()); size > 0 && shadowsOn)
        for (size_t i = 0; i < take; ++i) {
            if (!m_points[i].shadows) continue;
            const PointLight& l = m_points[i].light;
            static const Vector3 dirs[6] = {Vector3::right(), Vector3::left(),    Vector3::up(),
                                            Vector3::down(),  Vector3::forward(), Vector3::back()};
            // Shapes this near are the lamp's own bulb or shade: they would put out all its light.
            float nearPlane = std::min(kPointShadowNear, l.range * 0.25f);
            // 100 degrees rather than 90 gives each face a margin of 5 degrees past its edges. The
            // near plane shrinks with small lights: a range of 0.8 puts it at 0.2.
            Matrix4x4 proj = Matrix4x4::perspective(kPointShadowFov, 1, nearPlane, l.range);
            for (int f = 0; f < 6; ++f) {
                // Faces 2 and 3 look straight up and down, where the usual up vector would be
                // parallel to the view.
                Vector3 up = f == 2 || f == 3 ? Vector3::forward() : Vector3::up();
                pass.pointShadowViewProjection[f] =
                    proj * Matrix4x4::lookAt(l.position, l.position + dirs[f], up);
            }
            pass.pointShadowLight = int(i);
            pass.pointShadowSize = size;
            break;
        }
    pass.pointLightCount = int(take);
    m_stats.pointLights += int(take);

    uint32_t mask = uint32_t(cam.cullingMask);
    pass.firstCommand = uint32_t(out.commands.size());
    // Casters the camera does not see still shadow what it sees, when they stand in the map.
    // And within the shadowing lamp's reach, they shadow what it lights.
    const PointLight* lamp = pass.pointShadowLight >= 0 ? &pass.pointLights[pass.pointShadowLight] : nullptr;
    Plane shadowPlanes[6]; // of the far cascade, which holds the near one
    if (pass.shadowMapSize > 0)
        frustumPlanes(pass.shadowViewProjection[pass.shadowCascades - 1], shadowPlanes);

    // ---- Shapes
    m_opaque.clear();
    // Items hold indices into m_scratch, so the lists and the instances must be emptied together.
    m_transparent.clear();
    m_scratch.clear();
    // Culls one shape and files it as opaque or transparent (or, for decals, into `into`); an
    // unseen opaque shadow caster goes to the shadow map alone.
    auto addShape = [&](const Matrix4x4& m, MeshId shape, const Material& mat, float radius,
                        std::vector<Item>* into, float shadowFlags, bool unseen = false) {
        // A NaN would pass the sphere test and be drawn, so such shapes are dropped here.
        if (!finiteMatrix(m)) return;
        Vector3 center = m.getPosition();
        // The largest axis scale keeps the sphere around the whole shape when the scale is uneven:
        // radius 1 scaled by (1, 3, 1) is tested as 3.
        float scale = std::max({columnLength(m, 0), columnLength(m, 1), columnLength(m, 2)});
        if (!unseen && !sphereVisible(planes, center, radius * scale)) {
            ++m_stats.meshesCulled;
            unseen = true;
        }
        if (unseen) {
            // Reads the lowest flag out of the float sum: 3 (casts and receives) leaves 1, while 2
            // (receives) leaves 0.
            bool casts = std::fmod(shadowFlags, 2.0f) >= kCastsShadowFlag;
            float r = radius * scale;
            bool inSunMap = pass.shadowMapSize > 0 && sphereVisible(shadowPlanes, center, r);
            bool inLampReach = lamp && (center - lamp->position).magnitude() < lamp->range + r;
            // What the camera does not see is kept just for its shadow, so decals, transparent
            // shapes, shapes that cast none and those outside both the sun's map and the lamp's
            // reach end here.
            if (into || !casts || mat.transparent() || !(inSunMap || inLampReach)) return;
        }
        // Depth alone needs no texture.
        TextureSlot texture = unseen ? TextureSlot{} : slotFor(mat.texture.path);
        TextureSlot normalMap = unseen ? TextureSlot{} : slotFor(mat.normalMap.path);
        // The instance is written once and later copied in sorted order, so sorting moves small
        // items instead of 128-byte instances.
        auto index = uint32_t(m_scratch.size());
        m_scratch.emplace_back();
        fillInstance(m_scratch.back(), m, mat, shadowFlags, texture, normalMap);
        // The depth is measured along the view direction, not as a straight distance; the
        // transparent shapes are ordered by it.
        Item item{shapeKey(shape, unseen, texture.array, normalMap.array),
                  Vector3::dot(center - pass.cameraPosition, fwd), index};
        if (!into) into = mat.transparent() && !unseen ? &m_transparent : &m_opaque;
        into->push_back(item);
        ++(unseen ? m_stats.shadowOnlyMeshes : m_stats.meshesDrawn);
    };
    for (size_t i = 0; i < reg.meshes.size(); ++i) {
        const MeshRenderer* r = reg.meshes[i];
        if (!r || !inMask(mask, r->object())) continue;
        MeshId mesh = MeshLibrary::primitive(r->shape);
        if (!r->mesh.empty()) {
            MeshId loaded = m_meshes.idFor(r->mesh.path);
            // The id is used only if its data is there, which the transparent path below depends
            // on when it dereferences data().
            if (m_meshes.data(loaded)) mesh = loaded; // else the shape stands in
        }
        float shadowFlags =
            (r->castShadows ? kCastsShadowFlag : 0.0f) + (r->receiveShadows ? kReceivesShadowFlag : 0.0f);
        addShape(r->transform().localToWorldMatrix(), mesh, r->material, m_meshes.radius(mesh), nullptr,
                 shadowFlags, r->shadowsOnly);
    }
    // Expects items sorted by key, and makes one command from each run of equal keys: A, A, B
    // gives two commands with counts 2 and 1. Copying instances in item order is what makes a
    // command's range contiguous.
    auto emitRuns = [&](std::vector<Item>& items, BlendMode blend, bool depthWrite, bool offset) {
        for (size_t i = 0; i < items.size();) {
            size_t j = i;
            uint64_t key = items[i].key;
            DrawCommand cmd;
            cmd.kind = DrawKind::Mesh;
            cmd.blend = blend;
            cmd.mesh = keyMesh(key);
            cmd.textureArray = keyTextureArray(key);
            cmd.normalArray = keyNormalArray(key);
            cmd.depthWrite = depthWrite;
            cmd.polygonOffset = offset;
            cmd.shadowOnly = keyShadowOnly(key);
            cmd.first = uint32_t(out.instances.size());
            for (; j < items.size() && items[j].key == key; ++j)
                out.instances.push_back(m_scratch[items[j].instance]);
            cmd.count = uint32_t(j - i);
            out.commands.push_back(cmd);
            i = j;
        }
    };
    // A shape without a texture (or normal map) ignores the bound array, so it joins a batch of
    // its mesh that has one: with textures of one size, one call per mesh.
    auto joinBatches = [&](std::vector<Item>& items) {
        // Two passes: the first notes an array for each mesh, the second hands it to items that
        // have none. Texture arrays 0, 3, 0 on one mesh all become 3 and draw in one call. The
        // instance's untextured flag was set earlier from its real slot, so it still draws plain.
        m_joinTexture.assign(m_meshes.size(), kNoTextureArray);
        m_joinNormal.assign(m_meshes.size(), kNoTextureArray);
        for (const Item& it : items) {
            if (keyShadowOnly(it.key) || keyMesh(it.key) >= m_joinTexture.size()) continue;
            // If a mesh uses several arrays the last one found wins; items with an array of their
            // own keep it.
            if (uint32_t t = keyTextureArray(it.key)) m_joinTexture[keyMesh(it.key)] = t;
            if (uint32_t n = keyNormalArray(it.key)) m_joinNormal[keyMesh(it.key)] = n;
        }
        for (Item& it : items) {
            MeshId mesh = keyMesh(it.key);
            // Shadow-only items stay without arrays, as their key marks a batch of its own.
            if (keyShadowOnly(it.key) || mesh >= m_joinTexture.size()) continue;
            uint32_t t = keyTextureArray(it.key), n = keyNormalArray(it.key);
            it.key = shapeKey(mesh, false, t ? t : m_joinTexture[mesh], n ? n : m_joinNormal[mesh]);
        }
    };
    // By mesh first, so that the shadow map draws each mesh's seen and unseen casters at once.
    joinBatches(m_opaque);
    // Must follow joinBatches, which changes the keys.
    sortByKey(m_opaque, m_sortScratch);
    emitRuns(m_opaque, BlendMode::Opaque, true, false);

    // ---- Decals, over the opaque surfaces
    m_decals.clear();
    for (size_t i = 0; i < reg.decals.size(); ++i) {
        const Decal* d = reg.decals[i];
        if (!d || !inMask(mask, d->object())) continue;
        // A size that is not finite becomes 0, so the matrix stays finite and the decal collapses
        // to nothing visible.
        Vector3 s(std::isfinite(d->size.x) ? d->size.x : 0, std::isfinite(d->size.y) ? d->size.y : 0, 1);
        Matrix4x4 m = d->transform().localToWorldMatrix() * Matrix4x4::scale(s);
        MeshId quad = MeshLibrary::primitive(PrimitiveShape::Quad);
        // Passing m_decals keeps decals out of the opaque and transparent lists, and the missing
        // cast flag keeps them out of the shadow map.
        addShape(m, quad, d->material, m_meshes.radius(quad), &m_decals, kReceivesShadowFlag);
    }
    joinBatches(m_decals);
    sortByKey(m_decals, m_sortScratch);
    // Decals blend over the surface without writing depth, and the offset keeps them from
    // flickering against it. They are ordered by key, not by distance.
    emitRuns(m_decals, BlendMode::Alpha, false, true);

    // ---- Transparent shapes, far to near, merged while no second texture array is needed
    std::sort(m_transparent.begin(), m_transparent.end(), [](const Item& a, const Item& b) {
        // Blending needs the farthest first; at equal depth the order of filing decides, so the
        // picture does not flip between frames.
        return a.depth != b.depth ? a.depth > b.depth : a.instance < b.instance;
    });
    for (size_t i = 0; i < m_transparent.size();) {
        DrawCommand cmd;
        cmd.kind = DrawKind::MergedMesh;
        cmd.blend = BlendMode::Alpha;
        cmd.depthWrite = false;
        cmd.first = uint32_t(out.mergedIndices.size());
        size_t j = i;
        // Untextured shapes fit any command, and the first textured one fixes its array. Arrays 0,
        // 2, 2, 0, 5 give one command of four shapes and one of the last. The first shape is
        // always accepted, so the outer loop moves on.
        for (; j < m_transparent.size(); ++j) {
            uint32_t t = keyTextureArray(m_transparent[j].key);
            if (t != kNoTextureArray) {
                if (cmd.textureArray != kNoTextureArray && t != cmd.textureArray) break;
                cmd.textureArray = t;
            }
            appendMerged(out, *m_meshes.data(keyMesh(m_transparent[j].key)),
                         m_scratch[m_transparent[j].instance]);
        }
        cmd.count = uint32_t(out.mergedIndices.size()) - cmd.first;
        out.commands.push_back(cmd);
        i = j;
    }

    // ---- Particles, grouped by blend and texture
    m_fx.clear();
    for (size_t i = 0; i < reg.particles.size(); ++i) {
        const ParticleSystem* p = reg.particles[i];
        if (!p || p->particles().empty() || !inMask(mask, p->object())) continue;
        TextureId tex = p->texture.empty() ? m_particleTexture : textureFor(p->texture.path);
        // Blend in the high half and texture in the low half: systems of one blend mode draw
        // together, grouped by texture, and equal keys keep their registered order.
        m_fx.push_back({uint64_t(p->blend) << 32 | tex, p, uint32_t(m_fx.size())});
    }
    std::sort(m_fx.begin(), m_fx.end(), [](const FxItem& a, const FxItem& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    for (size_t i = 0; i < m_fx.size();) {
        DrawCommand cmd;
        cmd.kind = DrawKind::FxQuads;
        cmd.blend =
            (m_fx[i].key >> 32) == uint64_t(ParticleBlend::Additive) ? BlendMode::Additive : BlendMode::Alpha;
        cmd.texture = TextureId(m_fx[i].key & 0xFFFFFFFFu);
        cmd.depthWrite = false;
        // Counted in quads, four vertices each, not in vertices.
        cmd.first = uint32_t(out.fxVertices.size() / 4);
        size_t j = i;
        for (; j < m_fx.size() && m_fx[j].key == m_fx[i].key; ++j) {
            auto* ps = static_cast<const ParticleSystem*>(m_fx[j].source);
            ps->forEachQuad(right, up, [&](const Vector3* q, const Vector4& uv, const Color& c) {
                uint32_t col = packColor(c);
                // The corners go round the quad, and `uv` holds two opposite corners as x, y and
                // z, w.
                out.fxVertices.push_back({q[0], {uv.x, uv.y}, col});
                out.fxVertices.push_back({q[1], {uv.z, uv.y}, col});
                out.fxVertices.push_back({q[2], {uv.z, uv.w}, col});
                out.fxVertices.push_back({q[3], {uv.x, uv.w}, col});
            });
            m_stats.particles += ps->particleCount();
        }
        cmd.count = uint32_t(out.fxVertices.size() / 4) - cmd.first;
        // Particle systems that produced no quads leave no empty command behind.
        if (cmd.count) out.commands.push_back(cmd);
        i = j;
    }

    // ---- Line ribbons, facing the camera
    for (int additive = 0; additive < 2; ++additive) {
        DrawCommand cmd;
        cmd.kind = DrawKind::FxQuads;
        cmd.blend = additive ? BlendMode::Additive : BlendMode::Alpha;
        cmd.depthWrite = false;
        cmd.first = uint32_t(out.fxVertices.size() / 4);
        // Two trips over the lines, alpha first and then additive, so that each blend mode takes a
        // single command.
        for (size_t i = 0; i < reg.lines.size(); ++i) {
            const LineRenderer* l = reg.lines[i];
            if (!l || l->additive != bool(additive) || !inMask(mask, l->object())) continue;
            size_t n = l->positions.size();
            if (n < 2) continue;
            const Transform& t = l->transform();
            auto point = [&](size_t k) {
                // The remainder closes a loop: with 4 points there are 4 segments, and the last
                // runs from point 3 to point 4 % 4 = 0.
                const Vector3& p = l->positions[k % n];
                return l->useWorldSpace ? p : t.transformPoint(p);
            };
            size_t segments = l->loop ? n : n - 1;
            for (size_t s = 0; s < segments; ++s) {
                Vector3 a = point(s), b = point(s + 1);
                // Width and colour advance by segment, not by length: the second of four segments
                // runs from 0.25 to 0.5 however long it is.
                float ta = float(s) / float(segments), tb = float(s + 1) / float(segments);
                float wa = mathf::lerp(l->startWidth, l->endWidth, ta) * 0.5f;
                float wb = mathf::lerp(l->startWidth, l->endWidth, tb) * 0.5f;
                Vector3 dir = b - a;
                // Perpendicular to both the segment and the line of sight to its middle, so the
                // ribbon turns its face to the camera. It is zero for a segment without length or
                // one pointing straight at the camera, which is skipped.
                Vector3 side = Vector3::cross(dir, (a + b) * 0.5f - pass.cameraPosition).normalized();
                if (side == Vector3::zero() || !std::isfinite(wa) || !std::isfinite(wb)) continue;
                uint32_t ca = packColor(Color::lerp(l->startColor, l->endColor, ta));
                uint32_t cb = packColor(Color::lerp(l->startColor, l->endColor, tb));
                out.fxVertices.push_back({a - side * wa, {ta, 0}, ca});
                out.fxVertices.push_back({b - side * wb, {tb, 0}, cb});
                out.fxVertices.push_back({b + side * wb, {tb, 1}, cb});
                out.fxVertices.push_back({a + side * wa, {ta, 1}, ca});
            }
        }
        cmd.count = uint32_t(out.fxVertices.size() / 4) - cmd.first;
        if (cmd.count) out.commands.push_back(cmd);
    }

    // ---- Debug lines: depth-tested ones, then the ones drawn over everything
    for (int test = 1; test >= 0; --test) {
        DrawCommand cmd;
        cmd.kind = DrawKind::Lines;
        cmd.blend = BlendMode::Alpha;
        cmd.depthTest = bool(test);
        cmd.depthWrite = false;
        cmd.first = uint32_t(out.lineVertices.size());
        // Unlike the other kinds, debug lines are not tested against the culling mask, so they
        // appear in every camera's pass.
        for (const DebugLine& l : reg.debugLines()) {
            if (l.depthTest != bool(test)) continue;
            uint32_t col = packColor(l.color);
            out.lineVertices.push_back({l.from, {0, 0}, col});
            out.lineVertices.push_back({l.to, {1, 0}, col});
        }
        cmd.count = uint32_t(out.lineVertices.size()) - cmd.first;
        if (cmd.count) out.commands.push_back(cmd);
    }

    pass.commandCount = uint32_t(out.commands.size()) - pass.firstCommand;
    // Each of the sun's cascades and each face of the point light's map draws the same runs.
    int shadowMaps = (pass.shadowMapSize > 0 ? pass.shadowCascades : 0) + (pass.pointShadowSize > 0 ? 6 : 0);
    // With two cascades and a shadowing lamp there are 2 + 6 = 8 maps, so 10 runs add 80 draw
    // calls. The runs are found by the helper the renderer also uses, which keeps the count in
    // step with what is drawn.
    if (shadowMaps > 0) {
        const DrawCommand* first = out.commands.data() + pass.firstCommand;
        forEachShadowRun(first, first + pass.commandCount,
                         [&](const DrawCommand&) { m_stats.shadowDrawCalls += shadowMaps; });
    }
    out.passes.push_back(pass);
}

} // namespace engine
