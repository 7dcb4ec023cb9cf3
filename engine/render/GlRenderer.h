#pragma once
// Draws a DrawList with OpenGL 3.3 core or OpenGL ES 3.0 (the shaders are written once for both).
// Needs a current context for every call, including destruction (call release() first when the
// context goes away before this object).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/Bitmap.h"
#include "engine/render/DrawList.h"

namespace engine {

class MeshLibrary;

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Loads the entry points and builds shaders and meshes; false with the reason.
    bool initialize(void* (*getProc)(const char*), bool es, std::string& error);
    bool ready() const;
    // Frees every GL object while the context is still current.
    void release();

    // Draws the frame into the bound framebuffer (the whole screen of list.screen).
    void render(const DrawList& list, TextureTable& textures, MeshLibrary& meshes);
    int lastDrawCalls() const { return m_drawCalls; }
    // How the last frame's edges were smoothed: "none", "fxaa" or "multisampled".
    const char* lastAntiAliasing() const { return m_antiAliasing; }
    // Whether the scene buffer holds (or last held) half floats (else 8 bits, the surfaces applying
    // the curve).
    bool highRange() const;
    // Whether initialize() may choose half floats (on by default; off tries the 8-bit way).
    void allowHighRange(bool allow);
    // For pictures: never multisample, and smooth edges only where the scene asks for Fxaa, so the
    // same scene gives the same picture on every driver.
    void setPictureMode(bool pictures);

    // The framebuffer's pixels, rows top to bottom, opaque.
    Bitmap readPixels(int width, int height) const;
    // Renderer and version strings of the context.
    std::string description() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    int m_drawCalls = 0;
    const char* m_antiAliasing = "none";
};

} // namespace engine
