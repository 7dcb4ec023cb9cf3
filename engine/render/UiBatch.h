#pragma once
// Screen-space drawing: rectangles, images (with horizontal, vertical and radial fill) and text,
// gathered into as few draw commands as possible. Plain rectangles and text share the font atlas,
// and images share texture arrays (most in one), so a batch splits only for an image in another
// array, another font's text or a change of clip rectangle.
// Coordinates are pixels from the bottom-left corner of the screen, y up.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Bitmap.h"

namespace engine {

class GlyphAtlas;

struct PixelRect {
    float x = 0, y = 0, width = 0, height = 0;
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    bool contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

enum class TextAlignH { Left, Center, Right };
enum class TextAlignV { Top, Middle, Bottom };

struct TextFormat {
    float size = 14; // pixels
    Color color = Color::white();
    TextAlignH alignH = TextAlignH::Left;
    TextAlignV alignV = TextAlignV::Top;
    bool wrap = true;
    float lineSpacing = 1;
};

struct UiFill {
    enum class Kind { None, Horizontal, Vertical, Radial };
    Kind kind = Kind::None;
    float amount = 1; // 0..1
    // Where the fill starts. Horizontal: 0 the left, 1 the right. Vertical: 0 the bottom, 1 the
    // top. Radial: 0 the bottom, 1 the right, 2 the top, 3 the left, turning as `clockwise` says.
    int origin = 0;
    bool clockwise = true;
};

// A 2D affine map applied to everything drawn: p' = (a x + c y + tx, b x + d y + ty).
struct UiTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vector2 apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

struct UiVertex {
    float x, y, u, v;
    uint32_t color; // RGBA8, r in the lowest byte
    // 0: coverage from the font atlas; n >= 1: colour from layer n - 1 of the command's sprite
    // array; -1: plain white (an image that does not load, or no font for a rectangle)
    float sprite;
    float depth; // depth-tested commands: the scene depth it stands at (clip z / w, -1..1)
};

struct UiCommand {
    GlyphAtlas* atlas = nullptr;            // the coverage atlas of its glyphs and plain rectangles
    uint32_t spriteArray = kNoTextureArray; // the images' texture array (TextureTable::spriteSlot)
    uint32_t firstQuad = 0, quadCount = 0;
    bool sprites = false; // some quad samples the sprite array
    bool clipped = false;
    bool depthTest = false;     // world-space canvases: hidden behind the scene's surfaces
    int clip[4] = {0, 0, 0, 0}; // x, y, width, height in pixels
};

// A measured line of laid-out text.
struct TextMetrics {
    Vector2 size; // width of the widest line, height of the block
    int lines = 0;
};

// Lays text out in a rectangle: calls place(codepoint, penX, baselineY) for each visible glyph.
// Wraps at spaces (long words at any character) when format.wrap; '\n' always breaks.
TextMetrics layoutText(const GlyphAtlas& font, std::string_view utf8, const PixelRect& rect,
                       const TextFormat& format,
                       void (*place)(void* context, uint32_t codepoint, float x, float baseline),
                       void* context);
TextMetrics measureText(const GlyphAtlas& font, std::string_view utf8, float maxWidth,
                        const TextFormat& format);

uint32_t packColor(const Color& c);

class UiBatch {
public:
    enum class QuadKind { Glyph, Plain, Sprite };

    // Starts a new frame of drawing.
    void reset(Vector2 screenSize, GlyphAtlas* font, TextureTable* textures);

    Vector2 screenSize() const { return m_screen; }
    // The font text is drawn with from here on (a font change splits a batch only for text).
    GlyphAtlas* font() const { return m_font; }
    void setFont(GlyphAtlas* font) { m_font = font; }
    TextureTable* textures() const { return m_textures; }
    // Maps everything drawn from here on (clip rectangles stay in screen pixels).
    void setTransform(const UiTransform& t) { m_transform = t; }
    // Quads from here on are tested against the scene's depth at `depth` (clip z / w), until
    // clearDepth(): world-space canvases.
    void setDepth(float depth) {
        m_depthTest = true;
        m_depth = depth;
    }
    void clearDepth() { m_depthTest = false; }
    const UiTransform& transform() const { return m_transform; }

    // True when an atlas used this frame was laid out anew after use, so its earlier quads are
    // stale and the frame's UI must be drawn again.
    bool atlasesChanged() const;

    // A rectangle given from the top-left corner with y down (immediate-mode callers).
    PixelRect fromTopLeft(float x, float y, float width, float height) const {
        return {x, m_screen.y - y - height, width, height};
    }

    void drawRect(const PixelRect& rect, const Color& color);
    // uv is the part of the texture shown, 0..1 from its bottom-left corner.
    void drawImage(const PixelRect& rect, const Color& color, TextureId texture,
                   const PixelRect& uv = {0, 0, 1, 1}, const UiFill& fill = {});
    void drawImage(const PixelRect& rect, const Color& color, std::string_view texturePath,
                   const PixelRect& uv = {0, 0, 1, 1}, const UiFill& fill = {});
    TextMetrics drawText(const PixelRect& rect, std::string_view utf8, const TextFormat& format);

    // Drawing is cut to the intersection of the pushed rectangles.
    void pushClip(const PixelRect& rect);
    void popClip();

    const std::vector<UiVertex>& vertices() const { return m_vertices; }
    const std::vector<UiCommand>& commands() const { return m_commands; }
    size_t quadCount() const { return m_vertices.size() / 4; }

    // One quad, corners in order bottom-left, bottom-right, top-right, top-left. Glyph uvs are in
    // the current font's atlas; a plain quad's uvs are ignored (it samples the white texel).
    void addQuad(const Vector2 (&pos)[4], const Vector2 (&uv)[4], uint32_t color, TextureId texture,
                 QuadKind kind);
    // One glyph at a pen position on a baseline, in the current font.
    void addGlyph(uint32_t codepoint, float size, Vector2 pen, uint32_t color, float pixelScale = 1);

private:
    UiCommand* commandFor(QuadKind kind, uint32_t spriteArray);
    void fillRadial(const PixelRect& rect, const PixelRect& uv, uint32_t color, TextureId texture,
                    QuadKind kind, const UiFill& fill, float amount);

    Vector2 m_screen;
    GlyphAtlas* m_font = nullptr;
    TextureTable* m_textures = nullptr;
    std::vector<UiVertex> m_vertices;
    std::vector<UiCommand> m_commands;
    std::vector<PixelRect> m_clips;
    UiTransform m_transform;
    bool m_depthTest = false;
    float m_depth = -1;
    struct AtlasUse {
        GlyphAtlas* atlas;
        uint32_t generation;
    };
    std::vector<AtlasUse> m_atlasesUsed;
};

} // namespace engine
