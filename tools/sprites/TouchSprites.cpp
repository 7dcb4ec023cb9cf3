// The on-screen controls: white button faces and stick pieces (the view tints them per state and
// per control) and the action icons, each over a dark soft edge so it reads over a bright sky.
#include <cmath>

#include "Sprites.h"

namespace sprites {

namespace {

// Used for the quarter turns that place the direction marks on the stick base.
constexpr float kPi = 3.14159265f;

// A face that is clearer at the rim than in the middle, so a tinted disc looks like frosted glass.
Rgba faceShade(P p, P centre, float radius) {
    // The squared falloff keeps the middle even and puts most of the change near the rim: alpha is
    // 0.9 at the centre, about 0.84 halfway out and 0.65 at `radius`. The clamp holds it there for
    // points further out.
    float t = std::clamp(len(p - centre) / radius, 0.f, 1.f);
    return gray(1, 0.9f - 0.25f * t * t);
}

void icon(Canvas& c, const Sdf& shape) {
    // The shadow has to go down first; drawn after the fill, its dark edge would lie over the
    // white shape.
    c.shadow(shape, gray(0, 0.55f), 7);
    c.fill(shape, gray(1));
}

Sdf chevron(P tip, float halfSpan, float depth, float halfWidth) {
    // Y grows downwards, so a positive `depth` puts the arm ends below the tip and the chevron
    // points up; a negative one makes it point down. A tip at y 26 with depth 28 has its arms
    // ending at y 54.
    return unite(segment({tip.x - halfSpan, tip.y + depth}, tip, halfWidth),
                 segment(tip, {tip.x + halfSpan, tip.y + depth}, halfWidth));
}

Sdf arrowHead(P tip, P back, float halfWidth) {
    P d = tip - back;
    // The floor keeps the division below finite when tip and back coincide; the head then
    // collapses to a point.
    float l = std::max(len(d), 1e-3f);
    // This is `d` turned a quarter turn and scaled to `halfWidth`. From back (100, 54) to tip
    // (122, 54) with 13, `n` is (0, 13) and the base corners are (100, 67) and (100, 41).
    P n{-d.y / l * halfWidth, d.x / l * halfWidth};
    return polygon({tip, back + n, back - n});
}

// A rifle facing right, about 112 wide, its receiver at `at`.
Sdf rifle(P at) {
    auto o = [at](float x, float y) { return P{at.x + x, at.y + y}; };
    Sdf stock = polygon({o(-56, -4), o(-30, -8), o(-30, 8), o(-52, 14)});
    Sdf body = roundRect(o(-6, 0), {24, 8}, 3);
    Sdf barrel = segment(o(18, -2), o(56, -2), 3);
    Sdf magazine = polygon({o(-2, 6), o(10, 6), o(6, 28), o(-4, 26)});
    Sdf grip = polygon({o(-22, 6), o(-12, 6), o(-16, 22), o(-26, 20)});
    Sdf sight = roundRect(o(-4, -10), {9, 3}, 1);
    // The parts overlap a little so they join into one silhouette: the sight reaches down to y -7
    // while the body starts at -8.
    return unite(unite(unite(stock, body), unite(barrel, magazine)), unite(grip, sight));
}

// A figure leaning towards `side` (-1 left, 1 right), with an arrow that way.
Sdf leaning(float side) {
    // Mirrors about the middle of a 128 wide canvas: side -1 turns v into 128 - v, so the arrow's
    // tip moves from 122 to 6. An x that skips this would stay put when the figure flips.
    auto x = [side](float v) { return 64 + side * (v - 64); };
    Sdf body = unite(segment({x(44), 114}, {x(58), 62}, 8), circle({x(64), 38}, 13));
    Sdf arm = segment({x(54), 76}, {x(36), 96}, 5);
    Sdf arrow = unite(segment({x(84), 54}, {x(104), 54}, 5), arrowHead({x(122), 54}, {x(100), 54}, 13));
    return unite(unite(body, arm), arrow);
}

} // namespace

// Appends recipes without drawing; each lambda runs later on a canvas of its recipe's size. Shapes
// use absolute pixel positions, so a changed width or height needs new coordinates too.
void addTouchSprites(std::vector<Recipe>& r) {
    // --- faces and stick pieces, 256 square so the largest button stays sharp on a wide phone
    r.push_back({"touch/disc", 256, 256, [](Canvas& c) {
                     c.fill(circle({128, 128}, 124), [](P p) { return faceShade(p, {128, 128}, 124); });
                 }});
    r.push_back({"touch/ring", 256, 256, [](Canvas& c) {
                     c.fill(ring(circle({128, 128}, 120), 4.5f), gray(1));
                 }});
    r.push_back(
        {"touch/rounded", 256, 256, [](Canvas& c) {
             // The shading radius is larger than the half size because the corners lie further
             // out, about 154 from the centre. With 170 the shade still varies there instead of
             // reaching its clamp.
             c.fill(roundRect({128, 128}, {124, 124}, 52), [](P p) { return faceShade(p, {128, 128}, 170); });
         }});
    r.push_back({"touch/rounded_ring", 256, 256, [](Canvas& c) {
                     // Both sizes are 4 less than the face's, so the corner arcs share their
                     // centres (124 - 52 and 120 - 48 are both 72) and the outline runs parallel
                     // to the face's edge.
                     c.fill(ring(roundRect({128, 128}, {120, 120}, 48), 4.5f), gray(1));
                 }});
    r.push_back({"touch/stick_base", 256, 256, [](Canvas& c) {
                     c.fill(circle({128, 128}, 122), gray(1, 0.22f));
                     c.fill(ring(circle({128, 128}, 120), 3.5f), gray(1));
                     // Direction marks inside the rim.
                     for (int i = 0; i < 4; ++i) {
                         float a = float(i) * kPi / 2;
                         // With y down, the four steps point right, down, left and up; `side` is
                         // perpendicular to `dir` and spreads the base of the mark.
                         P dir{std::cos(a), std::sin(a)}, side{-dir.y, dir.x};
                         // For i = 0 the tip is (232, 128) and the base corners are (216, 140) and
                         // (216, 116), inside the rim at radius 120.
                         P tip = P{128, 128} + dir * 104;
                         P back = P{128, 128} + dir * 88;
                         c.fill(polygon({tip, back + side * 12, back - side * 12}), gray(1, 0.8f));
                     }
                 }});
    r.push_back({"touch/stick_knob", 256, 256, [](Canvas& c) {
                     c.shadow(circle({128, 128}, 110), gray(0, 0.35f), 14);
                     c.fill(circle({128, 128}, 110), [](P p) { return faceShade(p, {128, 128}, 110); });
                     c.fill(ring(circle({128, 128}, 106), 4), gray(1));
                 }});

    // --- action icons, 128 square
    r.push_back({"touch/fire", 128, 128, [](Canvas& c) {
                     // A cartridge standing up: pointed bullet, case, rim.
                     std::vector<P> tip;
                     for (int i = 0; i <= 12; ++i) {
                         float t = float(i) / 12;
                         // A parabola from (46, 58) through its peak at (64, 14) to (82, 58). A
                         // quarter of the way along, x is 55 and y is 25.
                         tip.push_back({46 + 36 * t, 58 - 44 * (1 - (2 * t - 1) * (2 * t - 1))});
                     }
                     tip.push_back({82, 60});
                     tip.push_back({46, 60});
                     Sdf bullet = unite(polygon(tip), roundRect({64, 86}, {18, 22}, 2));
                     Sdf rim = roundRect({64, 112}, {22, 5}, 2);
                     // The bar covers y 62 to 66 and is wider than the case, so it trims the
                     // case's top and leaves a clear gap below the bullet, which ends at y 60.
                     icon(c, unite(subtract(bullet, roundRect({64, 64}, {20, 2}, 0)), rim));
                 }});
    r.push_back({"touch/sight", 128, 128, [](Canvas& c) {
                     Sdf reticle = ring(circle({64, 64}, 40), 5);
                     // The hairs start 16 from the centre, clear of the dot of radius 6, and cross
                     // the circle to 58, which leaves room for their half width inside the 128
                     // canvas.
                     for (P d : {P{0, 1}, P{0, -1}, P{1, 0}, P{-1, 0}})
                         reticle = unite(reticle, segment(P{64, 64} + d * 16, P{64, 64} + d * 58, 4.5f));
                     icon(c, unite(reticle, circle({64, 64}, 6)));
                 }});
    r.push_back(
        {"touch/reload", 128, 128, [](Canvas& c) {
             // Three quarters of a turn, clockwise, ending in an arrow head at the top.
             Sdf arc = subtract(ring(circle({64, 68}, 38), 7), polygon({{64, 68}, {64, 0}, {0, 0}, {0, 40}}));
             icon(c, unite(arc, arrowHead({84, 30}, {56, 30}, 18)));
         }});
    r.push_back({"touch/jump", 128, 128, [](Canvas& c) {
                     icon(c, unite(chevron({64, 26}, 34, 28, 8), chevron({64, 62}, 34, 28, 8)));
                 }});
    r.push_back({"touch/crouch", 128, 128, [](Canvas& c) {
                     // The negative depth flips the chevrons used for the jump icon so that they
                     // point down at the bar.
                     Sdf down = unite(chevron({64, 56}, 34, -28, 8), chevron({64, 84}, 34, -28, 8));
                     icon(c, unite(down, roundRect({64, 108}, {42, 5}, 4)));
                 }});
    r.push_back({"touch/weapon", 128, 128, [](Canvas& c) {
                     Sdf gun = rifle({64, 40});
                     // The lower arrow is the upper one mirrored about x 64 and moved down 20, so
                     // the pair reads as an exchange.
                     Sdf swap =
                         unite(unite(segment({34, 90}, {86, 90}, 4), arrowHead({100, 90}, {84, 90}, 10)),
                               unite(segment({42, 110}, {94, 110}, 4), arrowHead({28, 110}, {44, 110}, 10)));
                     icon(c, unite(gun, swap));
                 }});
    r.push_back(
        {"touch/grenade", 128, 128, [](Canvas& c) {
             Sdf body = roundRect({60, 82}, {30, 36}, 28);
             Sdf grooves = unite(segment({30, 82}, {90, 82}, 2.5f), segment({60, 46}, {60, 118}, 2.5f));
             Sdf top = unite(roundRect({60, 44}, {14, 8}, 3), segment({66, 40}, {98, 58}, 6));
             Sdf pin = ring(circle({90, 28}, 11), 4);
             // The grooves are cut from the body before the top is joined on; cutting the finished
             // shape would also notch the cap where the upright groove starts at y 46.
             icon(c, unite(unite(subtract(body, grooves), top), pin));
         }});
    r.push_back({"touch/pickup", 128, 128, [](Canvas& c) {
                     // An open hand.
                     Sdf palm = roundRect({64, 86}, {28, 26}, 14);
                     // The fingers start at y 68 or 72, below the palm's upper edge at 60, so the
                     // union leaves no gap at their roots.
                     Sdf fingers =
                         unite(unite(segment({44, 72}, {44, 34}, 7), segment({58, 68}, {58, 22}, 7)),
                               unite(segment({72, 68}, {72, 24}, 7), segment({86, 72}, {86, 38}, 7)));
                     Sdf thumb = segment({40, 94}, {20, 66}, 8);
                     icon(c, unite(unite(palm, fingers), thumb));
                 }});
    r.push_back(
        {"touch/grab", 128, 128, [](Canvas& c) {
             // A crate, lifted.
             Sdf crate = roundRect({64, 84}, {36, 32}, 4);
             Sdf slats = unite(ring(roundRect({64, 84}, {26, 22}, 2), 2.5f), segment({40, 64}, {88, 104}, 3));
             Sdf lift = unite(segment({64, 40}, {64, 18}, 5), arrowHead({64, 6}, {64, 24}, 13));
             icon(c, unite(subtract(crate, slats), lift));
         }});
    r.push_back({"touch/drop", 128, 128, [](Canvas& c) {
                     // The shaft runs to y 68 and the head begins at 62; the overlap hides the
                     // joint.
                     Sdf arrow = unite(segment({64, 14}, {64, 68}, 7), arrowHead({64, 92}, {64, 62}, 24));
                     icon(c, unite(arrow, roundRect({64, 110}, {42, 5}, 4)));
                 }});
    r.push_back({"touch/lean_left", 128, 128, [](Canvas& c) { icon(c, leaning(-1)); }});
    r.push_back({"touch/lean_right", 128, 128, [](Canvas& c) { icon(c, leaning(1)); }});
    r.push_back({"touch/pause", 128, 128, [](Canvas& c) {
                     icon(c, unite(roundRect({46, 64}, {11, 38}, 4), roundRect({82, 64}, {11, 38}, 4)));
                 }});
}

} // namespace sprites
