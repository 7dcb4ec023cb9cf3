#pragma once
// Number rounding, text and parsing that give the same result everywhere: no locale, no dependence
// on the floating-point rounding mode.
#include <string>
#include <string_view>

namespace engine {

// Nearest integer with halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
float roundHalfEven(float v);
// The int conversions saturate at the int range; NaN gives 0.
int roundToInt(float v);
int floorToInt(float v);
int ceilToInt(float v);

// Shortest text that reads back to the same float: plain decimal for 1e-5 <= |v| < 1e15 ("75",
// "37.5", "0.00001"), scientific otherwise ("1E-07", "1.5E+21"); "NaN", "Infinity", "-Infinity".
std::string floatToString(float v);

// Strict: the whole text must be one number, no spaces, an optional leading '+'. NaN, infinity and
// values beyond the float range are rejected; values too small for a float read as zero. out is
// left unchanged on failure.
bool parseFloat(std::string_view text, float& out);
// Decimal only; values beyond the int range are rejected.
bool parseInt(std::string_view text, int& out);

} // namespace engine
