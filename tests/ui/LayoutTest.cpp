/*
 * Lays out UI elements on a canvas and compares their rectangles, draw order, colours and text
 * lines with values worked out by hand. The fixture tests build elements, change their settings,
 * call ui.layout() or run frames, and then read the results, since rectangles and hit tests follow
 * the last layout. Screen positions have y pointing up and the reference screen is 1280x720, so an
 * element at {0, 0} under the canvas is centred on (640, 360). The TextLayout tests need no canvas
 * and call the line breaker and the font library directly.
 */
#include <cmath>

#include "UiFixture.h"
#include "engine/ui/UITweens.h"

using namespace engine;
using uitest::UiFixture;

namespace {
// The tolerance is needed because one tested canvas scale, the square root of 1.5, has no exact
// float value.
void expectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 1e-3f);
    EXPECT_NEAR(r.y, y, 1e-3f);
    EXPECT_NEAR(r.width, w, 1e-3f);
    EXPECT_NEAR(r.height, h, 1e-3f);
}
} // namespace

TEST_F(UiFixture, AnchoredRectanglesAtTwoScreenSizes) {
    // A stretched panel with insets, a box pinned to its top-right corner, a bar across its bottom.
    SceneObject& panel = element("Panel", {}, {}, nullptr);
    // Insets of 40 left and right and 20 below and above, so the panel measures w - 80 by h - 40
    // in reference units.
    rectOf(panel).stretch({40, 20}, {40, 20});
    SceneObject& corner = element("Corner", {-10, -10}, {100, 50}, &panel);
    rectOf(corner).setAnchors({1, 1}, {1, 1});
    // With anchor and pivot both at the top-right, the offset {-10, -10} is the distance between
    // the two corners, whatever the panel's size.
    rectOf(corner).pivot = {1, 1};
    SceneObject& bar = element("Bar", {0, 30}, {-20, 40}, &panel);
    // The anchors span the panel's width, so the size's x of -20 is added to that width. The pivot
    // in the middle splits it into 10 units on each side, hence the x of 40 + 10 below.
    rectOf(bar).setAnchors({0, 0}, {1, 0});
    rectOf(bar).pivot = {0.5f, 0};

    struct Case {
        Vector2 screen;
        float scale;
    };
    // 1280x720 is the reference; 2560x1440 doubles everything; 1920x720 blends width and height.
    const Case cases[] = {{{1280, 720}, 1}, {{2560, 1440}, 2}, {{1920, 720}, std::sqrt(1.5f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.x) + "x" + std::to_string(c.screen.y));
        ui.setScreenSize(c.screen);
        ui.layout();
        const float s = c.scale;
        EXPECT_NEAR(canvas.scale(), s, 1e-5f);
        const float w = c.screen.x / s, h = c.screen.y / s; // the canvas in reference units
        expectRect(rectOf(panel).canvasRect(), 40 * s, 20 * s, (w - 80) * s, (h - 40) * s);
        // Top-right of the panel, 10 units in, 100x50.
        expectRect(rectOf(corner).canvasRect(), (w - 40 - 10 - 100) * s, (h - 20 - 10 - 50) * s, 100 * s,
                   50 * s);
        // Full width of the panel less 20, 30 units above its bottom.
        expectRect(rectOf(bar).canvasRect(), (40 + 10) * s, (20 + 30) * s, (w - 80 - 20) * s, 40 * s);
    }
}

TEST_F(UiFixture, ScaleAndRotationOfTheTransformApplyAroundThePivot) {
    SceneObject& box = element("Box", {100, 0}, {100, 40});
    box.transform().setLocalScale({2, 2, 1});
    ui.layout();
    // The pivot is at the centre, (740, 360). Twice 100x40 is 200x80, which reaches 100 to the
    // left and 40 down from there.
    expectRect(rectOf(box).canvasRect(), 640 + 100 - 100, 360 - 40, 200, 80);
    box.transform().setLocalScale(Vector3::one());
    box.transform().setLocalEulerAngles({0, 0, 90});
    ui.layout();
    // A quarter turn swaps the sides, so the bounds are 40 wide and 100 high around the same
    // centre.
    expectRect(rectOf(box).canvasRect(), 740 - 20, 360 - 50, 40, 100);
    // This point is 40 above the centre: inside the turned box, which reaches 50, but outside an
    // unturned one, which reaches 20. The next point is the reverse case.
    EXPECT_TRUE(rectOf(box).containsCanvasPoint({740, 400}));
    EXPECT_FALSE(rectOf(box).containsCanvasPoint({780, 360}));
}

TEST_F(UiFixture, SpawnedUnderAParentKeepsItsLocalLayout) {
    SceneObject& left = element("Left", {-300, 0}, {400, 400});
    SceneObject& right = element("Right", {300, 0}, {400, 400});
    SceneObject& badge = element("Badge", {10, -10}, {50, 50}, &left);
    // Pinned to the parent's top-left corner, so the copy's place depends on its new parent and
    // not on where the badge stood on screen.
    rectOf(badge).setAnchors({0, 1}, {0, 1});
    rectOf(badge).pivot = {0, 1};
    badge.getComponent<Image>()->setFillAmount(0.3f);
    // Serves as configured data to be copied; the button is not clicked in this test.
    BoundCall call;
    call.target = right;
    call.op = "SetActive";
    call.arg = false;
    badge.addComponent<Button>().onClick.bound.push_back(call);
    SceneObject& copy = world.spawn(badge, &right.transform());
    // Configured values come along: fill, bindings.
    EXPECT_FLOAT_EQ(copy.getComponent<Image>()->fillAmount(), 0.3f);
    ASSERT_EQ(copy.getComponent<Button>()->onClick.bound.size(), 1u);
    ui.layout();
    Rect a = rectOf(badge).canvasRect(), b = rectOf(copy).canvasRect();
    // The parents are equal in size and 600 apart in x, from -300 to 300, so the same local layout
    // puts the copy 600 further right at the same height.
    EXPECT_NEAR(b.x - a.x, 600, 1e-3f);
    EXPECT_NEAR(b.y, a.y, 1e-3f);
    EXPECT_NEAR(b.width, 50, 1e-3f);
}

TEST_F(UiFixture, WorldCanvasIsLaidOutInItsOwnPlaneAndTakesNoPointer) {
    SceneObject& bars = world.createObject("HealthBar");
    auto& c = bars.addComponent<Canvas>();
    c.renderMode = Canvas::RenderMode::WorldSpace;
    auto& rt = bars.addComponent<RectTransform>();
    rt.sizeDelta = {2, 0.25f};
    SceneObject& fill = world.createObject("Fill", &bars.transform());
    auto& frt = fill.addComponent<RectTransform>();
    frt.stretch();
    fill.addComponent<Image>();
    ui.layout();
    // The size is taken in the canvas's own units and centred on its origin, with no screen scale:
    // 2 wide runs from -1 to 1.
    expectRect(frt.canvasRect(), -1, -0.125f, 2, 0.25f);
    EXPECT_EQ(frt.canvas(), &c);
    // The point {0, 0} lies inside the rectangle by its numbers, yet a world canvas gives the
    // pointer no hit.
    EXPECT_EQ(ui.raycast({0, 0}), nullptr);
    bool found = false;
    for (auto& item : ui.drawList())
        found |= item.rect == &frt;
    EXPECT_TRUE(found); // drawn by the renderer in the world
}

TEST_F(UiFixture, DrawOrderFollowsSortingOrderThenHierarchy) {
    SceneObject& a = element("A", {}, {100, 100});
    SceneObject& b = element("B", {}, {100, 100});
    SceneObject& overlayObject = world.createObject("Overlay");
    auto& overlay = overlayObject.addComponent<Canvas>();
    SceneObject& top = element("Top", {}, {100, 100}, &overlayObject);
    ui.layout();
    // The three elements overlap at the centre of the screen, so the hit tells which one is on
    // top.
    EXPECT_EQ(ui.raycast({640, 360}), &top);
    overlay.sortingOrder = -1; // below the first canvas now
    ui.layout();
    EXPECT_EQ(ui.raycast({640, 360}), &b); // later sibling is on top
    // Being first among the siblings means being drawn first, so a now covers b.
    b.transform().setAsFirstSibling();
    ui.layout();
    EXPECT_EQ(ui.raycast({640, 360}), &a);
    ASSERT_EQ(ui.drawList().size(), 3u);
    // The list runs from back to front: the canvas with sorting order -1 comes first.
    EXPECT_EQ(&ui.drawList().front().rect->object(), &top);
}

TEST_F(UiFixture, GroupAlphaMultipliesAndColoursReachTheDrawList) {
    SceneObject& outer = element("Outer", {}, {400, 400});
    outer.addComponent<CanvasGroup>().alpha = 0.5f;
    SceneObject& inner = element("Inner", {}, {100, 100}, &outer);
    inner.addComponent<CanvasGroup>().alpha = 0.5f;
    inner.getComponent<Image>()->color = Color(1, 0, 0, 0.8f);
    SceneObject& free = element("Free", {}, {50, 50}, &inner);
    auto& g = free.addComponent<CanvasGroup>();
    g.ignoreParentGroups = true;
    g.alpha = 0.9f;
    ui.layout();
    // The image's own alpha times both groups: 0.8 * 0.5 * 0.5 = 0.2.
    EXPECT_NEAR(inner.getComponent<Image>()->drawColor().a, 0.8f * 0.25f, 1e-6f);
    // ignoreParentGroups cuts off both groups above, leaving the group's own 0.9.
    EXPECT_NEAR(free.getComponent<Image>()->drawColor().a, 0.9f, 1e-6f);
}

TEST_F(UiFixture, UiTweensMoveFadeAndFill) {
    SceneObject& body = element("Body", {0, -400}, {200, 200});
    tweenAnchoredPosition(rectOf(body), {0, 0}, 0.5f).setEase(Ease::OutBack);
    Image& img = *body.getComponent<Image>();
    tweenAlpha(img, 0, 1).setEase(Ease::Linear);
    img.type = Image::Type::Filled;
    tweenFillAmount(img, 0.0f, 0.5f).setEase(Ease::Linear);
    auto& group = body.addComponent<CanvasGroup>();
    tweenAlpha(group, 0.5f, 0.5f).setEase(Ease::Linear);
    world.runFor(0.25f);
    EXPECT_GT(rectOf(body).anchoredPosition.y, -400.0f);
    // Half of the 0.5 s fill tween has passed, so the fill went from 1 to 0.5.
    EXPECT_NEAR(img.fillAmount(), 0.5f, 1e-5f);
    world.runFor(0.25f);
    EXPECT_NEAR(rectOf(body).anchoredPosition.y, 0.0f, 1e-4f); // the layout of the same frame sees it
    EXPECT_NEAR(rectOf(body).canvasCenter().y, 360.0f, 1e-3f);
    EXPECT_NEAR(img.color.a, 0.5f, 1e-5f);
    // The image's alpha is half way to 0 and the group has reached 0.5, so 0.5 * 0.5 is drawn.
    EXPECT_NEAR(img.drawColor().a, 0.25f, 1e-5f);
    // Half of the image's 1 s alpha tween is still to run at this point.
    world.destroy(img);
    world.runFor(1.0f); // the alpha tween ends with its image, without touching it
}

TEST(TextLayout, WrapsAtSpacesAndBreaksLongWords) {
    auto font = Font::fallback(); // half an em per character: 5 units at size 10
    std::vector<TextLine> lines;
    // Eight characters fit into 40 units. "one two" takes 35, and the next word would go past the
    // limit, so the line breaks at the space. That space belongs to neither line, which is why the
    // second begins at 8.
    layoutText(*font, "one two three", 10, 40, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].begin, 0u);
    EXPECT_EQ(lines[0].length, 7u); // "one two"
    EXPECT_FLOAT_EQ(lines[0].width, 35);
    EXPECT_EQ(lines[1].begin, 8u); // "three"
    EXPECT_FLOAT_EQ(lines[1].width, 25);

    layoutText(*font, "abcdefghij", 10, 20, lines); // four characters per line
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].length, 2u);

    // A width of 0 turns wrapping off, so the line breaks in the text decide alone. The empty line
    // between them is kept.
    layoutText(*font, "a\n\nb  ", 10, 0, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].length, 0u);
    EXPECT_EQ(lines[2].length, 1u); // trailing spaces are not part of the line
    EXPECT_FLOAT_EQ(lines[2].width, 5);

    // Bad UTF-8 never reads past the text; each bad byte is one character.
    std::string bad = "\xe2\x82"; // truncated sequence
    layoutText(*font, bad, 10, 0, lines);
    ASSERT_EQ(lines.size(), 1u);
    // Two bad bytes count as two characters of 5 units each.
    EXPECT_FLOAT_EQ(lines[0].width, 10);
}

TEST(TextLayout, SystemFontGivesRealMetrics) {
    std::string file = FontLibrary::findSystemFont();
    // The metrics depend on the machine, so the test is skipped where no font is found.
    if (file.empty()) GTEST_SKIP() << "no system font installed";
    auto font = FontLibrary::defaultFont();
    ASSERT_FALSE(font->isFallback());
    // Tells a real font from the fallback, which gives both letters the same width.
    EXPECT_GT(font->advance('W', 20), font->advance('i', 20));
    EXPECT_GT(font->lineHeight(20), 20.0f);
    EXPECT_EQ(FontLibrary::get("no/such/font").get(), font.get()); // unknown fonts fall back
}

TEST_F(UiFixture, TextMeasuresInItsRectangle) {
    SceneObject& label = element("Label", {}, {60, 100}, nullptr, false);
    Text& text = label.addComponent<Text>();
    text.font.path = "";
    text.fontSize = 20;
    text.setText("lorem ipsum dolor sit amet");
    ui.layout();
    EXPECT_GT(text.lines().size(), 1u);
    for (auto& l : text.lines())
        EXPECT_LE(l.width, 60.0f + 1e-3f);
    // The preferred width is that of the unwrapped text, so it may exceed the rectangle.
    EXPECT_GT(text.preferredWidth(), 60.0f);
    text.wrap = false;
    // No layout runs after the flag changes: lines() has to notice the new setting by itself.
    EXPECT_EQ(text.lines().size(), 1u);
}
