/*
 * Builds each texture by evaluating a surface function at every pixel centre, which yields a
 * colour and a height, then turning the finished height grid into a normal map. The surface
 * functions keep no state: they combine wrapped noise, per-pixel random values and repeating
 * shapes, with a fixed seed number for each use. Tiling depends on whole numbers of noise cells,
 * boards, bricks and waves across the picture. One table ties a name to its surface function and
 * bump strength, and both public functions walk it in the same order.
 */
#include "Textures.h"

#include "../common/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace texgen {

namespace {

constexpr int N = kSize;

using toolnoise::hash;
using toolnoise::rand01;
using toolnoise::smooth;

// Value noise on a lattice of cx by cy cells, wrapping so it tiles; u, v in 0..1. Unequal cell
// counts stretch it (brushed metal, wood grain) and still tile.
float noise(float u, float v, int cx, int cy, uint32_t seed) {
    float x = u * float(cx), y = v * float(cy);
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = smooth(x - float(x0)), fy = smooth(y - float(y0));
    auto at = [&](int i, int j) {
        // The double modulo brings lattice indices back into range, negative ones too. With 8
        // cells, the corner to the right of cell 7 is index 8, which becomes 0, so the right edge
        // blends into the values the left edge starts from.
        return rand01(uint32_t(((i % cx) + cx) % cx), uint32_t(((j % cy) + cy) % cy), seed);
    };
    float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
float noise(float u, float v, int cells, uint32_t seed) {
    return noise(u, v, cells, cells, seed);
}

// Octaves of noise from `cells` up: 0..1.
float fbm(float u, float v, int cells, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Cell counts double per octave, staying whole so the sum still tiles: 8 cells and 5
        // octaves give 8, 16, 32, 64 and 128. Each octave gets its own seed so that its lattice
        // values are not those of another.
        sum += noise(u, v, cells << o, seed + uint32_t(o) * 7919u) * amp;
        total += amp;
        amp *= 0.5f;
    }
    // The weights fall short of 1 (five octaves add up to 0.96875), so dividing by their sum
    // restores the full range.
    return sum / total;
}

struct Rgb {
    float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) {
    // Clamping lets callers pass weights that stray outside 0..1 without overshooting either
    // colour.
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
// The result is not clamped; byte() does that when the pixel is stored.
Rgb scale(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}

// A surface: its colour and its height (0..1, for the normal map) at u, v.
struct Sample {
    Rgb color;
    float height;
};
using Surface = std::function<Sample(float u, float v)>;

Sample concrete(float u, float v) {
    float n = fbm(u, v, 8, 5, 11);
    // At a pixel centre u * N is the column plus 0.5, so truncating gives the column itself and a
    // pit covers exactly one pixel. A pit also lowers the height by 0.4, possibly below 0, which
    // is harmless because draw() uses only height differences.
    float pits = rand01(uint32_t(u * N), uint32_t(v * N), 12) > 0.985f ? 0.4f : 0.0f;
    Rgb c = mix({0.50f, 0.50f, 0.48f}, {0.66f, 0.65f, 0.62f}, n);
    return {scale(c, 1 - pits * 0.5f), n * 0.6f - pits};
}

Sample brick(float u, float v) {
    const int rows = 8, cols = 4;
    float y = v * rows;
    int row = int(y);
    // Odd rows shift by half a brick. The row count must stay even, or the bottom and top rows
    // would have the same shift where the picture repeats.
    float x = u * cols + (row % 2 ? 0.5f : 0.0f);
    int col = int(std::floor(x));
    float fx = x - float(col), fy = y - float(row);
    float mortar = 0.06f;
    // Bricks are twice as wide as they are high, so the vertical fraction is doubled to make
    // joints equally thick: 0.06 / 4 and 0.12 / 8 are both 0.015 of the picture.
    bool isMortar = fx < mortar || fy < mortar * 2;
    float n = fbm(u, v, 16, 4, 21);
    // A shifted row is cut by the right edge, and wrapping the column gives both pieces one tone.
    // In row 1, u = 0.95 gives x = 4.3 and column 4, which wraps to 0, the brick that u = 0.05
    // falls in.
    float tone = rand01(uint32_t((col % cols + cols) % cols), uint32_t(row), 22);
    if (isMortar) return {mix({0.62f, 0.60f, 0.56f}, {0.72f, 0.70f, 0.66f}, n), 0.1f + n * 0.1f};
    Rgb c = mix({0.52f, 0.22f, 0.16f}, {0.70f, 0.36f, 0.25f}, tone * 0.7f + n * 0.3f);
    return {c, 0.8f + n * 0.2f};
}

Sample metalPlates(float u, float v) {
    const int plates = 2;
    float x = u * plates, y = v * plates;
    float fx = x - std::floor(x), fy = y - std::floor(y);
    // Distance to the nearest plate edge, as a fraction of the plate. Grooves form on both sides
    // of an edge, so they also meet across the picture's border.
    float seam = std::min({fx, 1 - fx, fy, 1 - fy});
    float n = fbm(u, v, 4, 5, 31);
    float brushed = noise(u, v, 2, 96, 32);
    Rgb c = mix({0.42f, 0.45f, 0.47f}, {0.58f, 0.61f, 0.63f}, n * 0.6f + brushed * 0.4f);
    float h = 0.7f;
    if (seam < 0.015f) {
        c = scale(c, 0.45f);
        h = 0.2f;
    }
    // Rivets near each plate's corners.
    for (float cx : {0.06f, 0.94f})
        for (float cy : {0.06f, 0.94f}) {
            float d = std::hypot(fx - cx, fy - cy);
            // Rivets reach to 0.038 from a plate edge at the closest, clear of the 0.015 groove,
            // so setting h here never overwrites a seam. The dome peaks at about 0.96 in its
            // centre.
            if (d < 0.022f) {
                h = 0.7f + (0.022f - d) * 12;
                c = scale(c, 1.1f);
            }
        }
    return {c, h};
}

Sample wood(float u, float v) {
    const int boards = 4;
    float x = u * boards;
    int board = int(x);
    float fx = x - float(board);
    float warp = fbm(u, v, 4, 3, 41) * 3;
    // The 24 waves along v are a whole number and the warp itself wraps, so the rings meet at top
    // and bottom. The board term shifts the phase so that neighbouring boards do not line up.
    float rings = std::sin((v * 24 + warp + float(board) * 1.7f) * 2 * 3.14159265f) * 0.5f + 0.5f;
    float grain = noise(u, v, 64, 8, 42);
    float tone = rand01(uint32_t(board), 0, 43);
    Rgb c = mix({0.36f, 0.22f, 0.12f}, {0.58f, 0.40f, 0.23f}, rings * 0.5f + grain * 0.3f + tone * 0.2f);
    float h = 0.6f + rings * 0.1f;
    // A dark, low gap at the start of each board separates it from the one before, including board
    // 0 from board 3 across the picture's edge.
    if (fx < 0.03f) {
        c = scale(c, 0.5f);
        h = 0.1f;
    }
    return {c, h};
}

Sample dirt(float u, float v) {
    float n = fbm(u, v, 6, 6, 51);
    float pebbles = noise(u, v, 48, 52);
    Rgb c = mix({0.30f, 0.25f, 0.19f}, {0.46f, 0.39f, 0.30f}, n);
    // The tint starts at 0.8 and its weight reaches at most 0.5, while the height below already
    // rises from 0.7, so a pebble's raised rim keeps the soil colour.
    if (pebbles > 0.8f) c = mix(c, {0.44f, 0.40f, 0.34f}, (pebbles - 0.8f) * 2.5f);
    return {c, n * 0.7f + std::max(0.0f, pebbles - 0.7f)};
}

Sample grass(float u, float v) {
    float n = fbm(u, v, 8, 5, 61);
    float blades = noise(u, v, 128, 62);
    float patches = fbm(u, v, 3, 2, 63);
    Rgb c = mix({0.20f, 0.33f, 0.10f}, {0.38f, 0.52f, 0.18f}, n * 0.5f + blades * 0.5f);
    // Only patch noise above 0.6 shifts the grass towards yellow, with a weight of at most 0.8.
    c = mix(c, {0.45f, 0.45f, 0.20f}, std::max(0.0f, patches - 0.6f) * 2);
    return {c, blades * 0.6f + n * 0.4f};
}

Sample sand(float u, float v) {
    // Ten whole waves along v keep the ripples tiling; the noise bends them by up to two
    // wavelengths.
    float ripple = std::sin((v * 10 + fbm(u, v, 4, 3, 71) * 2) * 2 * 3.14159265f) * 0.5f + 0.5f;
    float grain = rand01(uint32_t(u * N), uint32_t(v * N), 72);
    Rgb c = mix({0.72f, 0.62f, 0.44f}, {0.84f, 0.75f, 0.56f}, ripple * 0.6f + grain * 0.4f);
    return {c, ripple * 0.5f + grain * 0.1f};
}

Sample camouflage(float u, float v) {
    float a = fbm(u, v, 4, 3, 81), b = fbm(u, v, 5, 3, 82);
    float weave = (int(u * N) + int(v * N)) % 2 ? 0.03f : -0.03f;
    Rgb c = {0.42f, 0.42f, 0.30f};
    // Order matters, as a later match replaces an earlier one: a = 0.6 with b = 0.7 ends dark
    // brown, but a = 0.3 with b = 0.7 ends in the light tone.
    if (a > 0.55f) c = {0.28f, 0.32f, 0.20f};
    if (b > 0.6f) c = {0.22f, 0.18f, 0.13f};
    if (a < 0.36f) c = {0.55f, 0.52f, 0.40f};
    return {scale(c, 1 + weave), 0.5f + weave * 4};
}

Sample skin(float u, float v) {
    float n = fbm(u, v, 8, 4, 91);
    float pores = rand01(uint32_t(u * N), uint32_t(v * N), 92) > 0.97f ? 0.08f : 0.0f;
    Rgb c = mix({0.70f, 0.50f, 0.40f}, {0.80f, 0.60f, 0.50f}, n);
    return {scale(c, 1 - pores), n * 0.3f - pores};
}

Sample glass(float u, float v) {
    float n = fbm(u, v, 2, 3, 101);
    float streak = noise(u, v, 4, 32, 102);
    Rgb c = mix({0.55f, 0.68f, 0.74f}, {0.72f, 0.84f, 0.90f}, n * 0.5f + streak * 0.5f);
    // The height varies by no more than 0.05, and with the table's bump of 1 the normals stay
    // almost upright.
    return {c, 0.5f + n * 0.05f};
}

uint8_t byte(float v) {
    // Clamping comes before the conversion because colours and heights are not kept in range
    // earlier. Rounding sends 0.5 to 128, so a flat normal is stored as 128, 128, 255.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

Texture draw(const std::string& name, const Surface& surface, float bump) {
    Texture t;
    t.name = name;
    std::vector<float> height(size_t(N) * N);
    t.color.width = t.color.height = N;
    t.color.rgba.resize(size_t(N) * N * 4);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Sampling at pixel centres keeps u and v strictly between 0 and 1, so truncated row
            // and board numbers never reach their counts.
            Sample s = surface((float(x) + 0.5f) / N, (float(y) + 0.5f) / N);
            uint8_t* p = &t.color.rgba[(size_t(y) * N + size_t(x)) * 4];
            p[0] = byte(s.color.r), p[1] = byte(s.color.g), p[2] = byte(s.color.b), p[3] = 255;
            height[size_t(y) * N + size_t(x)] = s.height;
        }
    // Normals from the height's slopes, wrapping at the edges so the map tiles too. Rows go down
    // the picture while v goes up the surface, hence the sign of the y slope.
    t.normal.width = t.normal.height = N;
    t.normal.rgba.resize(size_t(N) * N * 4);
    // Adding N before the modulo handles -1, which becomes 255. The height grid must be complete
    // before this pass, since a pixel reads neighbours on all four sides.
    auto h = [&](int x, int y) { return height[size_t((y + N) % N) * N + size_t((x + N) % N)]; };
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Slopes are taken across two pixels and scaled by bump. A rise from 0.1 to 0.8 at
            // bump 6 gives dx = 4.2, which, with dy = 0, is stored as red 3 and blue 157.
            float dx = (h(x + 1, y) - h(x - 1, y)) * bump, dy = (h(x, y - 1) - h(x, y + 1)) * bump;
            float len = std::sqrt(dx * dx + dy * dy + 1);
            uint8_t* p = &t.normal.rgba[(size_t(y) * N + size_t(x)) * 4];
            p[0] = byte(-dx / len * 0.5f + 0.5f), p[1] = byte(-dy / len * 0.5f + 0.5f);
            p[2] = byte(1 / len * 0.5f + 0.5f), p[3] = 255;
        }
    return t;
}

struct Entry {
    const char* name;
    Sample (*surface)(float, float);
    float bump;
};
// Names become the output file names, and a new row here is picked up by both drawAll() and
// names().
const Entry kEntries[] = {
    {"concrete", concrete, 4},
    {"brick", brick, 6},
    {"metal_plates", metalPlates, 6},
    {"wood", wood, 4},
    {"dirt", dirt, 5},
    {"grass", grass, 4},
    {"sand", sand, 3},
    {"camouflage", camouflage, 2},
    {"skin", skin, 2},
    {"glass", glass, 1},
};

} // namespace

std::vector<Texture> drawAll() {
    std::vector<Texture> out;
    for (const Entry& e : kEntries)
        out.push_back(draw(e.name, e.surface, e.bump));
    return out;
}

// Reads only the table, so listing names costs no drawing.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Entry& e : kEntries)
        out.emplace_back(e.name);
    return out;
}

} // namespace texgen
