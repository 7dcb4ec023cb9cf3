#pragma once
// TrueType fonts through stb_truetype: metrics for layout (no rendering needed, so headless layout
// measures the same) and glyphs baked on demand into one shared coverage atlas, per pixel size.
// The atlas also holds a white block, so plain rectangles and text draw in one batch.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

struct GlyphQuad {
    // Relative to the pen on the baseline, pixels, y up.
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

class GlyphAtlas {
public:
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Null (and the reason in error) when the file is missing, too large or not a font.
    static std::shared_ptr<GlyphAtlas> load(const std::filesystem::path& file, std::string& error);
    static std::shared_ptr<GlyphAtlas> fromBytes(std::vector<uint8_t> bytes, std::string name,
                                                 std::string& error);

    // The system font: the file named by FIELDOPS_FONT when set, else DejaVu Sans from the usual
    // font folders. Empty when none is there; `searched` lists where it looked.
    static std::filesystem::path findSystemFont(std::string* searched = nullptr);
    // The system font, loaded once per process; null (reported once) when there is none.
    static std::shared_ptr<GlyphAtlas> system();

    const std::string& name() const { return m_name; }
    // The file it was loaded from; empty for one made from bytes.
    const std::string& file() const { return m_file; }

    // Metrics for a font size in pixels (the em square).
    float ascent(float size) const;
    float descent(float size) const; // negative: below the baseline
    float lineHeight(float size) const;
    float advance(uint32_t codepoint, float size) const;
    float kerning(uint32_t left, uint32_t right, float size) const;
    // Codepoints without a glyph draw as this.
    static constexpr uint32_t kFallback = '?';
    bool hasGlyph(uint32_t codepoint) const;

    // The glyph's quad at a size, baking that size into the atlas first if needed. False for a
    // blank glyph (space) or one that cannot be baked.
    bool glyph(uint32_t codepoint, float size, GlyphQuad& out);

    // Coverage atlas, one byte per pixel, rows top to bottom.
    int atlasWidth() const { return m_atlasW; }
    int atlasHeight() const { return m_atlasH; }
    const std::vector<uint8_t>& atlasPixels() const { return m_atlas; }
    // Changes whenever new glyphs are baked.
    uint32_t atlasVersion() const { return m_atlasVersion; }
    // Changes when the atlas is laid out anew (grown, or cleared when full): glyph quads and the
    // white texel taken before then are stale.
    uint32_t generation() const { return m_generation; }
    // Unique per atlas for the life of the process (graphics caches key on it).
    uint32_t id() const { return m_id; }
    // A texel inside the white block.
    Vector2 whiteUv() const;

    // Sizes are baked at whole pixels within these bounds; larger text scales the largest bake.
    static constexpr int kMinBakeSize = 6;
    static constexpr int kMaxBakeSize = 128;

private:
    GlyphAtlas() = default;
    struct Bucket;
    struct Impl;
    Bucket* bucketFor(int pixelSize);
    bool bake(Bucket& bucket);
    void resetAtlas(int width, int height);

    // Index among the baked codepoints, -1 for others.
    static int slotOf(uint32_t codepoint);
    int slotOrFallback(uint32_t codepoint) const;

    std::string m_name;
    std::string m_file;
    std::vector<uint8_t> m_bytes;
    // Per baked codepoint: glyph index and advance in font units (layout reads these constantly).
    std::vector<int> m_glyphIndex, m_advance;
    int m_ascent = 0, m_descent = 0, m_lineGap = 0;
    // Kerning between baked codepoints, filled on first use.
    mutable std::vector<int16_t> m_kern;
    std::unique_ptr<Impl> m;
    std::vector<std::unique_ptr<Bucket>> m_buckets;
    std::vector<uint8_t> m_atlas;
    int m_atlasW = 0, m_atlasH = 0;
    uint32_t m_atlasVersion = 0;
    uint32_t m_generation = 0;
    uint32_t m_id = 0;
};

// Splits UTF-8 into codepoints; a malformed sequence yields U+FFFD and skips one byte.
uint32_t nextCodepoint(std::string_view text, size_t& index);

} // namespace engine
