/*
 * Builds a draw list at the end of each frame and passes it to the GL renderer, both steps sharing
 * one texture table and mesh library.
 */
#include "engine/render/RenderSystem.h"

#include "engine/render/GlyphAtlas.h"

namespace engine {

RenderSystem::RenderSystem() : m_builder(m_textures, m_meshes) {
    // The UI toolkit's canvases and immediate pass, under any overlay added later at order 0.
    m_builder.addOverlay(0, [this](UiBatch& batch) { m_ui.draw(world(), batch, font()); });
}

RenderSystem::~RenderSystem() = default;

GlyphAtlas* RenderSystem::font() {
    // m_fontLooked limits the system lookup to one attempt, even when it yields null; a font set
    // beforehand skips it.
    if (!m_font && !m_fontLooked) {
        m_fontLooked = true;
        m_font = GlyphAtlas::system();
    }
    return m_font.get();
}

bool RenderSystem::attach(void* (*getProc)(const char*), bool es, std::string& error) {
    return m_gl.initialize(getProc, es, error);
}

void RenderSystem::detach() {
    m_gl.release();
}

void RenderSystem::onFrameEnd() {
    if (!m_gl.ready()) return;
    m_builder.build(world(), m_list, font());
    m_gl.render(m_list, m_textures, m_meshes);
}

} // namespace engine
