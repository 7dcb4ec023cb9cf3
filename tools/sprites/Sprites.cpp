// The recipes: interface pieces (white, tinted by the scenes), icons, backgrounds and house ads.
#include "Sprites.h"

#include <cmath>

namespace sprites {

namespace {

constexpr float kPi = 3.14159265f;

// Interface pieces are white with a soft vertical shade, so one sprite serves every colour.
void shadedRoundRect(Canvas& c, float radius, float border) {
    // Sizes come from the canvas, so the button and the panel share this code; the outline sits
    // one pixel in from the canvas edge.
    float w = float(c.width()), h = float(c.height());
    P centre{w / 2, h / 2};
    Sdf outer = roundRect(centre, {w / 2 - 1, h / 2 - 1}, radius);
    // White at the top falls to 0.84 at the bottom.
    c.fill(outer, [h](P p) { return gray(1.0f - 0.16f * (p.y / h)); });
    if (border > 0) c.fill(ring(outer, border / 2), gray(0.62f, 0.9f));
    // A thin highlight under the top edge.
    Sdf inner =
        roundRect(centre, {w / 2 - border - 3, h / 2 - border - 3}, std::max(radius - border - 3, 2.f));
    // Cutting away the same shape moved 3 pixels down leaves a sliver along the top, at most 3
    // pixels thick. Both shapes need equal sizes and radii, or the sliver would show on other
    // sides as well.
    c.fill(subtract(inner, roundRect({centre.x, centre.y + 3}, {w / 2 - border - 3, h / 2 - border - 3},
                                     std::max(radius - border - 3, 2.f))),
           gray(1, 0.55f));
}

// The inset of thickness + 4 leaves room for the glow. At thickness 7 the line's middle is 11
// pixels in and its outer side 7.5, so the 7 pixel glow fades out half a pixel before the canvas
// ends.
void frame(Canvas& c, float thickness, Rgba colour, bool glow) {
    float w = float(c.width()), h = float(c.height());
    Sdf box = roundRect({w / 2, h / 2}, {w / 2 - thickness - 4, h / 2 - thickness - 4}, 22);
    // Painted before the line, since a shadow also covers the shape itself and would otherwise
    // tint the line.
    if (glow) c.shadow(ring(box, thickness / 2), Rgba{colour.r, colour.g, colour.b, 0.45f}, 7);
    c.fill(ring(box, thickness / 2), colour);
}

// Icons: white shapes in a 128 square.
const Rgba kWhite = gray(1);

// The stems end inside the slanted beam and start within the heads, so the union reads as one
// piece without seams.
Sdf noteShape() {
    Sdf head1 = circle({42, 92}, 14), head2 = circle({92, 82}, 14);
    Sdf stem1 = segment({54, 92}, {54, 30}, 5), stem2 = segment({104, 82}, {104, 20}, 5);
    Sdf beam = polygon({{50, 26}, {108, 14}, {108, 30}, {50, 42}});
    return unite(unite(unite(head1, head2), unite(stem1, stem2)), beam);
}

// The mouth of the cone is the edge at x 70; the waves and the cross of the sound icons are placed
// to the right of it.
Sdf speakerShape() {
    return polygon({{16, 48}, {40, 48}, {70, 20}, {70, 108}, {40, 80}, {16, 80}});
}

// Shares its end points with the wider cut in icons/music_off; move both together.
Sdf slash() {
    return segment({18, 18}, {110, 110}, 7);
}

// Fills from a wavy ridge down to the canvas bottom. The sine weights add up to 1, so the ridge
// stays within amp of base: base 190 and amp 26 keep it between 164 and 216. Each call covers what
// was painted before it, so far ridges must come first.
void mountains(Canvas& c, float base, float amp, float freq, float phase, Rgba colour) {
    float w = float(c.width()), h = float(c.height());
    // The two bottom corners, first and last in the list, close the ridge into a polygon.
    std::vector<P> ridge{{0, h}};
    for (int i = 0; i <= 48; ++i) {
        float x = w * float(i) / 48.f;
        // Subtracted because y grows downward: a positive wave makes a peak.
        float y = base -
                  amp * (0.6f * std::sin(x * freq + phase) + 0.4f * std::sin(x * freq * 2.3f + phase * 1.7f));
        ridge.push_back({x, y});
    }
    ridge.push_back({w, h});
    c.fill(polygon(ridge), colour);
}

// Paints the whole canvas, so it has to come before anything else in a picture. The colour runs
// from top to horizon over horizonY pixels and stays at horizon below; horizonY must not be zero.
// The rectangle reaches 2 pixels past the canvas to give the edge pixels full coverage.
void sky(Canvas& c, Rgba top, Rgba horizon, float horizonY) {
    float w = float(c.width()), h = float(c.height());
    c.fill(roundRect({w / 2, h / 2}, {w / 2 + 2, h / 2 + 2}, 0),
           [=](P p) { return mix(top, horizon, std::clamp(p.y / horizonY, 0.f, 1.f)); });
}

// Only collects names, sizes and paint functions; no pixel is painted here. Most of the functions
// use fixed coordinates for the size beside them, so changing a size means reworking its shapes.
std::vector<Recipe> make() {
    std::vector<Recipe> r;
    // --- interface pieces
    r.push_back({"ui/button", 256, 96, [](Canvas& c) { shadedRoundRect(c, 30, 3); }});
    // A border of 0 skips the outline and leaves the shade and the highlight.
    r.push_back({"ui/panel", 512, 256, [](Canvas& c) { shadedRoundRect(c, 40, 0); }});
    // A radius equal to the half height, 19, makes the ends half circles.
    r.push_back({"ui/pill", 256, 40, [](Canvas& c) {
                     c.fill(roundRect({128, 20}, {127, 19}, 19), gray(1));
                 }});
    r.push_back({"ui/circle", 128, 128, [](Canvas& c) {
                     c.fill(circle({64, 64}, 62), [](P p) { return gray(1.0f - 0.18f * (p.y / 128)); });
                     // The ring covers radii 58 to 62, so its outer side meets the edge of the
                     // disc.
                     c.fill(ring(circle({64, 64}, 60), 2), gray(0.62f, 0.9f));
                 }});
    r.push_back({"ui/frame", 256, 160, [](Canvas& c) { frame(c, 3, gray(1, 0.45f), false); }});
    r.push_back({"ui/frame_selected", 256, 160, [](Canvas& c) { frame(c, 7, hex(0xFFC23A), true); }});
    r.push_back(
        {"ui/shade", 64, 256, [](Canvas& c) {
             // Dark at the bottom, clear at the top: behind labels over pictures.
             c.fill(roundRect({32, 128}, {34, 130}, 0), [](P p) { return gray(0, 0.85f * (p.y / 256)); });
         }});

    r.push_back({"ui/damage_vignette", 256, 256, [](Canvas& c) {
                     // Clear in the middle, where the player aims, thick at the edges: a hit reads
                     // without hiding the fight.
                     c.fill(roundRect({128, 128}, {130, 130}, 0), [](P p) {
                         float x = (p.x - 128) / 128, y = (p.y - 128) / 128;
                         // Clear up to radius 0.5 and full from 1.3. The middle of a side, at
                         // radius 1, gives t 0.625 and an alpha of about 0.68; the corners, at
                         // about 1.41, are clamped to full.
                         float t = std::clamp((std::sqrt(x * x + y * y) - 0.5f) / 0.8f, 0.f, 1.f);
                         return gray(1, t * t * (3 - 2 * t));
                     });
                 }});

    r.push_back({"ui/hit_marker", 64, 64, [](Canvas& c) {
                     // Four short strokes around the aim, the middle left open so the target stays
                     // in view; a dark rim keeps them readable against a bright sky.
                     Sdf marks =
                         unite(unite(segment({8, 8}, {24, 24}, 3.5f), segment({56, 8}, {40, 24}, 3.5f)),
                               unite(segment({8, 56}, {24, 40}, 3.5f), segment({56, 56}, {40, 40}, 3.5f)));
                     // The rim is a band 1.5 pixels to either side of the outline. The white
                     // painted next hides its inner half, so swapping the two fills would darken
                     // the strokes.
                     c.fill(ring(marks, 1.5f), gray(0, 0.6f));
                     c.fill(marks, kWhite);
                 }});

    // --- icons
    r.push_back({"icons/music_on", 128, 128, [](Canvas& c) { c.fill(noteShape(), kWhite); }});
    r.push_back({"icons/music_off", 128, 128, [](Canvas& c) {
                     // The cut has half width 13 and the slash 7, which leaves a clear gap of 6
                     // pixels on both sides of the slash.
                     c.fill(subtract(noteShape(), segment({18, 18}, {110, 110}, 13)), gray(1, 0.55f));
                     c.fill(slash(), kWhite);
                 }});
    r.push_back({"icons/sound_on", 128, 128, [](Canvas& c) {
                     c.fill(speakerShape(), kWhite);
                     for (float rad : {22.f, 40.f}) {
                         Sdf arc = ring(circle({70, 64}, rad), 4.5f);
                         // Removes everything left of x 78, so the circles around the speaker's
                         // mouth become arcs opening to the right.
                         c.fill(subtract(arc, polygon({{0, 0}, {78, 0}, {78, 128}, {0, 128}})), kWhite);
                     }
                 }});
    r.push_back({"icons/sound_off", 128, 128, [](Canvas& c) {
                     c.fill(speakerShape(), kWhite);
                     c.fill(segment({84, 46}, {112, 82}, 5), kWhite);
                     c.fill(segment({112, 46}, {84, 82}, 5), kWhite);
                 }});
    r.push_back({"icons/lock", 128, 128, [](Canvas& c) {
                     // The shackle is a rounded outline cut off below y 56. The body painted next
                     // starts at y 54, so the two overlap and no gap shows.
                     c.fill(subtract(ring(roundRect({64, 46}, {26, 30}, 24), 7),
                                     polygon({{0, 56}, {128, 56}, {128, 128}, {0, 128}})),
                            kWhite);
                     c.fill(roundRect({64, 84}, {38, 30}, 8), kWhite);
                     // The keyhole is dark paint on the body, not a hole through it.
                     c.fill(unite(circle({64, 78}, 8), segment({64, 80}, {64, 96}, 4)), gray(0.25f));
                 }});
    r.push_back({"icons/back", 128, 128, [](Canvas& c) {
                     c.fill(unite(segment({30, 64}, {98, 64}, 8),
                                  unite(segment({30, 64}, {60, 34}, 8), segment({30, 64}, {60, 94}, 8))),
                            kWhite);
                 }});
    r.push_back({"icons/prev", 128, 128, [](Canvas& c) {
                     c.fill(unite(segment({44, 64}, {80, 24}, 11), segment({44, 64}, {80, 104}, 11)), kWhite);
                 }});
    // The mirror image of icons/prev about x 64: 44 becomes 84 and 80 becomes 48.
    r.push_back({"icons/next", 128, 128, [](Canvas& c) {
                     c.fill(unite(segment({84, 64}, {48, 24}, 11), segment({84, 64}, {48, 104}, 11)), kWhite);
                 }});
    r.push_back({"icons/close", 128, 128, [](Canvas& c) {
                     c.fill(unite(segment({32, 32}, {96, 96}, 9), segment({96, 32}, {32, 96}, 9)), kWhite);
                 }});
    // Carries its own greens instead of the white used by the other icons.
    r.push_back({"icons/cash", 128, 128, [](Canvas& c) {
                     Sdf note = roundRect({64, 64}, {56, 34}, 8);
                     c.fill(note, hex(0x6BD46B));
                     c.fill(ring(roundRect({64, 64}, {46, 24}, 5), 2.5f), hex(0x2E7D32));
                     c.fill(circle({64, 64}, 15), hex(0x2E7D32));
                     c.fill(segment({64, 54}, {64, 74}, 3), hex(0xB8F0B8));
                 }});
    r.push_back({"icons/star", 128, 128, [](Canvas& c) {
                     std::vector<P> v;
                     for (int i = 0; i < 10; ++i) {
                         // Ten points, 36 degrees apart, alternate between radius 58 and 24.
                         // Starting at -90 degrees puts the first tip straight up, at (64, 10).
                         // The centre is at y 68 because the lower tips reach only to about 115,
                         // which keeps the star near the middle.
                         float a = -kPi / 2 + float(i) * kPi / 5;
                         float rad = i % 2 ? 24.f : 58.f;
                         v.push_back({64 + rad * std::cos(a), 68 + rad * std::sin(a)});
                     }
                     c.fill(polygon(v), kWhite);
                 }});
    r.push_back({"icons/play", 128, 128, [](Canvas& c) {
                     c.fill(polygon({{40, 24}, {108, 64}, {40, 104}}), kWhite);
                 }});
    r.push_back({"icons/video", 128, 128, [](Canvas& c) {
                     // The play triangle is a real hole, so whatever lies behind the icon shows
                     // through.
                     c.fill(
                         subtract(roundRect({64, 64}, {56, 40}, 12), polygon({{50, 42}, {86, 64}, {50, 86}})),
                         kWhite);
                 }});
    r.push_back(
        {"icons/shield", 128, 128, [](Canvas& c) {
             Sdf s = polygon({{64, 10}, {110, 26}, {106, 70}, {64, 118}, {22, 70}, {18, 26}});
             c.fill(s, kWhite);
             // Both strokes of the tick meet at (58, 80), where their round ends form the joint.
             c.fill(unite(segment({44, 64}, {58, 80}, 6), segment({58, 80}, {86, 46}, 6)), gray(0.2f));
         }});
    r.push_back(
        {"icons/power", 128, 128, [](Canvas& c) {
             // The wedge opens the ring at the top for the bar. At y 32, the middle of the ring's
             // line, it is about 9.3 pixels wide on each side against the bar's 7, which leaves a
             // little over 2 pixels clear.
             c.fill(subtract(ring(circle({64, 70}, 38), 7), polygon({{44, 0}, {84, 0}, {64, 60}})), kWhite);
             c.fill(segment({64, 18}, {64, 62}, 7), kWhite);
         }});
    r.push_back(
        {"icons/games", 128, 128, [](Canvas& c) {
             Sdf pad =
                 unite(roundRect({64, 68}, {54, 30}, 26), unite(circle({26, 86}, 20), circle({102, 86}, 20)));
             // The pad has to be filled first, as the cross and the buttons are dark paint on top
             // of it.
             c.fill(pad, kWhite);
             c.fill(unite(segment({30, 66}, {50, 66}, 4), segment({40, 56}, {40, 76}, 4)), gray(0.2f));
             c.fill(unite(circle({88, 60}, 6), circle({100, 74}, 6)), gray(0.2f));
         }});
    r.push_back({"icons/rifle", 128, 128, [](Canvas& c) {
                     // One outline followed around the gun, muzzle to the right. The points must
                     // stay in order along the edge; a swapped pair would make edges cross and
                     // turn parts inside out.
                     Sdf gun = polygon({{6, 56},
                                        {84, 56},
                                        {92, 50},
                                        {122, 50},
                                        {122, 58},
                                        {96, 60},
                                        {96, 66},
                                        {72, 66},
                                        {64, 92},
                                        {52, 92},
                                        {56, 66},
                                        {36, 66},
                                        {22, 86},
                                        {8, 82},
                                        {16, 64},
                                        {6, 64}});
                     c.fill(gun, kWhite);
                 }});

    // --- backgrounds
    r.push_back({"bg/menu", 480, 270, [](Canvas& c) {
                     sky(c, hex(0x0D1B2A), hex(0xE0793A), 190);
                     c.fill(circle({340, 176}, 34), hex(0xFFD27A, 0.9f));
                     // The glow also tints the disc, then fades over 40 pixels around it. The
                     // ridges come later, so they hide the sun's lower part.
                     c.shadow(circle({340, 176}, 34), hex(0xFFB060, 0.35f), 40);
                     mountains(c, 190, 26, 0.021f, 0.4f, hex(0x3B2F45));
                     mountains(c, 214, 20, 0.034f, 2.1f, hex(0x241E2E));
                     mountains(c, 240, 12, 0.05f, 4.0f, hex(0x131019));
                     // A vignette towards the edges.
                     c.fill(roundRect({240, 135}, {242, 137}, 0), [](P p) {
                         // Offsets run from -1 to 1. The middle of a side gets 0.55 - 0.1 = 0.45
                         // and a corner is held at 0.6, while the centre comes out below zero and
                         // is clamped to clear.
                         float dx = (p.x - 240) / 240, dy = (p.y - 135) / 135;
                         return gray(0, std::clamp(0.55f * (dx * dx + dy * dy) - 0.1f, 0.f, 0.6f));
                     });
                 }});
    r.push_back({"bg/mission_n1", 320, 180, [](Canvas& c) {
                     sky(c, hex(0x5B8FC9), hex(0xF2C58A), 120);
                     c.fill(circle({250, 58}, 18), hex(0xFFF1C1));
                     mountains(c, 128, 10, 0.03f, 1.0f, hex(0xC98A4B));
                     // A walled compound with a watchtower.
                     c.fill(polygon({{40, 132}, {170, 132}, {170, 104}, {40, 104}}), hex(0x8C5A33));
                     c.fill(polygon({{70, 104}, {70, 70}, {92, 70}, {92, 104}}), hex(0x7A4C2A));
                     // The roof overlaps the tower's top by 2 pixels and overhangs it by 6 on each
                     // side.
                     c.fill(polygon({{64, 72}, {81, 58}, {98, 72}}), hex(0x5E3920));
                     mountains(c, 150, 8, 0.045f, 3.0f, hex(0xE0A861));
                     mountains(c, 170, 5, 0.06f, 5.0f, hex(0xB97A3E));
                 }});
    r.push_back({"bg/mission_n2", 320, 180, [](Canvas& c) {
                     sky(c, hex(0x22344D), hex(0x9FB8CF), 110);
                     mountains(c, 100, 34, 0.025f, 0.3f, hex(0x51667E));
                     // Snow caps: the same ridge, lighter, clipped to its top.
                     mountains(c, 118, 22, 0.04f, 2.0f, hex(0x3A4B60));
                     // A bridge over the pass.
                     c.fill(polygon({{0, 126}, {320, 126}, {320, 134}, {0, 134}}), hex(0x2B2B2B));
                     // Six piers, at x 20 to 270. Their round tops reach up to y 130, hidden in
                     // the deck of the same colour.
                     for (float x = 20; x < 320; x += 50)
                         c.fill(segment({x, 134}, {x, 180}, 4), hex(0x2B2B2B));
                     // Comes after the piers so that it buries their feet.
                     mountains(c, 166, 6, 0.05f, 4.0f, hex(0xDDE6EE));
                 }});

    // --- house ads for other games of ours
    r.push_back(
        {"ads/house_ad_1", 512, 192, [](Canvas& c) {
             sky(c, hex(0x1A0B3A), hex(0xFF5E8A), 192);
             for (int i = 0; i < 9; ++i) {
                 float x = 256 + float(i - 4) * 70;
                 // Nine lines fan out from (256, 110), 140 pixels apart at the bottom. The outer
                 // ones end beyond the canvas, at x -304 and 816, and are simply cut off there.
                 c.fill(segment({256, 110}, {x * 2 - 256, 192}, 1.5f), hex(0xFFD0F0, 0.5f));
             }
             // Half clear, so the lines still show through the ground.
             c.fill(polygon({{0, 192}, {0, 150}, {512, 150}, {512, 192}}), hex(0x2A0F4A, 0.6f));
             // A low racing car.
             c.fill(polygon({{170, 150}, {200, 118}, {300, 112}, {342, 130}, {350, 150}}), hex(0x18E0FF));
             c.fill(polygon({{214, 120}, {290, 116}, {312, 130}, {222, 132}}), hex(0x0A2440));
             // Painted after the body, so the wheels overlap its lower edge at y 150.
             c.fill(unite(circle({214, 152}, 16), circle({310, 152}, 16)), hex(0x101010));
         }});
    r.push_back({"ads/house_ad_2", 512, 192, [](Canvas& c) {
                     sky(c, hex(0x0E3B2E), hex(0x9EE493), 192);
                     mountains(c, 170, 10, 0.03f, 1.0f, hex(0x2F6B3A));
                     // A tower with a flag.
                     c.fill(polygon({{220, 170}, {232, 60}, {280, 60}, {292, 170}}), hex(0x9AA3A8));
                     // Four battlements, 10 pixels wide with gaps of 6. They reach down to y 64,
                     // past the tower's top at 60, so they join it.
                     for (float x = 226; x < 290; x += 16)
                         c.fill(roundRect({x + 4, 56}, {5, 8}, 1), hex(0x9AA3A8));
                     c.fill(roundRect({256, 140}, {12, 30}, 10), hex(0x3D2A1A));
                     c.fill(segment({256, 48}, {256, 14}, 2), hex(0x3D2A1A));
                     // The flag starts at x 258, the right side of the pole.
                     c.fill(polygon({{258, 14}, {292, 22}, {258, 30}}), hex(0xFF4D4D));
                 }});
    addTouchSprites(r);
    // Adds the effects sheet to this same list as one more recipe.
    addEffectSprites(r);
    return r;
}

} // namespace

// The list is built on the first call and kept until the program ends, so the reference and the
// recipes in it stay valid for callers.
const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> list = make();
    return list;
}

} // namespace sprites
