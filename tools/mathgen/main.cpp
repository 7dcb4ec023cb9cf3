// Writes the constants of the engine's elementary functions (engine/core/ElementaryTables.h): the
// bits of 2/pi for reducing huge arguments, pi/2 in pieces for reducing ordinary ones, and
// arctangents of sixteenths. Everything is worked out here in plain integer arithmetic, so the
// numbers owe nothing to any C library.
//
//   mathgen --out engine/core/ElementaryTables.h
//   mathgen --check engine/core/ElementaryTables.h   exit 1 unless the file matches
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Fixed point: word 0 is the integer part, the rest the fraction, most significant first.
constexpr int kWords = 48;
using Big = std::vector<std::uint32_t>;

Big zero() {
    return Big(kWords, 0);
}
Big integer(std::uint32_t v) {
    Big b = zero();
    b[0] = v;
    return b;
}
bool isZero(const Big& a) {
    for (auto w : a)
        if (w) return false;
    return true;
}
void add(Big& a, const Big& b) {
    std::uint64_t carry = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        carry += std::uint64_t(a[i]) + b[i];
        a[i] = std::uint32_t(carry);
        carry >>= 32;
    }
}
void sub(Big& a, const Big& b) {
    std::int64_t borrow = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        std::int64_t d = std::int64_t(a[i]) - b[i] - borrow;
        borrow = d < 0;
        a[i] = std::uint32_t(d + (borrow << 32));
    }
}
bool less(const Big& a, const Big& b) {
    for (int i = 0; i < kWords; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}
void mul(Big& a, std::uint32_t m) {
    std::uint64_t carry = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        carry += std::uint64_t(a[i]) * m;
        a[i] = std::uint32_t(carry);
        carry >>= 32;
    }
}
void div(Big& a, std::uint32_t d) {
    std::uint64_t rest = 0;
    for (int i = 0; i < kWords; ++i) {
        std::uint64_t cur = (rest << 32) | a[i];
        a[i] = std::uint32_t(cur / d);
        rest = cur % d;
    }
}
void shiftLeft(Big& a) {
    for (int i = 0; i < kWords; ++i)
        a[i] = (a[i] << 1) | (i + 1 < kWords ? a[i + 1] >> 31 : 0);
}

// atan(p/q) = sum (-1)^k (p/q)^(2k+1) / (2k+1), for p < q.
Big arctan(std::uint32_t p, std::uint32_t q) {
    Big sum = zero(), power = integer(p);
    div(power, q);
    for (std::uint32_t k = 0; !isZero(power); ++k) {
        Big term = power;
        div(term, 2 * k + 1);
        if (k % 2)
            sub(sum, term);
        else
            add(sum, term);
        mul(power, p * p);
        div(power, q);
        div(power, q);
    }
    return sum;
}

Big pi() {
    Big a = arctan(1, 5), b = arctan(1, 239);
    mul(a, 16);
    mul(b, 4);
    sub(a, b);
    return a;
}

// The first `count` fraction bits of 2/pi, by long division.
std::vector<int> twoOverPiBits(const Big& piValue, int count) {
    Big rest = integer(2);
    std::vector<int> bits;
    for (int j = 0; j <= count; ++j) {
        int bit = 0;
        if (!less(rest, piValue)) {
            sub(rest, piValue);
            bit = 1;
        }
        if (j > 0) bits.push_back(bit);
        shiftLeft(rest);
    }
    return bits;
}

// Bit index 0 is the integer word's lowest bit, -k its bit k, j > 0 the fraction's bit j (2^-j).
int bitAt(const Big& a, int index) {         // index 0: lowest integer bit, 1: first fraction bit...
    if (index > 32 * (kWords - 1)) return 0; // past the last fraction bit
    int word = index <= 0 ? 0 : 1 + (index - 1) / 32;
    int shift = index <= 0 ? -index : 31 - (index - 1) % 32;
    return (a[word] >> shift) & 1;
}
void clearBit(Big& a, int index) {
    if (index > 32 * (kWords - 1)) return;
    int word = index <= 0 ? 0 : 1 + (index - 1) / 32;
    int shift = index <= 0 ? -index : 31 - (index - 1) % 32;
    a[word] &= ~(1u << shift);
}

// The first `bits` significant bits of a as a double (rounded where they exceed 53); they are
// removed from a. Summed from the lowest bit up, so only the last additions round.
double takeBits(Big& a, int bits) {
    int first = -31;
    while (first < 32 * (kWords - 1) && !bitAt(a, first))
        ++first;
    double v = 0;
    for (int i = first + bits - 1; i >= first; --i) {
        if (bitAt(a, i)) v += std::ldexp(1.0, -i);
        clearBit(a, i);
    }
    return v;
}

// hi + lo within 2^-105 of a, hi the nearest double: the head's 53 bits rounded by the next 53.
void doubleDouble(Big a, double& hi, double& lo) {
    double h = takeBits(a, 53);
    double l = takeBits(a, 64);
    hi = h + l;
    lo = (h - hi) + l; // exact: h - hi is 0 or minus one unit, and l lies within a unit of it
}

std::string hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

std::string tables() {
    const Big p = pi();
    std::ostringstream o;
    o << "#pragma once\n"
      << "// Written by tools/mathgen (mathgen --out); do not edit.\n"
      << "#include <cstdint>\n\n"
      << "// clang-format off\n"
      << "namespace engine::emath::tables {\n\n";

    // 2/pi with 64 zero bits in front, so a window may start before its first bit.
    const int words = 20;
    std::vector<int> bits(64, 0);
    auto frac = twoOverPiBits(p, words * 64 - 64);
    bits.insert(bits.end(), frac.begin(), frac.end());
    o << "// Bits of 2/pi: bit j of the fraction (j = 1, 2, ...) is bit 63 - (j + 63) % 64 of word\n"
      << "// (j + 63) / 64; word 0 is zero.\n"
      << "inline constexpr std::uint64_t kTwoOverPi[" << words << "] = {\n";
    for (int w = 0; w < words; ++w) {
        std::uint64_t v = 0;
        for (int b = 0; b < 64; ++b)
            v = (v << 1) | std::uint64_t(bits[w * 64 + b]);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "u", v);
        o << "    " << buf << ",\n";
    }
    o << "};\n\n";

    Big halfPi = p;
    div(halfPi, 2);
    {
        // pi/2 in pieces of 33, 33, 33 and 53 bits: k times each of the first three is exact for
        // |k| < 2^20.
        Big rest = halfPi;
        double p1 = takeBits(rest, 33), p2 = takeBits(rest, 33), p3 = takeBits(rest, 33);
        double p4 = takeBits(rest, 53);
        o << "// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4 (33, 33, 33, 53 bits).\n"
          << "inline constexpr double kHalfPi1 = " << hex(p1) << ";\n"
          << "inline constexpr double kHalfPi2 = " << hex(p2) << ";\n"
          << "inline constexpr double kHalfPi3 = " << hex(p3) << ";\n"
          << "inline constexpr double kHalfPi4 = " << hex(p4) << ";\n\n";
    }
    auto pair = [&](const char* name, const Big& v) {
        double hi, lo;
        doubleDouble(v, hi, lo);
        o << "inline constexpr double " << name << "Hi = " << hex(hi) << ";\n"
          << "inline constexpr double " << name << "Lo = " << hex(lo) << ";\n";
    };
    o << "// Nearest double-doubles.\n";
    pair("kHalfPi", halfPi);
    pair("kPi", p);
    Big invHalfPi = zero();
    {
        // 2/pi from its bits.
        for (std::size_t j = 1; j < frac.size() && j < 32 * (kWords - 1); ++j)
            if (frac[j - 1]) invHalfPi[1 + (j - 1) / 32] |= 1u << (31 - (j - 1) % 32);
    }
    pair("kTwoOverPi", invHalfPi);
    o << "\n// atan(i/16) for i = 0..16.\n"
      << "inline constexpr double kAtanHi[17] = {\n";
    std::vector<double> his, los;
    for (std::uint32_t i = 0; i <= 16; ++i) {
        Big v = zero();
        if (i == 16) {
            v = p;
            div(v, 4);
        } else if (i > 0) {
            v = arctan(i, 16);
        }
        double hi, lo;
        doubleDouble(v, hi, lo);
        his.push_back(hi);
        los.push_back(lo);
    }
    for (double v : his)
        o << "    " << hex(v) << ",\n";
    o << "};\ninline constexpr double kAtanLo[17] = {\n";
    for (double v : los)
        o << "    " << hex(v) << ",\n";
    o << "};\n\n} // namespace engine::emath::tables\n"
      << "// clang-format on\n";
    return o.str();
}

int usage() {
    std::fprintf(stderr, "usage: mathgen (--out FILE | --check FILE)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string_view mode = argv[1];
    const std::string text = tables();
    if (mode == "--out") {
        std::ofstream f(argv[2], std::ios::binary);
        f << text;
        if (!f) {
            std::fprintf(stderr, "mathgen: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (mode == "--check") {
        std::ifstream f(argv[2], std::ios::binary);
        std::stringstream have;
        have << f.rdbuf();
        if (!f || have.str() != text) {
            std::fprintf(stderr, "mathgen: %s does not match the generator (mathgen --out)\n", argv[2]);
            return 1;
        }
        return 0;
    }
    return usage();
}
