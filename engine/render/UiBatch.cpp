/*
 * Turns rectangles, images and text into quads of four vertices and groups consecutive quads into
 * commands. Drawing ends in addQuad, which asks commandFor whether the last command can take the
 * quad or a new one must start, so painting order is kept. The clip stack, transform, depth and
 * font in force at that moment apply to the quad. Text is first broken into lines held in a
 * thread-local vector, which measureText fills and layoutText then walks to place glyphs.
 */
#include "engine/render/UiBatch.h"

#include <algorithm>
#include <cmath>

#include "engine/render/GlyphAtlas.h"

namespace engine {

// Alpha ends up in the top byte, where addQuad reads it back with color >> 24 to drop invisible
// quads.
uint32_t packColor(const Color& c) {
    uint8_t r, g, b, a;
    c.toBytes(r, g, b, a);
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

namespace {

// One laid-out line as a byte range of the text. Spaces at a wrap and the newline itself fall
// between two ranges and belong to neither line.
struct Line {
    size_t begin, end; // bytes
    float width;
};

// NaN, infinite, zero and negative sizes become 0, for which layoutText places nothing; 5000
// becomes 4096.
float finiteSize(float size) {
    return std::isfinite(size) && size > 0 ? std::min(size, 4096.0f) : 0.0f;
}

// Width of the bytes [b, e), with kerning, continuing after `prev` (0 at a line start); the last
// codepoint measured goes back in prev.
float measureRange(const GlyphAtlas& font, std::string_view s, size_t b, size_t e, float size,
                   uint32_t& prev) {
    float w = 0;
    for (size_t i = b; i < e;) {
        // nextCodepoint moves i past what it decodes, so the loop has no step of its own.
        uint32_t cp = nextCodepoint(s, i);
        if (prev) w += font.kerning(prev, cp, size);
        w += font.advance(cp, size);
        prev = cp;
    }
    return w;
}

bool isSpace(uint32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\r';
}

// Breaks text into lines no wider than maxWidth (when wrapping). A paragraph's leading spaces
// are kept; a wrapped line starts at its first word.
void breakLines(const GlyphAtlas& font, std::string_view s, float maxWidth, const TextFormat& f,
                std::vector<Line>& out) {
    out.clear();
    float size = finiteSize(f.size);
    // Without a finite positive width nothing wraps and no word is cut; only newlines break lines.
    bool wrap = f.wrap && std::isfinite(maxWidth) && maxWidth > 0;
    size_t pos = 0;
    // One turn per paragraph. Empty text still yields one empty line, and "a\n" yields two: "a"
    // and an empty one.
    while (true) {
        size_t pe = s.find('\n', pos);
        if (pe == std::string_view::npos) pe = s.size();
        Line line{pos, pos, 0};
        bool empty = true, firstLine = true;
        uint32_t last = 0;
        size_t i = pos;
        while (i < pe) {
            // Each turn takes a run of spaces [ss, ws) and the word after it [ws, we).
            size_t ss = i;
            while (i < pe) {
                size_t k = i;
                if (!isSpace(nextCodepoint(s, k))) break;
                i = k;
            }
            size_t ws = i;
            while (i < pe) {
                size_t k = i;
                if (isSpace(nextCodepoint(s, k))) break;
                i = k;
            }
            size_t we = i;
            if (ws == we) { // trailing spaces
                // Trailing spaces widen the line without a wrap check, so it may pass maxWidth. A
                // paragraph of spaces alone stays an empty line of width 0.
                if (!empty) {
                    line.width += measureRange(font, s, ss, we, size, last);
                    line.end = we;
                }
                break;
            }
            if (empty) {
                last = 0;
                size_t from = firstLine ? ss : ws;
                line = {from, we, measureRange(font, s, from, we, size, last)};
                empty = false;
            } else {
                // Measured with a copy of last, so the kerning state moves on only if the word is
                // accepted. With maxWidth 100, a line of 60 and a space plus word of 45, the sum
                // is 105: the word starts a new line and is measured again without the space.
                uint32_t next = last;
                float add = measureRange(font, s, ss, we, size, next);
                if (!wrap || line.width + add <= maxWidth) {
                    line.width += add;
                    line.end = we;
                    last = next;
                } else {
                    out.push_back(line);
                    firstLine = false;
                    last = 0;
                    line = {ws, we, measureRange(font, s, ws, we, size, last)};
                }
            }
            // A word wider than the line is cut at characters.
            while (wrap && line.width > maxWidth) {
                // Finds the longest prefix that fits. With maxWidth 25 and characters 10 wide
                // without kerning, a word of five is cut into pieces of 20, 20 and 10.
                size_t cut = line.begin, k = line.begin;
                float w = 0;
                uint32_t prev = 0;
                while (k < line.end) {
                    size_t next = k;
                    uint32_t cp = nextCodepoint(s, next);
                    float adv = font.advance(cp, size) + (prev ? font.kerning(prev, cp, size) : 0);
                    // The first character is taken even if it is wider than the line, so each cut
                    // moves forward and the loop ends.
                    if (w + adv > maxWidth && k > line.begin) break;
                    w += adv;
                    prev = cp;
                    k = next;
                    cut = k;
                }
                // Nothing is left after the cut, as with a single character that is too wide;
                // cutting here would add an empty line.
                if (cut >= line.end) break;
                out.push_back({line.begin, cut, w});
                firstLine = false;
                last = 0;
                // The remainder stays the open line, with last at its final codepoint, so the next
                // word can still join it.
                line = {cut, line.end, measureRange(font, s, cut, line.end, size, last)};
            }
        }
        out.push_back(line);
        if (pe >= s.size()) break;
        pos = pe + 1;
    }
}

// Kept between calls to reuse its storage. layoutText walks the lines its own measureText call
// left here, so a place callback must not measure or lay out text on the same thread: that would
// replace the lines during the walk.
thread_local std::vector<Line> t_lines;

} // namespace

TextMetrics measureText(const GlyphAtlas& font, std::string_view s, float maxWidth, const TextFormat& f) {
    float size = finiteSize(f.size);
    breakLines(font, s, maxWidth, f, t_lines);
    TextMetrics m;
    m.lines = int(t_lines.size());
    for (auto& l : t_lines)
        m.size.x = std::max(m.size.x, l.width);
    float step = font.lineHeight(size) * (std::isfinite(f.lineSpacing) ? f.lineSpacing : 1.0f);
    // Spacing counts only between baselines: 3 lines with step 20, ascent 12 and descent -4 are 2
    // * 20 + 12 + 4 = 56 high.
    m.size.y = m.lines > 0 ? step * float(m.lines - 1) + font.ascent(size) - font.descent(size) : 0;
    return m;
}

TextMetrics layoutText(const GlyphAtlas& font, std::string_view s, const PixelRect& rect, const TextFormat& f,
                       void (*place)(void*, uint32_t, float, float), void* context) {
    float size = finiteSize(f.size);
    TextMetrics m = measureText(font, s, rect.width, f);
    // Returned after measuring, so the caller still gets the line count when no glyph can be
    // placed.
    if (size <= 0) return m;
    float step = font.lineHeight(size) * (std::isfinite(f.lineSpacing) ? f.lineSpacing : 1.0f);
    float top = rect.yMax();
    // A block 56 high in a rectangle 100 high starts 22 below its top. A block taller than the
    // rectangle gives a negative gap and sticks out equally at both ends.
    if (f.alignV == TextAlignV::Middle) top = rect.yMax() - (rect.height - m.size.y) * 0.5f;
    if (f.alignV == TextAlignV::Bottom) top = rect.y + m.size.y;
    // y points up, so the first baseline lies one ascent below the top and later ones are reached
    // by subtracting step.
    float baseline = top - font.ascent(size);
    for (const Line& l : t_lines) {
        float x = rect.x;
        if (f.alignH == TextAlignH::Center) x = rect.x + (rect.width - l.width) * 0.5f;
        if (f.alignH == TextAlignH::Right) x = rect.xMax() - l.width;
        uint32_t prev = 0;
        for (size_t i = l.begin; i < l.end;) {
            uint32_t cp = nextCodepoint(s, i);
            if (prev) x += font.kerning(prev, cp, size);
            if (!isSpace(cp)) place(context, cp, x, baseline);
            x += font.advance(cp, size);
            prev = cp;
        }
        baseline -= step;
    }
    return m;
}

void UiBatch::reset(Vector2 screenSize, GlyphAtlas* font, TextureTable* textures) {
    m_screen = screenSize;
    m_font = font;
    m_textures = textures;
    m_vertices.clear();
    m_commands.clear();
    m_clips.clear();
    m_transform = {};
    m_atlasesUsed.clear();
}

// Compares each atlas with the generation noted at its first use; a difference means uvs already
// in m_vertices refer to an earlier layout.
bool UiBatch::atlasesChanged() const {
    for (const AtlasUse& u : m_atlasesUsed)
        if (u.atlas->generation() != u.generation) return true;
    return false;
}

// Considers only the last command, since adding a quad to an older one would paint it beneath
// quads drawn after that command.
UiCommand* UiBatch::commandFor(QuadKind kind, uint32_t spriteArray) {
    bool clipped = !m_clips.empty();
    int clip[4] = {0, 0, 0, 0};
    if (clipped) {
        const PixelRect& c = m_clips.back();
        // Rounded outward so partly covered pixels stay in: x 10.4 with width 5 ends at 15.4,
        // giving start 10 and width 16 - 10 = 6.
        clip[0] = int(std::floor(c.x));
        clip[1] = int(std::floor(c.y));
        clip[2] = std::max(0, int(std::ceil(c.xMax())) - clip[0]);
        clip[3] = std::max(0, int(std::ceil(c.yMax())) - clip[1]);
    }
    // A sprite with no array is plain white: it needs neither atlas nor array.
    bool sprite = kind == QuadKind::Sprite && spriteArray != kNoTextureArray;
    bool atlas = kind != QuadKind::Sprite;
    if (!m_commands.empty()) {
        UiCommand& last = m_commands.back();
        bool sameClip =
            last.clipped == clipped && std::equal(clip, clip + 4, last.clip) && last.depthTest == m_depthTest;
        // Glyphs need their own atlas; a plain quad takes whatever atlas the batch has; sprites
        // need their array bound.
        bool atlasOk = !atlas || !last.atlas || last.atlas == m_font || kind == QuadKind::Plain;
        // A command without sprites can still adopt an array, as one without an atlas can adopt
        // m_font below. Text followed by an image therefore stays one command.
        bool arrayOk = !sprite || last.spriteArray == spriteArray || !last.sprites;
        if (sameClip && atlasOk && arrayOk) {
            if (atlas && !last.atlas) last.atlas = m_font;
            if (sprite) {
                last.spriteArray = spriteArray;
                last.sprites = true;
            }
            return &last;
        }
    }
    UiCommand c;
    c.atlas = atlas ? m_font : nullptr;
    c.spriteArray = sprite ? spriteArray : kNoTextureArray;
    c.sprites = sprite;
    // Taken before addQuad appends the vertices, so it is the index of the quad about to be added.
    c.firstQuad = uint32_t(m_vertices.size() / 4);
    c.clipped = clipped;
    c.depthTest = m_depthTest;
    std::copy(clip, clip + 4, c.clip);
    m_commands.push_back(c);
    // The pointer holds only until the next push_back into m_commands; addQuad finishes with it
    // before then.
    return &m_commands.back();
}

void UiBatch::addQuad(const Vector2 (&pos)[4], const Vector2 (&uvIn)[4], uint32_t color, TextureId texture,
                      QuadKind kind) {
    if ((color >> 24) == 0) return; // fully transparent
    if (!m_clips.empty() && (m_clips.back().width <= 0 || m_clips.back().height <= 0)) return;
    if (kind != QuadKind::Sprite && !m_font) {
        if (kind == QuadKind::Glyph) return;
        kind = QuadKind::Sprite; // no atlas: a plain quad is drawn white
        texture = kWhiteTexture;
    }
    SpriteSlot slot;
    if (kind == QuadKind::Sprite && m_textures) slot = m_textures->spriteSlot(texture);
    UiCommand* c = commandFor(kind, slot.array);
    Vector2 uv[4] = {uvIn[0], uvIn[1], uvIn[2], uvIn[3]};
    float sprite = 0;
    if (kind == QuadKind::Sprite) {
        // Layers are stored one higher because 0 means atlas coverage: layer 0 becomes 1.
        sprite = slot.array == kNoTextureArray ? -1.0f : float(slot.layer + 1);
        // Maps 0..1 over the image to its share of the layer: with uScale 0.5, a u of 1 becomes
        // 0.5.
        for (Vector2& t : uv)
            t = {t.x * slot.uScale, t.y * slot.vScale};
    }
    if (kind != QuadKind::Sprite) {
        // A plain quad may have joined a command that uses another font's atlas, so the white
        // texel must come from the command's atlas, not from m_font.
        GlyphAtlas* atlas = c->atlas;
        bool known = false;
        for (const AtlasUse& u : m_atlasesUsed)
            known = known || u.atlas == atlas;
        // addGlyph looks its glyph up before coming here, so a new layout caused by an atlas's
        // first lookup is not counted as a change.
        if (!known) m_atlasesUsed.push_back({atlas, atlas->generation()});
        if (kind == QuadKind::Plain) {
            Vector2 w = atlas->whiteUv();
            uv[0] = uv[1] = uv[2] = uv[3] = w;
        }
    }
    bool mapped = !m_transform.identity();
    for (int i = 0; i < 4; ++i) {
        Vector2 p = mapped ? m_transform.apply(pos[i]) : pos[i];
        m_vertices.push_back({p.x, p.y, uv[i].x, uv[i].y, color, sprite, m_depthTest ? m_depth : -1.0f});
    }
    ++c->quadCount;
}

void UiBatch::addGlyph(uint32_t codepoint, float size, Vector2 pen, uint32_t color, float pixelScale) {
    GlyphQuad g;
    // Testing !(pixelScale > 0) also turns away NaN and keeps the division below from dividing by
    // zero.
    if (!m_font || !(pixelScale > 0) || !m_font->glyph(codepoint, size * pixelScale, g)) return;
    // With size 16 and pixelScale 2 the glyph is fetched at 32 and its quad scaled by 0.5; a
    // transform that doubles lengths then shows it at the size it was baked.
    float k = 1 / pixelScale; // baked at screen pixels, placed in drawing units
    const Vector2 pos[4] = {{pen.x + g.x0 * k, pen.y + g.y0 * k},
                            {pen.x + g.x1 * k, pen.y + g.y0 * k},
                            {pen.x + g.x1 * k, pen.y + g.y1 * k},
                            {pen.x + g.x0 * k, pen.y + g.y1 * k}};
    const Vector2 uv[4] = {{g.u0, g.v0}, {g.u1, g.v0}, {g.u1, g.v1}, {g.u0, g.v1}};
    addQuad(pos, uv, color, kWhiteTexture, QuadKind::Glyph);
}

void UiBatch::drawRect(const PixelRect& r, const Color& color) {
    const Vector2 pos[4] = {{r.x, r.y}, {r.xMax(), r.y}, {r.xMax(), r.yMax()}, {r.x, r.yMax()}};
    const Vector2 uv[4] = {};
    addQuad(pos, uv, packColor(color), kWhiteTexture, QuadKind::Plain);
}

void UiBatch::drawImage(const PixelRect& rect, const Color& color, std::string_view texturePath,
                        const PixelRect& uv, const UiFill& fill) {
    TextureId id = m_textures ? m_textures->idFor(texturePath) : kWhiteTexture;
    drawImage(rect, color, id, uv, fill);
}

void UiBatch::drawImage(const PixelRect& rect, const Color& color, TextureId texture, const PixelRect& uvRect,
                        const UiFill& fill) {
    // An untextured image counts as a plain quad, so it can share a command with text.
    QuadKind kind = texture != kWhiteTexture ? QuadKind::Sprite : QuadKind::Plain;
    uint32_t col = packColor(color);
    PixelRect r = rect, uv = uvRect;
    // An amount that is not finite shows the whole image.
    float amount = std::isfinite(fill.amount) ? mathf::clamp01(fill.amount) : 1.0f;
    bool far = fill.origin == 1;
    switch (fill.kind) {
    case UiFill::Kind::None:
        break;
    case UiFill::Kind::Horizontal:
        // Rectangle and uv shrink together, so the image is uncovered and not squeezed. Width 200
        // at amount 0.25 from the right moves x by 150, leaves width 50, and shows u from 0.75 to
        // 1.
        if (far) {
            r.x += r.width * (1 - amount);
            uv.x += uv.width * (1 - amount);
        }
        r.width *= amount;
        uv.width *= amount;
        break;
    case UiFill::Kind::Vertical:
        if (far) {
            r.y += r.height * (1 - amount);
            uv.y += uv.height * (1 - amount);
        }
        r.height *= amount;
        uv.height *= amount;
        break;
    case UiFill::Kind::Radial:
        // A full radial fill needs no fan and goes on to the single quad below.
        if (amount < 1) {
            fillRadial(r, uv, col, texture, kind, fill, amount);
            return;
        }
        break;
    }
    if (r.width <= 0 || r.height <= 0) return;
    const Vector2 pos[4] = {{r.x, r.y}, {r.xMax(), r.y}, {r.xMax(), r.yMax()}, {r.x, r.yMax()}};
    const Vector2 uvs[4] = {{uv.x, uv.y}, {uv.xMax(), uv.y}, {uv.xMax(), uv.yMax()}, {uv.x, uv.yMax()}};
    addQuad(pos, uvs, col, texture, kind);
}

void UiBatch::fillRadial(const PixelRect& r, const PixelRect& uv, uint32_t color, TextureId texture,
                         QuadKind kind, const UiFill& fill, float amount) {
    // Must come first, as uvOf divides by the width and height.
    if (amount <= 0 || r.width <= 0 || r.height <= 0) return;
    Vector2 c(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
    float hw = r.width * 0.5f, hh = r.height * 0.5f;
    // Angles from straight up, clockwise. The perimeter is straight between corners, so a fan
    // through every corner the fill passes is exact.
    const float startOf[4] = {kPi, kPi / 2, 0, 1.5f * kPi}; // bottom, right, top, left
    float start = startOf[std::clamp(fill.origin, 0, 3)];
    float dir = fill.clockwise ? 1.0f : -1.0f;
    // ca is the angle of the top right corner. A square gives 45 degrees, so the corners lie at
    // 45, 135, 225 and 315.
    float ca = emath::atan2(hw, hh);
    const float corners[4] = {ca, kPi - ca, kPi + ca, 2 * kPi - ca};
    float sweep = amount * 2 * kPi;
    // Room for the start, four corners and the end.
    float steps[6];
    int n = 0;
    steps[n++] = 0;
    for (float corner : corners) {
        // The corner's distance from the start in the turning direction. For a square filled
        // clockwise from the top at amount 0.5, the sweep is 180 degrees, the corners at 45 and
        // 135 are kept, and the steps 0, 45, 135, 180 make three triangles.
        float t = mathf::repeat(dir * (corner - start), 2 * kPi);
        // The margins drop a corner that coincides with either end and would give a triangle of no
        // area.
        if (t > 1e-6f && t < sweep - 1e-6f) steps[n++] = t;
    }
    // Corners are listed clockwise from the top, so another start or direction leaves their
    // distances out of order. steps[0] is the start and stays put.
    for (int i = 2; i < n; ++i) // at most four: insertion
        for (int j = i; j > 1 && steps[j] < steps[j - 1]; --j)
            std::swap(steps[j], steps[j - 1]);
    steps[n++] = sweep;
    // Follows the ray from the centre until it meets the nearer of the two sides. A ray parallel
    // to a side gets infinity for it, so the other side decides.
    auto edgePoint = [&](float t) {
        float a = start + dir * t;
        float dx = emath::sin(a), dy = emath::cos(a);
        float tx = std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : kInfinity;
        float ty = std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : kInfinity;
        float k = std::min(tx, ty);
        return Vector2(c.x + dx * k, c.y + dy * k);
    };
    auto uvOf = [&](Vector2 p) {
        return Vector2(uv.x + (p.x - r.x) / r.width * uv.width, uv.y + (p.y - r.y) / r.height * uv.height);
    };
    for (int i = 0; i + 1 < n; ++i) {
        Vector2 a = edgePoint(steps[i]), b = edgePoint(steps[i + 1]);
        // A triangle as a quad with its last corner repeated.
        const Vector2 pos[4] = {c, a, b, b};
        const Vector2 uvs[4] = {uvOf(c), uvOf(a), uvOf(b), uvOf(b)};
        addQuad(pos, uvs, color, texture, kind);
    }
}

namespace {
// Carries drawText's settings through layoutText's untyped pointer; it lives on drawText's stack
// for that one call.
struct PlaceContext {
    UiBatch* batch;
    float size;
    uint32_t color;
};
void placeGlyph(void* ctx, uint32_t cp, float x, float baseline) {
    auto* p = static_cast<PlaceContext*>(ctx);
    p->batch->addGlyph(cp, p->size, {x, baseline}, p->color);
}
} // namespace

TextMetrics UiBatch::drawText(const PixelRect& rect, std::string_view utf8, const TextFormat& format) {
    if (!m_font) return {};
    PlaceContext ctx{this, finiteSize(format.size), packColor(format.color)};
    return layoutText(*m_font, utf8, rect, format, placeGlyph, &ctx);
}

void UiBatch::pushClip(const PixelRect& rect) {
    PixelRect r = rect;
    // Each entry is already cut by those beneath it, so the top one alone is the whole clip. Spans
    // 0..100 and 150..200 give width max(0, 100 - 150) = 0, and addQuad then drops everything.
    if (!m_clips.empty()) {
        const PixelRect& o = m_clips.back();
        float x0 = std::max(r.x, o.x), y0 = std::max(r.y, o.y);
        float x1 = std::min(r.xMax(), o.xMax()), y1 = std::min(r.yMax(), o.yMax());
        r = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
    m_clips.push_back(r);
}

void UiBatch::popClip() {
    if (!m_clips.empty()) m_clips.pop_back();
}

} // namespace engine
