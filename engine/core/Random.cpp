#include "engine/core/Random.h"

namespace engine {

namespace {

uint32_t rotl(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

// Spreads a 64-bit seed over the state so that nearby seeds give unrelated sequences.
uint64_t splitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

void Random::seed(uint64_t seed) {
    uint64_t x = seed;
    uint64_t a = splitMix64(x);
    uint64_t b = splitMix64(x);
    m_s[0] = static_cast<uint32_t>(a);
    m_s[1] = static_cast<uint32_t>(a >> 32);
    m_s[2] = static_cast<uint32_t>(b);
    m_s[3] = static_cast<uint32_t>(b >> 32);
    // An all-zero state would only ever produce zeros.
    if ((m_s[0] | m_s[1] | m_s[2] | m_s[3]) == 0) m_s[0] = 1;
}

uint32_t Random::nextU32() {
    uint32_t result = rotl(m_s[1] * 5u, 7) * 9u;
    uint32_t t = m_s[1] << 9;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 11);
    return result;
}

float Random::value() {
    // 24 bits fit a float exactly; dividing by 2^24 - 1 reaches both 0 and 1.
    return static_cast<float>(nextU32() >> 8) / 16777215.0f;
}

float Random::range(float a, float b) {
    float r = a + (b - a) * value();
    // Rounding of a + (b - a) may step just past b.
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    return mathf::clamp(r, lo, hi);
}

uint32_t Random::below(uint32_t n) {
    if (n == 0) return 0;
    // Rejection of the top partial block keeps every result equally likely.
    uint32_t threshold = (0u - n) % n;
    for (;;) {
        uint32_t r = nextU32();
        if (r >= threshold) return r % n;
    }
}

int Random::range(int a, int b) {
    if (b <= a) return a;
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
    return static_cast<int>(static_cast<int64_t>(a) + below(span));
}

Vector3 Random::unitCube() {
    // Draws in separate statements: the order of function arguments is unspecified.
    float x = range(-1.0f, 1.0f);
    float y = range(-1.0f, 1.0f);
    float z = range(-1.0f, 1.0f);
    return {x, y, z};
}

Vector2 Random::insideUnitCircle() {
    for (;;) {
        float x = range(-1.0f, 1.0f);
        float y = range(-1.0f, 1.0f);
        Vector2 v(x, y);
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 Random::insideUnitSphere() {
    for (;;) {
        Vector3 v = unitCube();
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 Random::onUnitSphere() {
    for (;;) {
        Vector3 v = unitCube();
        float sq = v.sqrMagnitude();
        if (sq <= 1.0f && sq > 1e-4f) return v / std::sqrt(sq);
    }
}

Quaternion Random::rotation() {
    // A point uniform in the 4-ball, pushed to its surface, is a uniform rotation; sqrt is the only
    // function used, and it is exactly rounded everywhere.
    for (;;) {
        // Draws in separate statements: the order of function arguments is unspecified.
        float x = range(-1.0f, 1.0f);
        float y = range(-1.0f, 1.0f);
        float z = range(-1.0f, 1.0f);
        float w = range(-1.0f, 1.0f);
        Quaternion q(x, y, z, w);
        float sq = Quaternion::dot(q, q);
        if (sq <= 1.0f && sq > 1e-4f) {
            float inv = 1.0f / std::sqrt(sq);
            return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
        }
    }
}

Color Random::color() {
    float r = value();
    float g = value();
    float b = value();
    return {r, g, b, 1.0f};
}

std::string Random::guid() {
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) {
        uint32_t w = nextU32();
        for (int j = 0; j < 4; ++j)
            bytes[i * 4 + j] = static_cast<uint8_t>(w >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0f];
    }
    return out;
}

Random& rng() {
    static Random instance;
    return instance;
}

} // namespace engine
