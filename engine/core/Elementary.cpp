#include "engine/core/Elementary.h"

#include "engine/core/ElementaryTables.h"

#include <cstdint>
#include <limits>

// No <cmath> here: this file also defines the C library's names (below), and the compiler's own
// forms of fabs, sqrt and the classification tests are all it needs.

// Everything here is exact IEEE double arithmetic in a fixed order: error-free sums and products
// (Knuth, Dekker) stand in for fused multiply-add, and polynomials are Taylor series truncated
// well below a unit in the last place.
namespace engine::emath {
namespace {

using namespace tables;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct DD {
    double hi, lo;
};

template <class To, class From>
To bitCast(const From& v) {
    return __builtin_bit_cast(To, v);
}

DD twoSum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
// |a| >= |b| (or a == 0).
DD fastTwoSum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}
void split(double a, double& h, double& l) {
    double c = 134217729.0 * a; // 2^27 + 1; |a| stays far below overflow at every caller
    h = c - (c - a);
    l = a - h;
}
DD twoProd(double a, double b) {
    double p = a * b, ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// Nearest integer for |v| < 2^51 in the default rounding mode.
double nearest(double v) {
    constexpr double big = 0x1.8p52;
    return (v + big) - big;
}
// 2^k for a normal result.
double pow2(int k) {
    return bitCast<double>(std::uint64_t(k + 1023) << 52);
}
bool isNaN(double v) {
    return v != v;
}
double fabs(double v) {
    return __builtin_fabs(v);
}
float fabs(float v) {
    return __builtin_fabsf(v);
}
double sqrt(double v) { // correctly rounded everywhere
    return __builtin_sqrt(v);
}
bool signbit(double v) {
    return __builtin_signbit(v);
}
bool isfinite(double v) {
    return __builtin_isfinite(v);
}
bool isinf(double v) {
    return __builtin_isinf(v);
}

// --- Reduction: x = q pi/2 + r, |r| <= pi/4 (a hair more), r as a double-double. ---

void mul64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
    std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (mid << 32) | (p00 & 0xffffffffu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

std::uint64_t twoOverPiWord(int bitIndex) { // 64 bits of the table from global bit bitIndex on
    int w = bitIndex / 64, s = bitIndex % 64;
    return s == 0 ? kTwoOverPi[w] : (kTwoOverPi[w] << s) | (kTwoOverPi[w + 1] >> (64 - s));
}

int countLeadingZeros(std::uint64_t v) {
    return v == 0 ? 64 : __builtin_clzll(v);
}

// |x| >= 2^20, finite: x times 2/pi taken modulo 4 in 256-bit fixed point.
int reduceHuge(double ax, DD& r) {
    std::uint64_t bits = bitCast<std::uint64_t>(ax);
    int e = int((bits >> 52) & 0x7ff) - 1075; // ax = m 2^e
    std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    // Fraction bits of 2/pi before j0 = e - 1 give multiples of 4; 192 bits from there leave an
    // error below 2^-138. Bit j of the fraction sits at global table bit j + 63.
    int g = e - 1 + 63;
    std::uint64_t w0 = twoOverPiWord(g), w1 = twoOverPiWord(g + 64), w2 = twoOverPiWord(g + 128);
    // p = m * (w0 w1 w2), most significant limb first; the binary point sits after bit 190.
    std::uint64_t h0, l0, h1, l1, h2, l2;
    mul64(m, w0, h0, l0);
    mul64(m, w1, h1, l1);
    mul64(m, w2, h2, l2);
    std::uint64_t p3 = l2, p2 = l1 + h2;
    std::uint64_t c2 = p2 < l1;
    std::uint64_t p1 = l0 + h1, c1 = p1 < l0;
    p1 += c2;
    c1 += p1 < c2;
    std::uint64_t p0 = h0 + c1;
    // Shift left by 2 so the quadrant is p0's low bits and the fraction is p1 p2 p3.
    p0 = (p0 << 2) | (p1 >> 62);
    p1 = (p1 << 2) | (p2 >> 62);
    p2 = (p2 << 2) | (p3 >> 62);
    p3 <<= 2;
    int q = int(p0 & 3);
    bool negative = p1 >> 63; // fraction >= 1/2: round to the next quadrant
    if (negative) {
        q = (q + 1) & 3;
        p1 = ~p1;
        p2 = ~p2;
        p3 = ~p3;
        if (++p3 == 0 && ++p2 == 0) ++p1;
    }
    int lz = countLeadingZeros(p1);
    if (lz == 64) {
        lz += countLeadingZeros(p2);
        p1 = p2;
        p2 = p3;
        p3 = 0;
        if (lz == 128) { // cannot happen for a double, kept for safety
            r = {0, 0};
            return q;
        }
        lz -= 64;
        int s = lz;
        if (s) {
            p1 = (p1 << s) | (p2 >> (64 - s));
            p2 = (p2 << s);
        }
        lz += 64;
    } else if (lz) {
        p1 = (p1 << lz) | (p2 >> (64 - lz));
        p2 = (p2 << lz) | (p3 >> (64 - lz));
    }
    double a = double(p1 >> 11);
    double b = double(((p1 & 0x7ff) << 42) | (p2 >> 22));
    DD f = fastTwoSum(a * pow2(-53 - lz), b * pow2(-106 - lz));
    DD t = twoProd(f.hi, kHalfPiHi);
    t.lo += f.hi * kHalfPiLo + f.lo * kHalfPiHi;
    r = fastTwoSum(t.hi, t.lo);
    if (negative) r = {-r.hi, -r.lo};
    return q;
}

int reduce(double x, DD& r) {
    double ax = fabs(x);
    if (ax <= 0x1.921fb54442d18p-1) {
        r = {x, 0};
        return 0;
    }
    int q;
    if (ax < 0x1p20) {
        double k = nearest(x * kTwoOverPiHi);
        double t = x - k * kHalfPi1; // exact: k has at most 20 bits, kHalfPi1 33
        DD a = twoSum(t, -k * kHalfPi2);
        DD b = twoSum(a.hi, -k * kHalfPi3);
        r = fastTwoSum(b.hi, (a.lo + b.lo) - k * kHalfPi4);
        return int(std::int64_t(k) & 3);
    }
    q = reduceHuge(ax, r);
    if (x < 0) {
        r = {-r.hi, -r.lo};
        q = (4 - q) & 3;
    }
    return q;
}

// --- Kernels on |a| <= pi/4, b the tail of the argument. ---

double sinKernel(double a, double b) {
    double z = a * a;
    constexpr double c17 = 1.0 / 355687428096000.0, c13 = 1.0 / 6227020800.0, c11 = -1.0 / 39916800.0,
                     c9 = 1.0 / 362880.0, c7 = -1.0 / 5040.0, c5 = 1.0 / 120.0, c3 = -1.0 / 6.0;
    double p = -1.0 / 1307674368000.0 + z * c17;
    p = c13 + z * p;
    p = c11 + z * p;
    p = c9 + z * p;
    p = c7 + z * p;
    p = c5 + z * p;
    p = c3 + z * p;
    return a + (a * z * p + b * (1.0 - 0.5 * z));
}

double cosKernel(double a, double b) {
    DD z = twoProd(a, a);
    double hz = 0.5 * z.hi;
    double w = 1.0 - hz;
    double zz = z.hi;
    constexpr double c18 = -1.0 / 6402373705728000.0, c16 = 1.0 / 20922789888000.0,
                     c14 = -1.0 / 87178291200.0, c12 = 1.0 / 479001600.0, c10 = -1.0 / 3628800.0,
                     c8 = 1.0 / 40320.0, c6 = -1.0 / 720.0, c4 = 1.0 / 24.0;
    double p = c16 + zz * c18;
    p = c14 + zz * p;
    p = c12 + zz * p;
    p = c10 + zz * p;
    p = c8 + zz * p;
    p = c6 + zz * p;
    p = c4 + zz * p;
    return w + (((1.0 - w) - hz) + ((zz * zz * p - 0.5 * z.lo) - a * b));
}

// sin and cos of x at once; x finite.
void sinCos(double x, double& s, double& c) {
    if (fabs(x) < 0x1p-27) {
        s = x;
        c = 1.0;
        return;
    }
    DD r;
    int q = reduce(x, r);
    double sk = sinKernel(r.hi, r.lo), ck = cosKernel(r.hi, r.lo);
    switch (q) {
    case 0:
        s = sk, c = ck;
        break;
    case 1:
        s = ck, c = -sk;
        break;
    case 2:
        s = -sk, c = -ck;
        break;
    default:
        s = -ck, c = sk;
        break;
    }
}

// --- Arctangent. ---

// atan(y / x) for 0 <= y <= x, x > 0, both well inside the range where products are exact.
DD atanRatio(double y, double x) {
    if (y == 0) return {0, 0};
    int i = int(y / x * 16.0 + 0.5);
    double c = i * (1.0 / 16.0);
    // atan(y/x) = atan(c) + atan(t), t = (y - c x) / (x + c y), |t| <= 1/32.
    DD cx = twoProd(c, x), cy = twoProd(c, y);
    DD n = twoSum(y, -cx.hi);
    n.lo -= cx.lo;
    n = fastTwoSum(n.hi, n.lo);
    DD d = twoSum(x, cy.hi);
    d.lo += cy.lo;
    d = fastTwoSum(d.hi, d.lo);
    double t0 = n.hi / d.hi;
    DD u = twoProd(t0, d.hi);
    double t1 = (((n.hi - u.hi) - u.lo) + n.lo - t0 * d.lo) / d.hi;
    double z = t0 * t0;
    double p = 1.0 / 13.0;
    p = -1.0 / 11.0 + z * p;
    p = 1.0 / 9.0 + z * p;
    p = -1.0 / 7.0 + z * p;
    p = 1.0 / 5.0 + z * p;
    p = -1.0 / 3.0 + z * p;
    DD s = twoSum(kAtanHi[i], t0);
    s.lo += (t1 + t0 * z * p) + kAtanLo[i];
    return fastTwoSum(s.hi, s.lo);
}

double atan2Full(double y, double x) {
    if (isNaN(x) || isNaN(y)) return x + y;
    const bool yNeg = signbit(y), xNeg = signbit(x);
    double ay = fabs(y), ax = fabs(x);
    DD a;
    if (ay == kInf || ax == kInf) {
        if (ay == kInf && ax == kInf)
            a = {kHalfPiHi * 0.5, kHalfPiLo * 0.5};
        else if (ay == kInf)
            a = {kHalfPiHi, kHalfPiLo};
        else
            a = {0, 0};
        if (xNeg) { // pi - a
            DD s = twoSum(kPiHi, -a.hi);
            s.lo += kPiLo - a.lo;
            a = fastTwoSum(s.hi, s.lo);
        }
    } else if (ay == 0 && ax == 0) {
        a = xNeg ? DD{kPiHi, kPiLo} : DD{0, 0};
    } else {
        // Keep Dekker's splitting away from overflow and the subnormals.
        double big = ax > ay ? ax : ay;
        if (big > 0x1p900) {
            ax *= 0x1p-600;
            ay *= 0x1p-600;
        } else if (big < 0x1p-900) {
            ax *= 0x1p600;
            ay *= 0x1p600;
        }
        bool swap = ay > ax;
        a = swap ? atanRatio(ax, ay) : atanRatio(ay, ax);
        if (swap) {
            DD s = twoSum(kHalfPiHi, -a.hi);
            s.lo += kHalfPiLo - a.lo;
            a = fastTwoSum(s.hi, s.lo);
        }
        if (xNeg) {
            DD s = twoSum(kPiHi, -a.hi);
            s.lo += kPiLo - a.lo;
            a = fastTwoSum(s.hi, s.lo);
        }
    }
    double v = a.hi + a.lo;
    return yNeg ? -v : v;
}

// --- Exponential and logarithm, for float results (relative error below 2^-44). ---

double exp2Float(double t) {
    if (isNaN(t)) return t;
    if (t > 130.0) return kInf;
    if (t < -160.0) return 0.0;
    double k = nearest(t);
    double g = (t - k) * 0x1.62e42fefa39efp-1; // |t - k| <= 1/2, times ln 2
    double p = 1.0 / 479001600.0;
    p = 1.0 / 39916800.0 + g * p;
    p = 1.0 / 3628800.0 + g * p;
    p = 1.0 / 362880.0 + g * p;
    p = 1.0 / 40320.0 + g * p;
    p = 1.0 / 5040.0 + g * p;
    p = 1.0 / 720.0 + g * p;
    p = 1.0 / 120.0 + g * p;
    p = 1.0 / 24.0 + g * p;
    p = 1.0 / 6.0 + g * p;
    p = 0.5 + g * p;
    p = 1.0 + g * p;
    p = 1.0 + g * p;
    return p * pow2(int(k));
}

// log2 of a positive normal double whose significand has at most 26 bits (any float).
double log2Float(double v) {
    std::uint64_t bits = bitCast<std::uint64_t>(v);
    int e = int((bits >> 52) & 0x7ff) - 1023;
    double m = bitCast<double>((bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1023) << 52));
    if (m > 0x1.6a09e667f3bcdp+0) { // sqrt 2
        m *= 0.5;
        ++e;
    }
    double s = (m - 1.0) / (m + 1.0); // both exact
    double z = s * s;
    double p = 1.0 / 19.0;
    p = 1.0 / 17.0 + z * p;
    p = 1.0 / 15.0 + z * p;
    p = 1.0 / 13.0 + z * p;
    p = 1.0 / 11.0 + z * p;
    p = 1.0 / 9.0 + z * p;
    p = 1.0 / 7.0 + z * p;
    p = 1.0 / 5.0 + z * p;
    p = 1.0 / 3.0 + z * p;
    double lnm = 2.0 * (s + s * z * p);
    return e + lnm * 0x1.71547652b82fep+0; // log2 e
}

// ln of the same, keeping the relative error small near 1.
double logFloat(double v) {
    std::uint64_t bits = bitCast<std::uint64_t>(v);
    int e = int((bits >> 52) & 0x7ff) - 1023;
    double m = bitCast<double>((bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1023) << 52));
    if (m > 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        ++e;
    }
    double s = (m - 1.0) / (m + 1.0);
    double z = s * s;
    double p = 1.0 / 19.0;
    p = 1.0 / 17.0 + z * p;
    p = 1.0 / 15.0 + z * p;
    p = 1.0 / 13.0 + z * p;
    p = 1.0 / 11.0 + z * p;
    p = 1.0 / 9.0 + z * p;
    p = 1.0 / 7.0 + z * p;
    p = 1.0 / 5.0 + z * p;
    p = 1.0 / 3.0 + z * p;
    return e * 0x1.62e42fefa39efp-1 + 2.0 * (s + s * z * p);
}

// y integer: 0 not, 1 odd, 2 even.
int integerKind(float y) {
    float a = fabs(y);
    if (a >= 0x1p24f) return 2;
    float t = float(std::int32_t(a));
    if (t != a) return 0;
    return (std::int32_t(a) & 1) ? 1 : 2;
}

} // namespace

double sin(double x) {
    if (!isfinite(x)) return x - x;
    double s, c;
    sinCos(x, s, c);
    return s;
}
double cos(double x) {
    if (!isfinite(x)) return x - x;
    double s, c;
    sinCos(x, s, c);
    return c;
}
double atan2(double y, double x) {
    return atan2Full(y, x);
}
double atan(double x) {
    return atan2Full(x, 1.0);
}

float sin(float x) {
    return float(sin(double(x)));
}
float cos(float x) {
    return float(cos(double(x)));
}
void sincos(float x, float& s, float& c) {
    if (!isfinite(x)) {
        s = c = x - x;
        return;
    }
    double ds, dc;
    sinCos(x, ds, dc);
    s = float(ds);
    c = float(dc);
}
float tan(float x) {
    if (!isfinite(x)) return x - x;
    double d = x;
    if (fabs(d) < 0x1p-27) return x;
    DD r;
    int q = reduce(d, r);
    double s = sinKernel(r.hi, r.lo), c = cosKernel(r.hi, r.lo);
    return float(q & 1 ? -c / s : s / c);
}
float atan2(float y, float x) {
    return float(atan2Full(y, x));
}
float atan(float x) {
    return float(atan2Full(x, 1.0));
}
float asin(float x) {
    double d = x;
    if (!(fabs(d) <= 1.0)) return float(kNaN);
    return float(atan2Full(d, sqrt((1.0 - d) * (1.0 + d)))); // the product is exact
}
float acos(float x) {
    double d = x;
    if (!(fabs(d) <= 1.0)) return float(kNaN);
    return float(atan2Full(sqrt((1.0 - d) * (1.0 + d)), d));
}

float exp2(float x) {
    return float(exp2Float(x));
}
float exp(float x) {
    return float(exp2Float(double(x) * 0x1.71547652b82fep+0));
}
float log2(float x) {
    if (isNaN(x) || x == float(kInf)) return x;
    if (x == 0) return -float(kInf);
    if (x < 0) return float(kNaN);
    return float(log2Float(x));
}
float log(float x) {
    if (isNaN(x) || x == float(kInf)) return x;
    if (x == 0) return -float(kInf);
    if (x < 0) return float(kNaN);
    return float(logFloat(x));
}

float pow(float x, float y) {
    if (y == 0 || x == 1.0f) return 1.0f;
    if (isNaN(x) || isNaN(y)) return x + y;
    const float ax = fabs(x);
    if (isinf(y)) {
        if (ax == 1.0f) return 1.0f;
        return (ax > 1.0f) == (y > 0) ? float(kInf) : 0.0f;
    }
    const int kind = integerKind(y);
    const bool negate = signbit(x) && kind == 1;
    if (x == 0 || isinf(x)) {
        bool big = (x == 0) == (y < 0); // 0^-y and inf^y
        float v = big ? float(kInf) : 0.0f;
        return negate ? -v : v;
    }
    if (x < 0 && kind == 0) return float(kNaN);
    double t = double(y) * log2Float(ax);
    float v = float(exp2Float(t));
    return negate ? -v : v;
}

float cbrt(float x) {
    if (x == 0 || !isfinite(x)) return x;
    double a = fabs(double(x));
    double y = exp2Float(log2Float(a) / 3.0);
    y -= (y * y * y - a) / (3.0 * y * y); // one Newton step: 2^-44 to below 2^-80 relative
    return float(signbit(x) ? -y : y);
}

float hypot(float x, float y) {
    if (isinf(x) || isinf(y)) return float(kInf);
    if (isNaN(x) || isNaN(y)) return x + y;
    double dx = x, dy = y;
    return float(sqrt(dx * dx + dy * dy));
}

} // namespace engine::emath

// The C library's float names, so the physics and navigation libraries (and any inline code of
// their headers) compute with the functions above. Only names those libraries call are here.
// qsort too: C libraries order equal elements differently, and the navigation library sorts
// polygons with ties when it builds its search tree; this one is stable, the same everywhere.
extern "C" {
float sinf(float x) noexcept {
    return engine::emath::sin(x);
}
float cosf(float x) noexcept {
    return engine::emath::cos(x);
}
void sincosf(float x, float* s, float* c) noexcept {
    engine::emath::sincos(x, *s, *c);
}
float tanf(float x) noexcept {
    return engine::emath::tan(x);
}
float asinf(float x) noexcept {
    return engine::emath::asin(x);
}
float acosf(float x) noexcept {
    return engine::emath::acos(x);
}
float atanf(float x) noexcept {
    return engine::emath::atan(x);
}
float atan2f(float y, float x) noexcept {
    return engine::emath::atan2(y, x);
}
float expf(float x) noexcept {
    return engine::emath::exp(x);
}
float exp2f(float x) noexcept {
    return engine::emath::exp2(x);
}
float logf(float x) noexcept {
    return engine::emath::log(x);
}
float log2f(float x) noexcept {
    return engine::emath::log2(x);
}
float powf(float x, float y) noexcept {
    return engine::emath::pow(x, y);
}

void qsort(void* base, decltype(sizeof 0) count, decltype(sizeof 0) size,
           int (*less)(const void*, const void*)) {
    using Size = decltype(sizeof 0);
    if (count < 2 || size == 0) return;
    auto* a = static_cast<unsigned char*>(base);
    auto at = [size](unsigned char* p, Size i) { return p + i * size; };
    unsigned char* buffer = nullptr;
    if (count <= Size(-1) / size) buffer = static_cast<unsigned char*>(__builtin_malloc(count * size));
    if (!buffer) { // no memory: insertion sort, swapping neighbours byte by byte
        for (Size i = 1; i < count; ++i)
            for (Size j = i; j > 0 && less(at(a, j - 1), at(a, j)) > 0; --j)
                for (Size k = 0; k < size; ++k) {
                    unsigned char t = at(a, j - 1)[k];
                    at(a, j - 1)[k] = at(a, j)[k];
                    at(a, j)[k] = t;
                }
        return;
    }
    // Bottom-up merge sort between the array and the buffer; on a tie the left run goes first.
    unsigned char *from = a, *to = buffer;
    for (Size width = 1; width < count; width *= 2) {
        for (Size lo = 0; lo < count; lo += 2 * width) {
            Size mid = lo + width < count ? lo + width : count;
            Size hi = lo + 2 * width < count ? lo + 2 * width : count;
            Size i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                __builtin_memcpy(at(to, k++),
                                 less(at(from, j), at(from, i)) < 0 ? at(from, j++) : at(from, i++), size);
            if (i < mid) __builtin_memcpy(at(to, k), at(from, i), (mid - i) * size), k += mid - i;
            if (j < hi) __builtin_memcpy(at(to, k), at(from, j), (hi - j) * size);
        }
        unsigned char* t = from;
        from = to;
        to = t;
    }
    if (from != a) __builtin_memcpy(a, from, count * size);
    __builtin_free(buffer);
}
}
