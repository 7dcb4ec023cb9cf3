#pragma once
// Turns the world's enabled cameras, renderers, effects, lines and overlays into a DrawList:
// culled against each camera's frustum and layers, opaque shapes grouped by shape and texture
// array into instanced commands, transparent ones sorted back to front and merged where
// neighbours share a texture array.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/render/Bitmap.h"
#include "engine/render/DrawList.h"
#include "engine/render/MeshLibrary.h"

namespace engine {

class World;
class GlyphAtlas;
class Camera;

struct FrameStats {
    int drawCalls = 0; // every call the GL renderer makes: commands, skies, shadow-map draws, the
                       // full-screen pass, UI
    int shadowDrawCalls = 0;
    int pointLights = 0; // lighting the frame, over every camera
    int cameras = 0;
    int meshesDrawn = 0;
    int meshesCulled = 0;
    int shadowOnlyMeshes = 0; // unseen by the camera, drawn into its shadow map only
    int particles = 0;
    int uiQuads = 0;
};

class FrameBuilder {
public:
    FrameBuilder(TextureTable& textures, MeshLibrary& meshes);

    // Fills `out` (its storage is reused between frames) for a screen of the registry's size.
    void build(World& world, DrawList& out, GlyphAtlas* font);
    const FrameStats& stats() const { return m_stats; }

    // The texture particles use when they name none.
    TextureId particleTexture() const { return m_particleTexture; }

    // Screen-space drawing on top of the scene each frame, lowest order first (the UI toolkit's
    // canvases and immediate pass draw through one). Returns an id for removeOverlay.
    using Overlay = std::function<void(UiBatch&)>;
    int addOverlay(int order, Overlay overlay);
    void removeOverlay(int id);

private:
    void buildPass(World& world, const Camera& camera, DrawList& out);
    TextureId textureFor(const std::string& path);
    TextureSlot slotFor(const std::string& path);

    void drawOverlays(UiBatch& batch);
    // Anti-aliasing and the vignette and damage flash, for the full-screen pass.
    void fillPostEffects(World& world, PostEffects& post);

    TextureTable& m_textures;
    MeshLibrary& m_meshes;
    std::vector<uint32_t> m_joinTexture, m_joinNormal; // texture arrays by mesh
    struct OverlayEntry {
        int id;
        int order;
        Overlay draw;
    };
    std::vector<OverlayEntry> m_overlays, m_addedOverlays;
    int m_nextOverlay = 0;
    bool m_drawingOverlays = false;
    TextureId m_particleTexture;
    FrameStats m_stats;
    struct Item {
        uint64_t key; // mesh, shadow map only, texture arrays: see shapeKey
        float depth;
        uint32_t instance;
    };
    std::vector<Item> m_opaque, m_transparent, m_decals, m_sortScratch;
    std::vector<MeshInstance> m_scratch;
    std::vector<const Camera*> m_cameras;
    struct FxItem {
        uint64_t key;
        const void* source;
        uint32_t order;
    };
    std::vector<FxItem> m_fx;
    struct PointItem {
        float distance; // squared, from the camera
        PointLight light;
        bool shadows;
    };
    std::vector<PointItem> m_points;
    // The last path looked up and its id: most renderers in a row share one.
    std::string m_lastPathValue;
    TextureId m_lastId = kWhiteTexture;
};

} // namespace engine
