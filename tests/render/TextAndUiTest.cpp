/*
 * Tests text from font file to quads. GlyphAtlas supplies metrics and glyph quads, layoutText uses
 * those metrics to place characters through a callback, and UiBatch turns rectangles, text and
 * images into vertices grouped into draw commands. Most expected values follow from small
 * rectangles and sizes chosen in the tests, with y pointing up. Tests that need real glyphs depend
 * on the system font being installed.
 */
#include <gtest/gtest.h>

#include "engine/render/GlyphAtlas.h"
#include "engine/render/UiBatch.h"
#include "engine/ui/Font.h"

using namespace engine;

namespace {

// Reports a missing font but still returns the null pointer, so callers assert on the result
// before using it.
std::shared_ptr<GlyphAtlas> font() {
    auto f = GlyphAtlas::system();
    EXPECT_TRUE(f) << "the DejaVu font (fonts-dejavu-core) is needed";
    return f;
}

// Layout remembers the kerning of ASCII pairs; it must stay the font's, asked once or again.
TEST(GlyphAtlas, LayoutKernsAsTheAtlasDoes) {
    auto atlas = font();
    auto layout = FontLibrary::defaultFont();
    ASSERT_TRUE(atlas);
    // The fallback layout would not have this font's kerning, and the comparison below would mean
    // nothing.
    ASSERT_FALSE(layout->isFallback());
    // The pairs with 0xE9 lie outside ASCII, so they cover kerning that is not remembered, with
    // the odd character on either side.
    const uint32_t pairs[][2] = {{'A', 'V'}, {'T', 'o'}, {'L', 'T'}, {'a', 'b'}, {'V', 0xE9}, {0xE9, 'V'}};
    int kerned = 0;
    // The first round may fill the remembered values and the second reads them; both must agree
    // with the atlas.
    for (int ask = 0; ask < 2; ++ask)
        for (const auto& p : pairs) {
            // The advance after a given character less the advance alone leaves just the kerning
            // of the pair.
            const float k = layout->advance(p[1], 20, p[0]) - layout->advance(p[1], 20);
            EXPECT_NEAR(k, atlas->kerning(p[0], p[1], 20), 1e-4f) << char(p[0]) << " " << p[1];
            kerned += k != 0;
        }
    // Counted over both rounds, so two kerning pairs are enough. Without it, zeros on both sides
    // would pass.
    EXPECT_GE(kerned, 4); // the pairs that kern do
}

TEST(GlyphAtlas, SystemFontIsFoundAndBadFilesAreRefused) {
    auto f = font();
    ASSERT_TRUE(f);
    EXPECT_GT(f->ascent(20), 10);
    // Measured from the baseline with y up, so the part below it is negative.
    EXPECT_LT(f->descent(20), 0);
    EXPECT_GT(f->lineHeight(20), f->ascent(20));
    EXPECT_NEAR(f->advance('W', 40), 2 * f->advance('W', 20), 1e-3f);
    // Outside the baked ranges: drawn as the fallback glyph.
    EXPECT_FALSE(f->hasGlyph(0x4E2D));
    EXPECT_EQ(f->advance(0x4E2D, 20), f->advance(GlyphAtlas::kFallback, 20));

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Bad bad[] = {{"empty", {}},
                       {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
                       {"header with absurd table count", {0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
                       {"header with no tables", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const Bad& b : bad) {
        // Fresh for each case, so a message left by the previous one cannot pass for this one's.
        std::string error;
        EXPECT_EQ(GlyphAtlas::fromBytes(b.bytes, "bad", error), nullptr) << b.what;
        EXPECT_FALSE(error.empty()) << b.what;
    }
    std::string error;
    EXPECT_EQ(GlyphAtlas::load("/nonexistent/font.ttf", error), nullptr);
    EXPECT_NE(error.find("no such font"), std::string::npos);
}

TEST(GlyphAtlas, ManySizesFitByGrowingTheAtlas) {
    std::string error;
    auto f = GlyphAtlas::load(GlyphAtlas::findSystemFont(), error);
    ASSERT_TRUE(f) << error;
    GlyphQuad q;
    // 8, 14, 20 and so on up to 128: 21 sizes of one glyph, each of which has to find room.
    for (int size = 8; size <= 128; size += 6)
        ASSERT_TRUE(f->glyph('A', float(size), q)) << size;
    EXPECT_GE(f->atlasWidth(), 1024);
    // The glyph quad scales with the size, and larger than the largest bake still draws.
    ASSERT_TRUE(f->glyph('H', 200, q));
    // Expects a capital about 0.73 of the size tall: 146 at size 200, give or take 20.
    EXPECT_NEAR(q.y1 - q.y0, 200 * 0.73f, 200 * 0.1f);
    // False here means there is nothing to draw, not a failure.
    EXPECT_FALSE(f->glyph(' ', 20, q)); // blank
}

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string text;
        std::vector<uint32_t> cps;
    };
    // A malformed sequence gives one replacement per byte, so decoding resumes at the very next
    // byte: the three surrogate bytes give three. In the last case the literal is split because
    // the hex escape would otherwise take the letter a as another digit.
    const Case cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xFFFD}},                         // truncated
        {"\xE2\x82", {0xFFFD, 0xFFFD}},             // truncated three-byte
        {"\xC0\x80", {0xFFFD, 0xFFFD}},             // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // surrogate
        {"\xFF"
         "a",
         {0xFFFD, 'a'}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        // The loop has no step of its own: nextCodepoint moves i forward, and must do so by at
        // least one byte even on bad input or this would not end.
        for (size_t i = 0; i < c.text.size();)
            got.push_back(nextCodepoint(c.text, i));
        EXPECT_EQ(got, c.cps) << c.text;
    }
}

struct Placed {
    std::vector<std::pair<uint32_t, Vector2>> glyphs;
    // Static, so it can be passed as a plain function pointer; the object to fill travels in ctx.
    static void place(void* ctx, uint32_t cp, float x, float baseline) {
        static_cast<Placed*>(ctx)->glyphs.push_back({cp, {x, baseline}});
    }
};

TEST(TextLayout, WrapsWithinTheRectAndAligns) {
    auto f = font();
    ASSERT_TRUE(f);
    TextFormat fmt;
    fmt.size = 20;
    // Spans x from 100 to 220 and y from 100 to 300, top at 300. The offset from zero exposes
    // positions given relative to the rectangle.
    const PixelRect rect{100, 100, 120, 200};
    Placed p;
    TextMetrics m = layoutText(*f, "the quick brown fox jumps over", rect, fmt, Placed::place, &p);
    EXPECT_GE(m.lines, 3);
    EXPECT_LE(m.size.x, rect.width);
    for (auto& [cp, at] : p.glyphs) {
        EXPECT_GE(at.x, rect.x - 1e-3f);
        // at.x is where the character starts, so its advance is added to find where it ends. The
        // tolerance covers float rounding.
        EXPECT_LE(at.x + f->advance(cp, 20), rect.xMax() + 1e-3f);
        EXPECT_LT(at.y, rect.yMax());
    }
    // A word longer than the line is cut, not spilled.
    Placed longWord;
    TextMetrics lm =
        layoutText(*f, "Supercalifragilisticexpialidocious", rect, fmt, Placed::place, &longWord);
    EXPECT_GE(lm.lines, 2);
    EXPECT_LE(lm.size.x, rect.width + 1e-3f);
    // No wrapping: one line per paragraph.
    fmt.wrap = false;
    // The first line is wider than the rectangle and still counts once; only the newline starts
    // another.
    EXPECT_EQ(measureText(*f, "the quick brown fox jumps over\nsecond", rect.width, fmt).lines, 2);

    // Alignment: centred text's middle sits on the rect's middle; right-aligned ends at its edge.
    fmt.wrap = true;
    struct Align {
        TextAlignH h;
        TextAlignV v;
    };
    // Three pairings are enough to use each of the six settings once.
    for (Align a : {Align{TextAlignH::Center, TextAlignV::Middle},
                    Align{TextAlignH::Right, TextAlignV::Bottom}, Align{TextAlignH::Left, TextAlignV::Top}}) {
        fmt.alignH = a.h;
        fmt.alignV = a.v;
        Placed q;
        TextMetrics tm = layoutText(*f, "Hi", rect, fmt, Placed::place, &q);
        ASSERT_EQ(q.glyphs.size(), 2u);
        // The text is a single line, so its width added to the first glyph's start gives the right
        // edge.
        float left = q.glyphs[0].second.x, right = left + tm.size.x;
        float baseline = q.glyphs[0].second.y;
        // The descent is negative, so adding it moves down from the baseline.
        float top = baseline + f->ascent(20), bottom = baseline + f->descent(20);
        if (a.h == TextAlignH::Center) {
            EXPECT_NEAR((left + right) / 2, rect.x + rect.width / 2, 0.5f);
        }
        if (a.h == TextAlignH::Right) {
            EXPECT_NEAR(right, rect.xMax(), 0.5f);
        }
        if (a.h == TextAlignH::Left) {
            EXPECT_NEAR(left, rect.x, 0.5f);
        }
        if (a.v == TextAlignV::Middle) {
            EXPECT_NEAR((top + bottom) / 2, rect.y + rect.height / 2, 0.5f);
        }
        if (a.v == TextAlignV::Bottom) {
            EXPECT_NEAR(bottom, rect.y, 0.5f);
        }
        if (a.v == TextAlignV::Top) {
            EXPECT_NEAR(top, rect.yMax(), 0.5f);
        }
    }
}

TEST(UiBatch, RectanglesTextAndImagesShareABatchUntilAnImageOfAnotherArrayOrAClipChanges) {
    auto f = font();
    ASSERT_TRUE(f);
    // A root that does not exist: the images come from memory through add(), and only the missing
    // one is looked up by path.
    TextureTable textures("/nonexistent");
    UiBatch ui;
    ui.reset({1280, 720}, f.get(), &textures);
    for (int i = 0; i < 100; ++i) {
        ui.drawRect({float(i), 0, 10, 10}, Color::red());
        ui.drawText({float(i), 20, 200, 40}, "Score", TextFormat{});
    }
    EXPECT_EQ(ui.commands().size(), 1u);
    // One quad for each rectangle and one for each of the five letters in Score: 600 in all.
    EXPECT_EQ(ui.quadCount(), 100u + 100u * 5u);
    auto image = [](int w, int h) {
        Bitmap b;
        b.width = w;
        b.height = h;
        b.rgba.assign(size_t(w) * size_t(h) * 4, 200);
        return b;
    };
    // An icon and a disc of two sizes share the small images' array; a large panel has its own.
    TextureId icon = textures.add("ui/icon.png", image(32, 16));
    TextureId disc = textures.add("ui/disc.png", image(128, 128));
    TextureId panel = textures.add("ui/panel.png", image(400, 300));
    TextureId missing = textures.idFor("ui/missing.png");
    // Nothing so far has used an image, so the batch can still adopt this one's array without
    // starting a new command.
    ui.drawImage({0, 0, 10, 10}, Color::white(), icon); // the open batch takes the sprite
    ui.drawRect({0, 0, 5, 5}, Color::white());
    ui.drawImage({0, 0, 10, 10}, Color::white(), disc);
    ui.drawImage({0, 0, 10, 10}, Color::white(), missing); // drawn white, needing no texture
    ui.drawImage({0, 0, 10, 10}, Color::white(), icon);
    EXPECT_EQ(ui.commands().size(), 1u);
    EXPECT_EQ(ui.commands()[0].spriteArray, textures.spriteSlot(disc).array);
    // The icon's corner of its layer: coordinates scaled to its size, its layer named.
    const UiVertex& topRight = ui.vertices()[ui.vertices().size() - 2];
    // Layers are 256 on a side here, so the 32 x 16 icon ends at u = 0.125 and v = 0.0625, not at
    // 1.
    EXPECT_FLOAT_EQ(topRight.u, 32.0f / 256);
    EXPECT_FLOAT_EQ(topRight.v, 16.0f / 256);
    EXPECT_EQ(topRight.sprite, float(textures.spriteSlot(icon).layer + 1));
    // The same corner one quad earlier, four vertices back. Images store their layer plus one; -1
    // marks one that could not be loaded.
    EXPECT_EQ(ui.vertices()[ui.vertices().size() - 6].sprite, -1.0f) << "the missing image";
    ui.drawImage({0, 0, 10, 10}, Color::white(), panel);
    EXPECT_EQ(ui.commands().size(), 2u);
    EXPECT_NE(textures.spriteSlot(panel).array, textures.spriteSlot(icon).array);
    ui.pushClip({0, 0, 50, 50});
    ui.drawRect({0, 0, 5, 5}, Color::white());
    ui.popClip();
    ui.drawRect({0, 0, 5, 5}, Color::white());
    // The shared batch, the panel, the clipped rectangle and the one after popClip. Changing the
    // clip either way ends a batch.
    EXPECT_EQ(ui.commands().size(), 4u);
    EXPECT_TRUE(ui.commands()[2].clipped);
    EXPECT_EQ(ui.commands()[2].clip[2], 50);
    // Fully transparent drawing adds nothing.
    size_t quads = ui.quadCount();
    ui.drawRect({0, 0, 5, 5}, Color(1, 1, 1, 0));
    EXPECT_EQ(ui.quadCount(), quads);
}

TEST(UiBatch, FillsCutTheImage) {
    UiBatch ui;
    // No font and no textures are needed, as the test draws only with the built-in white texture.
    ui.reset({100, 100}, nullptr, nullptr);
    const PixelRect r{10, 20, 40, 20};
    // Gives the box around the newest quads, four vertices each. The corners start inverted, and
    // the size is worked out only once both are final.
    auto lastQuadBounds = [&](size_t quads) {
        PixelRect b{1e9f, 1e9f, 0, 0};
        float x1 = -1e9f, y1 = -1e9f;
        auto& v = ui.vertices();
        for (size_t i = v.size() - quads * 4; i < v.size(); ++i) {
            b.x = std::min(b.x, v[i].x), b.y = std::min(b.y, v[i].y);
            x1 = std::max(x1, v[i].x), y1 = std::max(y1, v[i].y);
        }
        b.width = x1 - b.x, b.height = y1 - b.y;
        return b;
    };
    // A quarter of the 40 wide rectangle from the left: x from 10 to 20. The texture coordinate is
    // cut at 0.25 too, so the image is cropped and not squeezed.
    ui.drawImage(r, Color::white(), kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Horizontal, 0.25f, false});
    PixelRect h = lastQuadBounds(1);
    EXPECT_FLOAT_EQ(h.x, 10);
    EXPECT_FLOAT_EQ(h.width, 10);
    EXPECT_FLOAT_EQ(ui.vertices()[1].u, 0.25f);
    // With true the fill starts at the top, so half of the height of 20 leaves y from 30 to 40.
    ui.drawImage(r, Color::white(), kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Vertical, 0.5f, true});
    PixelRect v = lastQuadBounds(1);
    EXPECT_FLOAT_EQ(v.y, 30);
    EXPECT_FLOAT_EQ(v.height, 10);
    // Radial: a quarter from the top, clockwise, covers the top-right quarter.
    size_t before = ui.quadCount();
    ui.drawImage(r, Color::white(), kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Radial, 0.25f, 2, true});
    size_t added = ui.quadCount() - before;
    EXPECT_EQ(added, 2u);
    // The centre is (30, 30), so the top-right quarter runs from there to (50, 40).
    PixelRect q = lastQuadBounds(added);
    EXPECT_FLOAT_EQ(q.x, 30);
    EXPECT_FLOAT_EQ(q.y, 30);
    EXPECT_FLOAT_EQ(q.width, 20);
    EXPECT_FLOAT_EQ(q.height, 10);
    before = ui.quadCount();
    ui.drawImage(r, Color::white(), kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Radial, 0, false});
    EXPECT_EQ(ui.quadCount(), before);
    // A full circle is one plain quad, with no slices to cut.
    ui.drawImage(r, Color::white(), kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Radial, 1, false});
    EXPECT_EQ(ui.quadCount(), before + 1);
}

} // namespace
