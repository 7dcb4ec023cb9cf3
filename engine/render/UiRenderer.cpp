/*
 * Draws the UI toolkit's items into a batch in three layers: world-space canvases, then the other
 * canvases, then the immediate-mode commands. For each canvas item it sets the batch's depth state
 * and a transform from the element's local units to screen pixels, so the image and text helpers
 * can work in local units. Text borrows the atlas of its own font, after which the default is put
 * back. Atlases loaded for fonts stay in m_atlases, and the last answer is remembered.
 */
#include "engine/render/UiRenderer.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/UiBatch.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

namespace {

// Applies n first and m second: a shift of 5 in n under a scale of 2 in m gives tx = 2 * 5 = 10.
UiTransform compose(const UiTransform& m, const Affine2D& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}

// Pixels per local unit, for baking glyphs at the size they show.
float pixelScale(const UiTransform& t) {
    // The determinant is the change in area, so its root is a mean length scale: 2 across by 8 up
    // gives 4. A collapsed map gives 0, and addGlyph then draws nothing.
    float det = std::fabs(t.a * t.d - t.b * t.c);
    return det > 1e-12f ? std::sqrt(det) : 0.0f;
}

UiFill fillOf(const Image& img) {
    UiFill f;
    if (img.type != Image::Type::Filled) return f;
    f.amount = img.fillAmount();
    f.origin = img.fillOrigin;
    f.clockwise = img.fillClockwise;
    switch (img.fillMethod) {
    case Image::FillMethod::Horizontal:
        f.kind = UiFill::Kind::Horizontal;
        break;
    case Image::FillMethod::Vertical:
        f.kind = UiFill::Kind::Vertical;
        break;
    case Image::FillMethod::Radial360:
        f.kind = UiFill::Kind::Radial;
        break;
    }
    return f;
}

void drawImage(UiBatch& batch, const Image& img, const Rect& rect) {
    PixelRect r{rect.x, rect.y, rect.width, rect.height};
    TextureId tex =
        img.sprite.empty() || !batch.textures() ? kWhiteTexture : batch.textures()->idFor(img.sprite.path);
    if (img.preserveAspect && tex != kWhiteTexture && r.width > 0 && r.height > 0) {
        if (const Bitmap* b = batch.textures()->image(tex); b && b->width > 0 && b->height > 0) {
            float aspect = float(b->width) / float(b->height);
            // Shrinks the longer side and centres the result: an image of aspect 2 in a 300 x 100
            // rectangle becomes 200 x 100, moved right by 50.
            if (r.width / r.height > aspect) {
                float w = r.height * aspect;
                r.x += (r.width - w) * 0.5f;
                r.width = w;
            } else {
                float h = r.width / aspect;
                r.y += (r.height - h) * 0.5f;
                r.height = h;
            }
        }
    }
    batch.drawImage(r, img.drawColor(), tex, {0, 0, 1, 1}, fillOf(img));
}

// Takes line breaks, positions and advances from the toolkit's Text and Font, not from layoutText,
// so the glyphs land where the toolkit laid them out; the batch's atlas supplies only their
// pictures.
void drawText(UiBatch& batch, const Text& text, float scale) {
    const Font& font = text.fontFace();
    float size = float(std::max(0, text.fontSize));
    if (size <= 0 || !batch.font()) return;
    uint32_t color = packColor(text.drawColor());
    const auto& lines = text.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        Vector2 topLeft = text.linePosition(i);
        Vector2 pen(topLeft.x, topLeft.y - font.ascent(size));
        std::string_view s(text.text);
        // Line ranges are clamped to the string, so one that reaches past its end is cut short.
        size_t at = std::min<size_t>(lines[i].begin, s.size());
        size_t end = std::min<size_t>(at + lines[i].length, s.size());
        uint32_t prev = 0;
        while (at < end) {
            uint32_t cp = nextCodepoint(s, at);
            float advance = font.advance(cp, size, prev);
            // The toolkit's advance includes the kerning with the previous glyph: apply it first.
            float kernless = font.advance(cp, size, 0);
            // With an advance of 9.5, and 10 without kerning, the pen moves by -0.5, the glyph is
            // placed, and the pen then moves by 10.
            pen.x += advance - kernless;
            if (cp != ' ' && cp != '\t') batch.addGlyph(cp, size, pen, color, scale);
            pen.x += kernless;
            prev = cp;
        }
    }
}

} // namespace

// The file is compared as well as the address, since the address alone does not show that the font
// still uses the same file.
GlyphAtlas* UiRenderer::atlasFor(const Font& font, GlyphAtlas* defaultAtlas) {
    // Most labels share one font: the last answer first.
    if (&font == m_lastFont && defaultAtlas == m_lastDefault && font.file() == m_lastFile) return m_lastAtlas;
    m_lastFont = &font;
    m_lastFile = font.file();
    m_lastDefault = defaultAtlas;
    m_lastAtlas = findAtlas(font, defaultAtlas);
    return m_lastAtlas;
}

GlyphAtlas* UiRenderer::findAtlas(const Font& font, GlyphAtlas* defaultAtlas) {
    // Text in the default's own file uses the default atlas, so it can share commands with plain
    // rectangles.
    if (font.isFallback() || (defaultAtlas && defaultAtlas->file() == font.file())) return defaultAtlas;
    auto it = m_atlases.find(font.file());
    if (it == m_atlases.end()) {
        std::string error;
        auto atlas = GlyphAtlas::load(font.file(), error);
        if (!atlas) Log::error("Font does not load for drawing, the default is used: " + error);
        // A failed load is stored as null, so the file is tried and logged once and later calls go
        // straight to the default.
        it = m_atlases.emplace(font.file(), std::move(atlas)).first;
    }
    return it->second ? it->second.get() : defaultAtlas;
}

void UiRenderer::draw(World& world, UiBatch& batch, GlyphAtlas* defaultAtlas) {
    UISystem* ui = world.findSystem<UISystem>();
    if (!ui) return;
    Vector2 uiScreen = ui->screenSize();
    // A picture 1920 pixels wide over 960 screen units scales x by 2; an axis of zero units scales
    // by 1 to avoid the division.
    Vector2 px = batch.screenSize();
    // The toolkit lays out in its screen's units; the picture may have more pixels (high DPI).
    UiTransform toPixels{uiScreen.x > 0 ? px.x / uiScreen.x : 1, 0, 0,
                         uiScreen.y > 0 ? px.y / uiScreen.y : 1, 0, 0};
    Camera* camera = Camera::main(world);
    if (!camera) {
        RenderRegistry& reg = renderRegistry(world);
        for (size_t i = 0; i < reg.cameras.size() && !camera; ++i)
            camera = reg.cameras[i];
    }

    Matrix4x4 projection = camera ? camera->projectionMatrix() : Matrix4x4::identity();
    // World-space canvases go first, so screen canvases paint over them.
    for (int pass = 0; pass < 2; ++pass) {
        bool worldPass = pass == 0;
        for (const UIDrawItem& item : ui->drawList()) {
            if (!item.alive() || !item.graphic->isActiveAndEnabled()) continue;
            bool worldCanvas = item.canvas->renderMode == Canvas::RenderMode::WorldSpace;
            if (worldCanvas != worldPass) continue;
            const RectTransform& rt = *item.rect;
            Rect r = rt.rect();
            UiTransform t;
            if (!worldCanvas) {
                t = compose(toPixels, rt.toCanvas());
                batch.clearDepth();
            } else {
                // Projected corners, and the affine map through three of them: exact for
                // elements seen face on, close enough for the small ones world canvases hold.
                if (!camera) continue;
                const Transform& ct = item.canvas->transform();
                auto project = [&](Vector2 local, Vector3& out) {
                    Vector2 c = rt.toCanvas().apply(local);
                    Vector3 w = ct.transformPoint(Vector3(c.x, c.y, 0));
                    out = camera->worldToScreenPoint(w);
                    return out.z > camera->nearClipPlane;
                };
                Vector3 bl, br, tl;
                // An element with any of these corners at or before the near plane is left out
                // whole, not clipped.
                if (!project(r.min(), bl) || !project({r.xMax(), r.y}, br) || !project({r.x, r.yMax()}, tl))
                    continue;
                // A side of length zero divides by 1 instead, which keeps the map finite.
                float w = r.width != 0 ? r.width : 1, h = r.height != 0 ? r.height : 1;
                // One local unit along x moves by (br - bl) / w: a width of 100 landing between
                // 200 and 250 gives a = 0.5.
                t.a = (br.x - bl.x) / w;
                t.b = (br.y - bl.y) / w;
                t.c = (tl.x - bl.x) / h;
                t.d = (tl.y - bl.y) / h;
                // Takes off what the linear part adds at the rectangle's own corner, so (r.x, r.y)
                // lands on bl.
                t.tx = bl.x - t.a * r.x - t.c * r.y;
                t.ty = bl.y - t.b * r.x - t.d * r.y;
                // The element's depth at its centre, a little toward the camera so a bar laid on
                // a surface is not lost in it.
                float z = std::max(camera->nearClipPlane, (bl.z + br.z + tl.z) / 3 - 0.02f);
                // Puts the view depth through rows 2 and 3 of the projection, with x and y taken
                // as 0, to get the clip z and w that setDepth needs as a ratio.
                float cz = projection(2, 2) * z + projection(2, 3),
                      cw = projection(3, 2) * z + projection(3, 3);
                batch.setDepth(cw != 0 && std::isfinite(cz / cw) ? std::clamp(cz / cw, -1.0f, 1.0f) : -1.0f);
            }
            batch.setTransform(t);
            // Whatever is not an Image is cast to Text, so a further kind of graphic would need
            // its own branch here.
            if (item.graphic->kind() == Graphic::Kind::Image) {
                drawImage(batch, static_cast<const Image&>(*item.graphic), r);
            } else {
                const Text& text = static_cast<const Text&>(*item.graphic);
                batch.setFont(atlasFor(text.fontFace(), defaultAtlas));
                drawText(batch, text, pixelScale(t));
                batch.setFont(defaultAtlas);
            }
        }
    }

    // The immediate pass, above every canvas; its rectangles are from the top-left, y down.
    batch.clearDepth();
    batch.setTransform(toPixels);
    batch.setFont(defaultAtlas);
    for (const Gui::Command& c : ui->gui().commands()) {
        // Flips y: on a screen 600 high, a rectangle at y 10 with height 30 gets its bottom edge
        // at 560.
        PixelRect r{c.rect.x, uiScreen.y - c.rect.y - c.rect.height, c.rect.width, c.rect.height};
        TextFormat f;
        f.size = float(std::max(0, c.fontSize));
        f.color = c.color;
        switch (c.kind) {
        case Gui::Kind::Label:
            break;
        case Gui::Kind::Box:
            batch.drawRect(r, Color(0, 0, 0, 0.55f * c.color.a));
            f.alignH = TextAlignH::Center;
            break;
        case Gui::Kind::Button:
            batch.drawRect(r, Color(0.22f, 0.22f, 0.22f, 0.9f * c.color.a));
            // Inset by one unit on each side, so the darker rectangle beneath shows as a border.
            batch.drawRect({r.x + 1, r.y + 1, r.width - 2, r.height - 2},
                           Color(0.32f, 0.32f, 0.32f, 0.9f * c.color.a));
            f.alignH = TextAlignH::Center;
            f.alignV = TextAlignV::Middle;
            break;
        case Gui::Kind::Texture:
            batch.drawImage(r, c.color, c.sprite.path);
            // Goes to the next command, past the text drawing below.
            continue;
        }
        if (!c.text.empty()) batch.drawText(r, c.text, f);
    }
    // Overlays that run later share this batch and must not inherit the UI's scale.
    batch.setTransform({});
}

} // namespace engine
