/*
 * Rounds floats, converts them to int, and turns floats and ints to and from text, keeping no
 * state between calls. The int conversions round within float first and then pass through one
 * saturating cast, so out-of-range input never reaches a plain cast. Formatting takes scientific
 * text apart into digits and an exponent and lays them out again. Both parsers strip a leading
 * plus, demand that the whole text is consumed, and write their result only after the last check.
 */
#include "engine/core/Numbers.h"
#include "engine/core/FloatChars.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace engine {

namespace {

// From 2^23 on every float is an integer.
constexpr float kIntegralFrom = 8388608.0f;

// floor by truncating conversion, which does not depend on the rounding mode; |v| < 2^23.
float floorSmall(float v) {
    // The cast truncates toward zero, so negative fractions land one too high: -2.5 gives -2,
    // which is above v and steps down to -3.
    float t = static_cast<float>(static_cast<int32_t>(v));
    return t > v ? t - 1.0f : t;
}

int saturate(float r) {
    if (std::isnan(r)) return 0;
    // The largest int is not a float, so the upper test uses 2^31 itself with >=; -2^31 is both a
    // float and a valid int, hence the strict <. Casting outside these bounds is undefined
    // behaviour.
    if (r >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (r < -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// A leading '+' is accepted once; from_chars itself refuses it.
bool stripPlus(std::string_view& text) {
    if (text.empty()) return false;
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Rejects "+", "++1" and "+-1". A true result also means text is not empty, which
        // parseFloat relies on when it calls front().
        if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    }
    return true;
}

} // namespace

float roundHalfEven(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= kIntegralFrom) return v;
    float f = floorSmall(v);
    float diff = v - f; // exact
    float r;
    if (diff > 0.5f)
        r = f + 1.0f;
    else if (diff < 0.5f)
        r = f;
    else
        r = (static_cast<int32_t>(f) % 2 == 0) ? f : f + 1.0f;
    // For -0.5, f is -1 and odd, so r becomes +0 and needs the sign of v back.
    if (r == 0.0f) r = std::copysign(0.0f, v);
    return r;
}

int roundToInt(float v) {
    return saturate(roundHalfEven(v));
}

int floorToInt(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= kIntegralFrom) return saturate(v);
    return saturate(floorSmall(v));
}

int ceilToInt(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= kIntegralFrom) return saturate(v);
    // Ceil is the mirrored floor: 2.3 becomes -2.3, floors to -3 and returns 3.
    return saturate(-floorSmall(-v));
}

std::string floatToString(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0f) return std::signbit(v) ? "-0" : "0";

    // Shortest round-trip digits and decimal exponent, from the scientific form "d.ddde±XX".
    char buf[64];
    auto res = floatToChars(buf, buf + sizeof buf, v);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    int n = static_cast<int>(digits.size());

    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            // The point falls after exponent + 1 digits. 1500 has digits "15" and exponent 3, so
            // two zeros are appended.
            if (exponent + 1 >= n) {
                out += digits;
                out.append(static_cast<size_t>(exponent + 1 - n), '0');
            } else {
                out += digits.substr(0, static_cast<size_t>(exponent + 1));
                out += '.';
                out += digits.substr(static_cast<size_t>(exponent + 1));
            }
        } else {
            out += "0.";
            // 0.00001 has exponent -5, so four zeros precede its digit.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "E-" : "E+";
        int e = std::abs(exponent);
        if (e < 10) out += '0';
        out += std::to_string(e);
    }
    return out;
}

bool parseFloat(std::string_view text, float& out) {
    if (!stripPlus(text)) return false;
    // from_chars would take "inf" and "nan"; a number here starts with a sign, a digit or a point.
    char c = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    float value = 0.0f;
    auto res = floatFromChars(first, last, value);
    // Checked before the error code, so trailing characters fail even when the number is out of
    // range.
    if (res.ptr != last) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Tell underflow (read as zero) from overflow (rejected).
        double d = 0.0;
        auto dres = floatFromChars(first, last, d);
        if (dres.ec != std::errc() || dres.ptr != last || !(std::fabs(d) < 1.0)) return false;
        // Keeps the sign: "-1e-60" reads as -0.
        value = std::copysign(0.0f, static_cast<float>(d));
    } else if (res.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

bool parseInt(std::string_view text, int& out) {
    if (!stripPlus(text)) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    int value = 0;
    auto res = std::from_chars(first, last, value, 10);
    // "12.5" stops at the point with value 12, and the pointer test rejects it.
    if (res.ec != std::errc() || res.ptr != last) return false;
    out = value;
    return true;
}

} // namespace engine
