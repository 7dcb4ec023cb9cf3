#pragma once
// The world's renderer: at the end of each frame it builds the frame's draw list and draws it with
// OpenGL. Inert until the window attaches a graphics context, so a world without a window never
// touches the graphics API.
#include <memory>
#include <string>

#include "engine/render/Bitmap.h"
#include "engine/render/DrawList.h"
#include "engine/render/FrameBuilder.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/MeshLibrary.h"
#include "engine/render/UiRenderer.h"
#include "engine/scene/World.h"

namespace engine {

class GlyphAtlas;

class RenderSystem final : public WorldSystem {
public:
    RenderSystem();
    ~RenderSystem() override;

    // Before the registry closes its lists for the frame.
    int order() const override { return 900; }
    void onFrameEnd() override;

    // With a current context: loads the entry points and builds the GL objects.
    bool attach(void* (*getProc)(const char*), bool es, std::string& error);
    // Frees the GL objects; the context must still be current.
    void detach();
    bool attached() const { return m_gl.ready(); }

    TextureTable& textures() { return m_textures; }
    MeshLibrary& meshes() { return m_meshes; }
    FrameBuilder& builder() { return m_builder; }
    // The font text draws with: the system font unless one is set.
    GlyphAtlas* font();
    void setFont(std::shared_ptr<GlyphAtlas> font) { m_font = std::move(font); }

    const DrawList& lastFrame() const { return m_list; }
    const FrameStats& stats() const { return m_builder.stats(); }
    // Draw calls the GL renderer issued for the last frame.
    int drawCalls() const { return m_gl.lastDrawCalls(); }
    GlRenderer& gl() { return m_gl; }

private:
    TextureTable m_textures;
    MeshLibrary m_meshes;
    FrameBuilder m_builder;
    DrawList m_list;
    GlRenderer m_gl;
    UiRenderer m_ui;
    std::shared_ptr<GlyphAtlas> m_font;
    bool m_fontLooked = false;
};

} // namespace engine
