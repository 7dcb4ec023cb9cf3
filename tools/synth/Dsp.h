/*
 * Generates and shapes mono sound as float samples at one fixed rate. Oscillators and noise give
 * one sample per call, filters take one and return one, and envelope functions turn a time in
 * seconds into a gain, so a sound is a loop that multiplies and sums them into a Buffer.
 * Oscillators and filters carry state from sample to sample and must be stepped once per sample,
 * in order. Whole-buffer helpers then mix, level, fade or loop the result.
 */
#pragma once
// Small synthesis kit: buffers, oscillators, noise, one-pole and biquad filters, envelopes.
#include "engine/core/Random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace synth {

inline constexpr int kRate = 22050;
inline constexpr float kPi = 3.14159265358979f;

struct Buffer {
    std::vector<float> s;
    // Rounds to the nearest sample, as at() does, so 0.12 s gives 2646. Unlike at(), it doesn't
    // clamp, so `seconds` must not be negative.
    explicit Buffer(double seconds) : s(std::size_t(seconds * kRate + 0.5), 0.0f) {}
    std::size_t size() const { return s.size(); }
    float& operator[](std::size_t i) { return s[i]; }
    float operator[](std::size_t i) const { return s[i]; }
};

inline float timeAt(std::size_t i) {
    return float(i) / kRate;
}
inline std::size_t at(double seconds) {
    return std::size_t(std::max(0.0, seconds) * kRate + 0.5);
}

// exp(-t / tau), the shape of every natural decay here.
inline float decay(float t, float tau) {
    return std::exp(-t / tau);
}
// Linear attack into an exponential decay.
inline float attackDecay(float t, float attack, float tau) {
    // The peak is 1 at t = `attack`, where the two pieces meet.
    return t < attack ? t / attack : decay(t - attack, tau);
}

struct Noise {
    // A reference: every draw advances the caller's generator, so adding or reordering draws
    // changes whatever is drawn later.
    engine::Random& rng;
    float next() { return rng.range(-1.0f, 1.0f); }
};

struct OnePole {
    float a = 1, y = 0;
    explicit OnePole(float cutoff) { set(cutoff); }
    void set(float cutoff) { a = 1 - std::exp(-2 * kPi * std::min(cutoff, kRate * 0.45f) / kRate); }
    float low(float x) { return y += a * (x - y); }
    // This steps the filter through low(), so calling both for the same sample would advance it
    // twice.
    float high(float x) { return x - low(x); }
};

// Second-order sections after the usual cookbook formulas.
struct Biquad {
    enum Kind { Low, High, Band };
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Kind kind;
    Biquad(Kind k, float freq, float q) : kind(k) { set(freq, q); }
    // Replaces the coefficients but keeps the history, so a sweep can call it for each sample. `q`
    // must not be zero.
    void set(float freq, float q) {
        freq = std::clamp(freq, 10.0f, kRate * 0.45f);
        float w = 2 * kPi * freq / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
        float n = 1 + alpha;
        switch (kind) {
        case Low:
            b0 = (1 - c) / 2 / n, b1 = (1 - c) / n, b2 = b0;
            break;
        case High:
            b0 = (1 + c) / 2 / n, b1 = -(1 + c) / n, b2 = b0;
            break;
        case Band:
            b0 = alpha / n, b1 = 0, b2 = -alpha / n;
            break;
        }
        a1 = -2 * c / n, a2 = (1 - alpha) / n;
    }
    float run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values must move first, or both history slots would hold the newest one.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

struct Osc {
    float phase = 0; // cycles, 0..1
    float step(float freq) {
        // Accumulating phase keeps the wave continuous while `freq` changes.
        phase += freq / kRate;
        phase -= std::floor(phase);
        return phase;
    }
    float sine(float freq) { return std::sin(2 * kPi * step(freq)); }
    float saw(float freq) { return 2 * step(freq) - 1; }
    float square(float freq, float duty = 0.5f) { return step(freq) < duty ? 1.0f : -1.0f; }
    float triangle(float freq) {
        float p = step(freq);
        return p < 0.5f ? 4 * p - 1 : 3 - 4 * p;
    }
};

inline void add(Buffer& dst, const Buffer& src, float gain, double offsetSeconds = 0) {
    std::size_t o = at(offsetSeconds);
    for (std::size_t i = 0; i < src.size() && o + i < dst.size(); ++i)
        dst[o + i] += src[i] * gain;
}

inline void normalize(Buffer& b, float peak) {
    float m = 0;
    for (float v : b.s)
        m = std::max(m, std::fabs(v));
    // A silent buffer is left alone rather than divided by zero.
    if (m > 0)
        for (float& v : b.s)
            v *= peak / m;
}

// Takes out any constant offset (a loop's mean is its DC).
inline void removeDc(Buffer& b) {
    double sum = 0;
    for (float v : b.s)
        sum += v;
    float mean = b.size() ? float(sum / double(b.size())) : 0.0f;
    for (float& v : b.s)
        v -= mean;
}

// Short fades so a one-shot starts and ends without a click.
inline void fadeEdges(Buffer& b, double inSeconds, double outSeconds) {
    std::size_t in = std::min(at(inSeconds), b.size()), out = std::min(at(outSeconds), b.size());
    for (std::size_t i = 0; i < in; ++i)
        b[i] *= float(i) / float(in);
    for (std::size_t i = 0; i < out; ++i)
        b[b.size() - 1 - i] *= float(i) / float(out);
}

// Makes a seamless loop of `loopSeconds` from a longer render: the part past the loop's end is
// cross-faded into its start.
inline Buffer foldLoop(const Buffer& longer, double loopSeconds, double fadeSeconds) {
    Buffer out(loopSeconds);
    std::size_t n = out.size(), fade = at(fadeSeconds);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = longer[i];
    for (std::size_t i = 0; i < fade && n + i < longer.size(); ++i) {
        float w = float(i) / float(fade);
        // At i = 0 this is longer[n], the sample that follows the loop's last one, so the seam is
        // continuous. The squared weights sum to 1, which holds the level steady for noise.
        // `longer` must cover at least the loop.
        out[i] = out[i] * std::sqrt(w) + longer[n + i] * std::sqrt(1 - w);
    }
    return out;
}

} // namespace synth
