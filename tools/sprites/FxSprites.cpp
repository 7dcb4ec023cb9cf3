// The effects' sprite sheet: every particle and decal picture of shots and blasts in one texture,
// so effects of one blend mode draw together whatever sprite each uses. Cells are 128 pixels,
// four by four, each kept clear near its edges so mip-maps do not bleed into the neighbours.
//
//   0 smoke puff   1 smoke puff   2 smoke puff    3 dust
//   4 spark streak 5 flash star   6 flash flame   7 glow
//   8-11 fireball, young to old (a flipbook)
//  12 bullet hole  13 metal hole  14 scorch mark  15 chip
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "../common/Noise.h"
#include "Sprites.h"

namespace sprites {

namespace {

constexpr int kCell = 128;
constexpr int kColumns = 4;
constexpr float kPi = 3.14159265f;

// Negative lattice coordinates wrap as unsigned, as they always have.
float rand01(int x, int y, uint32_t seed) {
    return toolnoise::rand01(uint32_t(x), uint32_t(y), seed);
}
using toolnoise::smooth;
float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}
float smoothstep(float a, float b, float v) {
    return smooth(clamp01((v - a) / (b - a)));
}

// Value noise at a scale of `cells` lattice steps across the sprite; x, y in -1..1.
float noise(float x, float y, float cells, uint32_t seed) {
    float fx = (x + 1) * 0.5f * cells, fy = (y + 1) * 0.5f * cells;
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    float tx = smooth(fx - float(x0)), ty = smooth(fy - float(y0));
    float a = rand01(x0, y0, seed), b = rand01(x0 + 1, y0, seed);
    float c = rand01(x0, y0 + 1, seed), d = rand01(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}
float fbm(float x, float y, float cells, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += noise(x, y, cells * float(1 << o), seed + uint32_t(o) * 7919u) * amp;
        total += amp;
        amp *= 0.5f;
    }
    return sum / total;
}

// Paints cell `index` pixel by pixel: x, y in -1..1 over the cell's inner square (a four-pixel
// margin stays clear).
template <class F>
void cell(Canvas& c, int index, F colour) {
    const int ox = (index % kColumns) * kCell, oy = (index / kColumns) * kCell;
    constexpr float margin = 4, inner = float(kCell) - 2 * margin;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            float u = ((float(x) + 0.5f - margin) / inner) * 2 - 1;
            float v = ((float(y) + 0.5f - margin) / inner) * 2 - 1;
            if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
            c.blend(ox + x, oy + y, colour(u, v), 1);
        }
}

// A billowing puff: a soft disc whose edge and inside are broken up by noise; grey-white, tinted
// by the particle's colour.
Rgba smokePuff(float u, float v, uint32_t seed) {
    float r = std::sqrt(u * u + v * v);
    float n = fbm(u, v, 4, 4, seed);
    float edge = 0.72f + 0.28f * (n - 0.5f) * 2;
    float a = (1 - smoothstep(edge * 0.45f, edge, r)) * (0.55f + 0.45f * n);
    float shade = 0.78f + 0.22f * (fbm(u + 0.3f, v - 0.2f, 6, 3, seed + 17) - 0.5f) * 2 - 0.12f * v;
    return gray(clamp01(shade), clamp01(a));
}

// Fine grit in a flat cloud: dust kicked up by hits and feet.
Rgba dust(float u, float v) {
    float r = std::sqrt(u * u + v * v * 1.3f);
    float body = 1 - smoothstep(0.25f, 0.95f, r);
    float grain = fbm(u, v, 24, 2, 901);
    float a = body * clamp01(0.35f + 0.9f * (fbm(u, v, 5, 3, 77) - 0.35f)) * (0.7f + 0.3f * grain);
    return gray(0.9f - 0.15f * grain, clamp01(a));
}

// A hot streak along u: drawn stretched along a spark's motion.
Rgba sparkStreak(float u, float v) {
    float along = 1 - smoothstep(0.1f, 1.0f, std::fabs(u));
    float across = std::exp(-v * v * 90);
    float core = std::exp(-v * v * 400) * (1 - smoothstep(0.0f, 0.8f, std::fabs(u)));
    Rgba col = mix(Rgba{1, 0.75f, 0.35f, 1}, Rgba{1, 1, 0.9f, 1}, clamp01(core * 1.5f));
    col.a = clamp01(along * across + core);
    return col;
}

// The flash seen from the front: a white-hot core and uneven rays.
Rgba flashStar(float u, float v) {
    float r = std::sqrt(u * u + v * v);
    float angle = std::atan2(v, u);
    float rays = 0;
    for (int k = 0; k < 6; ++k) {
        float dir = float(k) * kPi / 3 + 0.2f * std::sin(float(k) * 2.1f);
        float d = std::fabs(std::sin(angle - dir));
        float reach = 0.65f + 0.35f * rand01(k, 0, 31);
        rays = std::max(rays, std::exp(-d * d * 60) * (1 - smoothstep(0.0f, reach, r)));
    }
    float core = std::exp(-r * r * 18);
    float a = clamp01(core + rays * 0.9f);
    Rgba hot{1, 0.97f, 0.85f, 1}, warm{1, 0.62f, 0.2f, 1};
    Rgba col = mix(warm, hot, clamp01(core * 1.4f + 0.2f));
    col.a = a;
    return col;
}

// The flash from the side: a flame tongue from the muzzle (left) forward along u.
Rgba flashFlame(float u, float v) {
    float t = (u + 1) * 0.5f; // 0 at the muzzle
    float width = 0.5f * std::sin(std::min(t * 1.2f, 1.0f) * kPi) * (1 - 0.5f * t) + 0.05f;
    float n = fbm(u, v, 6, 3, 404);
    float across = 1 - smoothstep(width * 0.35f, width * (0.9f + 0.3f * n), std::fabs(v));
    float along = 1 - smoothstep(0.6f, 1.0f, t);
    float a = clamp01(across * along * (0.7f + 0.5f * n));
    float heat = clamp01(1 - t * 1.2f) * (1 - std::fabs(v) / std::max(width, 0.05f));
    Rgba col = mix(Rgba{1, 0.5f, 0.12f, 1}, Rgba{1, 0.95f, 0.8f, 1}, clamp01(heat));
    col.a = a;
    return col;
}

Rgba glow(float u, float v) {
    float r2 = u * u + v * v;
    float a = std::exp(-r2 * 5) * (1 - smoothstep(0.8f, 1.0f, std::sqrt(r2)));
    return gray(1, clamp01(a));
}

// Fire, from a tight white-yellow ball (age 0) to torn dark-red flame (age 1).
Rgba fireball(float u, float v, float age) {
    float r = std::sqrt(u * u + v * v);
    float n = fbm(u * 1.1f, v * 1.1f - age * 0.6f, 4, 4, 555 + uint32_t(age * 3));
    float radius = 0.55f + 0.35f * age;
    float edge = radius * (0.75f + 0.5f * n);
    float body = 1 - smoothstep(edge * 0.6f, edge, r);
    // Older flame breaks into tongues.
    float torn = smoothstep(0.25f + 0.4f * age, 0.45f + 0.4f * age, n + 0.25f);
    float a = clamp01(body * (1 - age * 0.55f) * (0.45f + 0.55f * torn));
    float heat = clamp01((1 - r / std::max(edge, 0.01f)) * (1.2f - age) + n * 0.3f - 0.1f);
    Rgba cool{0.75f, 0.18f, 0.04f, 1}, mid{1, 0.55f, 0.12f, 1}, hot{1, 0.95f, 0.7f, 1};
    Rgba col = heat < 0.5f ? mix(cool, mid, heat * 2) : mix(mid, hot, (heat - 0.5f) * 2);
    col.a = a;
    return col;
}

// A hole in stone or wood: a dark pit in a sooty crater of chipped material, short cracks out.
Rgba bulletHole(float u, float v) {
    float r = std::sqrt(u * u + v * v);
    float angle = std::atan2(v, u);
    float jag = 0.1f * (fbm(std::cos(angle), std::sin(angle), 5, 2, 12) - 0.5f);
    float pit = 1 - smoothstep(0.24f + jag, 0.3f + jag, r);
    float rim = 0.62f + 0.3f * (fbm(std::cos(angle) * 0.8f, std::sin(angle) * 0.8f, 4, 3, 88) - 0.5f);
    float crater = 1 - smoothstep(rim - 0.12f, rim, r);
    float flecks = fbm(u, v, 14, 2, 5);
    float cracks = 0;
    for (int k = 0; k < 5; ++k) {
        float dir = float(k) * 2 * kPi / 5 + 1.3f * rand01(k, 1, 61);
        float d = std::fabs(std::sin(angle - dir)) * r;
        float reach = 0.7f + 0.28f * rand01(k, 2, 61);
        cracks =
            std::max(cracks, (1 - smoothstep(0.01f, 0.03f, d)) * (1 - smoothstep(reach * 0.75f, reach, r)));
    }
    if (pit > 0.01f) return gray(0.03f, 1);
    Rgba col = gray(0.2f + 0.35f * flecks * flecks, clamp01(crater * (0.7f + 0.3f * flecks)));
    if (cracks > col.a) col = gray(0.1f, clamp01(cracks * 0.85f));
    return col;
}

// A hole punched in sheet metal: a dark centre, a bright bent-out rim and a ring of scuffs.
Rgba metalHole(float u, float v) {
    float r = std::sqrt(u * u + v * v);
    float pit = 1 - smoothstep(0.2f, 0.25f, r);
    float rim = std::exp(-std::pow((r - 0.3f) / 0.06f, 2.f));
    float scuff = (1 - smoothstep(0.3f, 0.7f, r)) * smoothstep(0.25f, 0.32f, r) * 0.55f;
    if (pit > 0.02f) return gray(0.03f, pit + (1 - pit) * rim);
    if (rim > scuff) return gray(0.85f + 0.15f * rim, clamp01(rim));
    return gray(0.25f, clamp01(scuff));
}

// Blackened ground where a blast went off: darkest in the middle, streaked outward.
Rgba scorch(float u, float v) {
    float r = std::sqrt(u * u + v * v);
    float angle = std::atan2(v, u);
    float streaks = fbm(std::cos(angle) * 2, std::sin(angle) * 2, 6, 3, 321);
    float reach = 0.6f + 0.35f * streaks;
    float body = 1 - smoothstep(reach * 0.35f, reach, r);
    float mottle = fbm(u, v, 10, 3, 222);
    float a = clamp01(body * (0.75f + 0.35f * (mottle - 0.5f)));
    return gray(0.05f + 0.08f * mottle, a);
}

// A flying chip of stone, wood or metal: an uneven shard.
Rgba chip(float u, float v) {
    float angle = std::atan2(v, u);
    float r = std::sqrt(u * u + v * v);
    float edge = 0.5f + 0.35f * (noise(std::cos(angle), std::sin(angle), 3, 19) - 0.5f) * 2;
    float a = 1 - smoothstep(edge - 0.08f, edge, r);
    return gray(0.75f + 0.25f * (u - v) * 0.5f, clamp01(a));
}

void sheet(Canvas& c) {
    cell(c, 0, [](float u, float v) { return smokePuff(u, v, 1); });
    cell(c, 1, [](float u, float v) { return smokePuff(u, v, 2); });
    cell(c, 2, [](float u, float v) { return smokePuff(u, v, 3); });
    cell(c, 3, dust);
    cell(c, 4, sparkStreak);
    cell(c, 5, flashStar);
    cell(c, 6, flashFlame);
    cell(c, 7, glow);
    for (int f = 0; f < 4; ++f)
        cell(c, 8 + f, [f](float u, float v) { return fireball(u, v, float(f) / 3); });
    cell(c, 12, bulletHole);
    cell(c, 13, metalHole);
    cell(c, 14, scorch);
    cell(c, 15, chip);
}

} // namespace

void addEffectSprites(std::vector<Recipe>& recipes) {
    recipes.push_back({"fx/effects", kCell * kColumns, kCell * kColumns, sheet});
}

} // namespace sprites
