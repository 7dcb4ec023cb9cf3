/*
 * Builds shapes as closures and paints them pixel by pixel into a float canvas, which ends as an
 * 8-bit RGBA bitmap. Each shape function returns an Sdf holding its own copies of its arguments,
 * so unite, subtract and ring can nest shapes freely. Canvas samples the finished shape at pixel
 * centres, turns distance into coverage and hands colour and coverage to blend, which composites
 * them over what is there. Paint calls accumulate, so their order decides what lies on top.
 */
#pragma once
// A small painter for the game's sprites: straight-alpha float pixels, shapes given as signed
// distance functions (negative inside) and covered with one pixel of anti-aliasing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/render/Bitmap.h"

namespace sprites {

struct P {
    float x = 0, y = 0;
};
inline P operator+(P a, P b) {
    return {a.x + b.x, a.y + b.y};
}
inline P operator-(P a, P b) {
    return {a.x - b.x, a.y - b.y};
}
inline P operator*(P a, float s) {
    return {a.x * s, a.y * s};
}
inline float dot(P a, P b) {
    return a.x * b.x + a.y * b.y;
}
inline float len(P a) {
    return std::sqrt(dot(a, a));
}

struct Rgba {
    float r = 1, g = 1, b = 1, a = 1;
};
inline Rgba mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
inline Rgba gray(float v, float a = 1) {
    return {v, v, v, a};
}
inline Rgba hex(unsigned rgb, float a = 1) {
    return {float((rgb >> 16) & 255) / 255.f, float((rgb >> 8) & 255) / 255.f, float(rgb & 255) / 255.f, a};
}

// Signed distances (pixels; negative inside).
using Sdf = std::function<float(P)>;
inline Sdf circle(P c, float r) {
    return [=](P p) { return len(p - c) - r; };
}
// The half size includes the rounding. With half.x 10 and r 4, a point 10 right of the centre
// gives q.x 4, and 4 - 4 = 0 puts it on the edge.
inline Sdf roundRect(P c, P half, float r) {
    return [=](P p) {
        P q{std::fabs(p.x - c.x) - half.x + r, std::fabs(p.y - c.y) - half.y + r};
        P o{std::max(q.x, 0.f), std::max(q.y, 0.f)};
        return len(o) + std::min(std::max(q.x, q.y), 0.f) - r;
    };
}
// A stroke from a to b with round ends, of the given half width.
inline Sdf segment(P a, P b, float halfWidth) {
    return [=](P p) {
        P pa = p - a, ba = b - a;
        // The floor on the divisor lets a and b coincide; the stroke is then a plain circle.
        float h = std::clamp(dot(pa, ba) / std::max(dot(ba, ba), 1e-6f), 0.f, 1.f);
        return len(pa - ba * h) - halfWidth;
    };
}
// A closed polygon (either winding, convex or not).
inline Sdf polygon(std::vector<P> v) {
    return [v](P p) {
        // Needs at least one point, as v[0] is read at once. Distances stay squared until the
        // return, so one square root serves all edges.
        float d = dot(p - v[0], p - v[0]);
        bool inside = false;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
            P e = v[j] - v[i], w = p - v[i];
            float h = std::clamp(dot(w, e) / std::max(dot(e, e), 1e-6f), 0.f, 1.f);
            P b = w - e * h;
            d = std::min(d, dot(b, b));
            // Each edge that a sideways ray from p crosses flips `inside`, so an odd count means
            // inside.
            bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
        }
        return (inside ? -1.f : 1.f) * std::sqrt(d);
    };
}
inline Sdf unite(Sdf a, Sdf b) {
    return [=](P p) { return std::min(a(p), b(p)); };
}
// Negative only where a is negative and b positive: inside a and outside b.
inline Sdf subtract(Sdf a, Sdf b) {
    return [=](P p) { return std::max(a(p), -b(p)); };
}
// The band straddles a's outline, reaching halfWidth to either side of it.
inline Sdf ring(Sdf a, float halfWidth) {
    return [=](P p) { return std::fabs(a(p)) - halfWidth; };
}

class Canvas {
public:
    Canvas(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h), Rgba{0, 0, 0, 0}) {}
    int width() const { return m_w; }
    int height() const { return m_h; }

    // Paints src over the pixel with coverage `cover`.
    void blend(int x, int y, Rgba src, float cover) {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h) return;
        float a = std::clamp(src.a * cover, 0.f, 1.f);
        if (a <= 0) return;
        Rgba& d = m_px[size_t(y) * size_t(m_w) + size_t(x)];
        // a is above zero here, so outA is too and the division below holds. Over a clear pixel
        // the result is exactly src's colour, with no black mixed in.
        float outA = a + d.a * (1 - a);
        auto ch = [&](float s, float dc) { return (s * a + dc * d.a * (1 - a)) / outA; };
        d = {ch(src.r, d.r), ch(src.g, d.g), ch(src.b, d.b), outA};
    }
    // Fills a shape; the colour may vary over the pixel's position.
    void fill(const Sdf& shape, const std::function<Rgba(P)>& color) {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) {
                P p{float(x) + 0.5f, float(y) + 0.5f};
                float d = shape(p);
                if (d > 1) continue;
                // Coverage is 1 from half a pixel inside, 0.5 on the outline and 0 from half a
                // pixel outside.
                blend(x, y, color(p), std::clamp(0.5f - d, 0.f, 1.f));
            }
    }
    void fill(const Sdf& shape, Rgba c) {
        fill(shape, [c](P) { return c; });
    }
    // A soft shadow: coverage falls off over `blur` pixels outside the shape.
    void shadow(const Sdf& shape, Rgba c, float blur) {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) {
                float d = shape({float(x) + 0.5f, float(y) + 0.5f});
                // Inside the shape t is 1, so the shadow fills it too. With blur 7, a pixel 3.5
                // outside gets 0.5 squared, 0.25. blur must be above zero.
                float t = std::clamp(1 - d / blur, 0.f, 1.f);
                if (t > 0) blend(x, y, c, t * t);
            }
    }

    engine::Bitmap bitmap() const {
        engine::Bitmap b;
        b.width = m_w;
        b.height = m_h;
        b.rgba.resize(size_t(m_w) * size_t(m_h) * 4);
        for (size_t i = 0; i < m_px.size(); ++i) {
            const Rgba& c = m_px[i];
            auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
            b.rgba[i * 4 + 0] = q(c.r);
            b.rgba[i * 4 + 1] = q(c.g);
            b.rgba[i * 4 + 2] = q(c.b);
            b.rgba[i * 4 + 3] = q(c.a);
        }
        return b;
    }

private:
    int m_w, m_h;
    std::vector<Rgba> m_px;
};

} // namespace sprites
