#pragma once
// The engine's own elementary functions: the same bits on every platform and C library, so a run
// replays identically in the browser and on the desktop. Plain IEEE arithmetic only, compiled
// without fused multiply-add. Float functions work in double and round once (within 0.5 ulp plus a
// hair, correctly rounded but for rare near-halfway cases); the double ones stay within 1 ulp.
// Arguments of any size are reduced exactly; special values follow the C library's rules.
//
// Game and engine code call these instead of std::sin and friends. The program also answers the C
// library's float names (sinf, cosf, ...) with them, so the physics and navigation libraries get
// the same results (ElementaryNames.cpp).

namespace engine::emath {

float sin(float x);
float cos(float x);
void sincos(float x, float& s, float& c);
float tan(float x);
float asin(float x);
float acos(float x);
float atan(float x);
float atan2(float y, float x);
float exp(float x);
float exp2(float x);
float log(float x);
float log2(float x);
float pow(float x, float y);
float cbrt(float x);
float hypot(float x, float y);

double sin(double x);
double cos(double x);
double atan(double x);
double atan2(double y, double x);

} // namespace engine::emath
