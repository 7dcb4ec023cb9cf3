/*
 * Defines the small value types for geometry and colour together with scalar helpers, and keeps
 * the short operations inline while the longer ones are only declared. The types are plain floats
 * without hidden state, passed mostly by value, so operations return new values unless they are
 * assignments, setters or in-place normalisation. Scalar helpers come first because the vector
 * types use them for clamping, and quaternions and matrices in turn build on the vectors. Vector,
 * colour and quaternion equality allows a tolerance, whereas matrices compare exactly. Unit length
 * is a precondition that the rotation operators do not check.
 */
#pragma once
// Vectors, quaternions, matrices and colours. Left-handed, y up, z forward; angles in degrees at the
// API. Positive rotation about y turns +z toward +x; Euler angles apply z, then x, then y.
#include "engine/core/Elementary.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;
// Serves as the shortest length that can still be normalised, and squared as the tolerance of
// vector and colour equality.
inline constexpr float kEpsilon = 1e-5f;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

namespace mathf {

// Expects a <= b; with the limits swapped the lower test wins, so clamp(5, 10, 0) is 10. NaN fails
// both comparisons and passes through.
inline float clamp(float v, float a, float b) {
    return v < a ? a : (v > b ? b : v);
}
inline int clamp(int v, int a, int b) {
    return v < a ? a : (v > b ? b : v);
}
inline float clamp01(float v) {
    return clamp(v, 0.0f, 1.0f);
}
// Values of t outside 0..1 extrapolate: from 0 to 10 at t = 1.5 gives 15. At t = 1 rounding may
// leave the result slightly off b.
inline float lerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float lerp(float a, float b, float t) {
    return a + (b - a) * clamp01(t);
}
// 0 when a == b rather than a division by zero.
inline float inverseLerp(float a, float b, float v) {
    return a != b ? clamp01((v - a) / (b - a)) : 0.0f;
}
// Zero counts as positive, so the result is usable as a factor without wiping out what it
// multiplies.
inline float sign(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}
inline bool isFinite(float v) {
    return std::isfinite(v);
}
// Relative tolerance of 1e-6, with a floor of a few denormals so that 0 only equals 0.
inline bool approximately(float a, float b) {
    float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, 8.0f * std::numeric_limits<float>::denorm_min());
}
inline float moveTowards(float current, float target, float maxDelta) {
    // Returns target itself, so repeated steps end exactly on it and a comparison with == can
    // detect arrival. A negative maxDelta moves away from the target.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + sign(target - current) * maxDelta;
}
// t wrapped into [0, length); 0 for a length that is not positive.
inline float repeat(float t, float length) {
    if (!(length > 0.0f)) return 0.0f;
    // floor rounds down, not towards zero, which brings negative input into range: for -30 and
    // length 360 the quotient floors to -1 and the result is 330.
    float r = t - std::floor(t / length) * length;
    if (r < 0.0f) r = 0.0f;
    if (r >= length) r = 0.0f; // rounding of tiny negative inputs
    return r;
}
// Repeats over twice the length and folds the second half back. With length 3, t = 4 gives 3 - |4
// - 3| = 2; a length of 0 gives 0.
inline float pingPong(float t, float length) {
    t = repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
// Shortest signed difference in (-180, 180].
inline float deltaAngle(float current, float target) {
    // From 350 to 10 the difference -340 wraps to 20; from 10 to 350 it is 340, which becomes -20
    // below. A half turn stays at +180.
    float d = repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}
inline float moveTowardsAngle(float current, float target, float maxDelta) {
    float d = deltaAngle(current, target);
    // Hands back target as it was passed, so the angle can jump by a full turn here: stepping from
    // 350 towards 10 by 15 gives 365, and the next call returns 10.
    if (-maxDelta < d && d < maxDelta) return target;
    // Aims at current + d, not at target, so that the step takes the short way round; the result
    // is not wrapped.
    return moveTowards(current, current + d, maxDelta);
}
// The result may leave 0..360: halfway from 350 to 10 is 360.
inline float lerpAngle(float a, float b, float t) {
    return a + deltaAngle(a, b) * clamp01(t);
}
// Here t is the fraction of the way, not a position between from and to. The curve 3t^2 - 2t^3 has
// slope 0 at both ends: from 0 to 10, t = 0.25 gives 0.15625 and so 1.5625.
inline float smoothStep(float from, float to, float t) {
    t = clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}
// Critically damped spring towards target; velocity is carried by the caller between calls.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = kInfinity);

} // namespace mathf

// Starts as zero when default constructed, which normalized() relies on for its fallback.
struct Vector2 {
    float x = 0, y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    // There is no range check: an index other than 0 means y.
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    float sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector2 normalized() const {
        float m = magnitude();
        // A vector of length 1e-5 or less, or one whose length is NaN, becomes zero instead of
        // being divided. Callers should expect a result that is not of unit length in that case.
        return m > kEpsilon ? Vector2(x / m, y / m) : Vector2();
    }
    void normalize() { *this = normalized(); }

    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }
    static constexpr Vector2 up() { return {0, 1}; }
    static constexpr Vector2 down() { return {0, -1}; }
    static constexpr Vector2 left() { return {-1, 0}; }
    static constexpr Vector2 right() { return {1, 0}; }

    static float dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float distance(Vector2 a, Vector2 b) { return Vector2(a.x - b.x, a.y - b.y).magnitude(); }
    static Vector2 lerpUnclamped(Vector2 a, Vector2 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    static Vector2 lerp(Vector2 a, Vector2 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
    static Vector2 scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    // Taken per component, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
    // fmin and fmax pass over a NaN when the other value is a number.
    static Vector2 min(Vector2 a, Vector2 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y)}; }
    static Vector2 max(Vector2 a, Vector2 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y)}; }
    static Vector2 moveTowards(Vector2 current, Vector2 target, float maxDistanceDelta);
    static Vector2 clampMagnitude(Vector2 v, float maxLength);
    // Expects a unit normal; the length of direction is then kept.
    static Vector2 reflect(Vector2 direction, Vector2 normal);
    // Unsigned, in 0..180 degrees, and 0 when either vector is practically zero.
    static float angle(Vector2 from, Vector2 to);
    // Positive when to lies counter-clockwise of from.
    static float signedAngle(Vector2 from, Vector2 to);
    // A quarter turn counter-clockwise with the length kept: (1, 0) becomes (0, 1).
    static Vector2 perpendicular(Vector2 v) { return {-v.y, v.x}; }
};

// Used for points, directions and scales alike; which one is meant shows only in the matrix method
// it is passed to.
struct Vector3 {
    float x = 0, y = 0, z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Index 0 is x and 1 is y; other values reach z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector3 normalized() const {
        float m = magnitude();
        // The zero result is exact, so callers such as lookRotation can test sqrMagnitude() == 0
        // to find a missing direction.
        return m > kEpsilon ? Vector3(x / m, y / m, z / m) : Vector3();
    }
    void normalize() { *this = normalized(); }

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }

    static float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters, as swapping the arguments flips the sign. cross(up(), forward()) is right(),
    // and the length is the product of both lengths and the sine of the angle between them, so
    // parallel vectors give zero.
    static Vector3 cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float distance(Vector3 a, Vector3 b) {
        return Vector3(a.x - b.x, a.y - b.y, a.z - b.z).magnitude();
    }
    // Follows the straight line, so the length dips between directions that differ: halfway from
    // (1, 0, 0) to (0, 1, 0) it is 0.707. slerp keeps to the arc.
    static Vector3 lerpUnclamped(Vector3 a, Vector3 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    static Vector3 lerp(Vector3 a, Vector3 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
    static Vector3 scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static Vector3 min(Vector3 a, Vector3 b) {
        return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
    }
    static Vector3 max(Vector3 a, Vector3 b) {
        return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
    }
    static Vector3 moveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
    // Shortens a vector that is too long and keeps its direction; shorter ones come back
    // unchanged.
    static Vector3 clampMagnitude(Vector3 v, float maxLength);
    // The normal must be a unit vector, unlike the one given to project.
    static Vector3 reflect(Vector3 direction, Vector3 normal);
    // Zero when normal is (nearly) zero.
    static Vector3 project(Vector3 v, Vector3 normal);
    // Subtracts the part along planeNormal, which may have any length.
    static Vector3 projectOnPlane(Vector3 v, Vector3 planeNormal);
    static float angle(Vector3 from, Vector3 to);
    // Sign taken from the axis side of cross(from, to); positive for 0.
    static float signedAngle(Vector3 from, Vector3 to, Vector3 axis);
    // Interpolates direction along the arc and magnitude linearly; t clamped to 0..1.
    static Vector3 slerp(Vector3 a, Vector3 b, float t);
    // A t beyond 1 keeps turning past b and keeps changing the length at the same rate.
    static Vector3 slerpUnclamped(Vector3 a, Vector3 b, float t);
    // The turn limit is in radians, unlike the degrees used by angle and by
    // Quaternion::rotateTowards.
    static Vector3 rotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta,
                                 float maxMagnitudeDelta);
    // The caller must keep velocity between calls and pass the same variable again; it is read as
    // well as written, and is set to zero when the target would be overshot.
    static Vector3 smoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                              float deltaTime, float maxSpeed = kInfinity);
};

// All four components count in lengths, distances and dot products; w has no special treatment.
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // For homogeneous coordinates: w = 1 makes v a point that a matrix translates, w = 0 a
    // direction that it does not.
    constexpr Vector4(Vector3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    Vector4 normalized() const {
        float m = magnitude();
        return m > kEpsilon ? Vector4(x / m, y / m, z / m, w / m) : Vector4();
    }
    void normalize() { *this = normalized(); }
    // Drops w without dividing by it.
    Vector3 xyz() const { return {x, y, z}; }

    static constexpr Vector4 zero() { return {0, 0, 0, 0}; }
    static constexpr Vector4 one() { return {1, 1, 1, 1}; }

    static float dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static float distance(Vector4 a, Vector4 b) {
        return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w).magnitude();
    }
    static Vector4 lerpUnclamped(Vector4 a, Vector4 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    }
    static Vector4 lerp(Vector4 a, Vector4 b, float t) { return lerpUnclamped(a, b, mathf::clamp01(t)); }
    static Vector4 scale(Vector4 a, Vector4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
    static Vector4 min(Vector4 a, Vector4 b) {
        return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
    }
    static Vector4 max(Vector4 a, Vector4 b) {
        return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
    }
    static Vector4 moveTowards(Vector4 current, Vector4 target, float maxDistanceDelta);
    static Vector4 clampMagnitude(Vector4 v, float maxLength);
    static Vector4 reflect(Vector4 direction, Vector4 normal);
    static float angle(Vector4 from, Vector4 to);
};

// Compound assignment and comparison, written once for the three vector types.
#define ENGINE_VECTOR_OPERATORS(V)                                                                           \
    inline V& operator+=(V& a, V b) {                                                                        \
        return a = a + b;                                                                                    \
    }                                                                                                        \
    inline V& operator-=(V& a, V b) {                                                                        \
        return a = a - b;                                                                                    \
    }                                                                                                        \
    inline V& operator*=(V& a, float s) {                                                                    \
        return a = a * s;                                                                                    \
    }                                                                                                        \
    inline V& operator/=(V& a, float s) {                                                                    \
        return a = a / s;                                                                                    \
    }                                                                                                        \
    inline V scale(V a, V b) {                                                                               \
        return V::scale(a, b);                                                                               \
    }                                                                                                        \
    /* Equal when the squared distance is below 1e-10. */                                                    \
    inline bool operator==(V a, V b) {                                                                       \
        return (a - b).sqrMagnitude() < kEpsilon * kEpsilon;                                                 \
    }                                                                                                        \
    inline bool operator!=(V a, V b) {                                                                       \
        return !(a == b);                                                                                    \
    }

// The four basic operators are written out per type and must come before the macro's use, because
// the functions it makes are not templates and need them declared already.
inline Vector2 operator+(Vector2 a, Vector2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vector2 operator-(Vector2 a, Vector2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vector2 operator-(Vector2 a) {
    return {-a.x, -a.y};
}
inline Vector2 operator+(Vector2 a) {
    return a;
}
// Scalar factors work from either side; a product of two vectors is deliberately spelled as dot or
// scale.
inline Vector2 operator*(Vector2 a, float s) {
    return {a.x * s, a.y * s};
}
inline Vector2 operator*(float s, Vector2 a) {
    return {a.x * s, a.y * s};
}
// Has no guard: a zero divisor gives infinities or NaN, so normalized() checks the length first.
inline Vector2 operator/(Vector2 a, float s) {
    return {a.x / s, a.y / s};
}
// The equality made here is not transitive: with x at 0, 0.8e-5 and 1.6e-5, neighbours are equal
// but the two ends are not. Such vectors do not suit containers that need strict equality.
ENGINE_VECTOR_OPERATORS(Vector2)

inline Vector3 operator+(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator-(Vector3 a) {
    return {-a.x, -a.y, -a.z};
}
inline Vector3 operator+(Vector3 a) {
    return a;
}
inline Vector3 operator*(Vector3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vector3 operator*(float s, Vector3 a) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vector3 operator/(Vector3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
// Needs the Vector3 operators above, for the same reason as with Vector2.
ENGINE_VECTOR_OPERATORS(Vector3)

inline Vector4 operator+(Vector4 a, Vector4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4 operator-(Vector4 a, Vector4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4 operator-(Vector4 a) {
    return {-a.x, -a.y, -a.z, -a.w};
}
inline Vector4 operator+(Vector4 a) {
    return a;
}
inline Vector4 operator*(Vector4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Vector4 operator*(float s, Vector4 a) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Vector4 operator/(Vector4 a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}
// The last use; the macro is then undefined so that it does not leak into files that include this
// one.
ENGINE_VECTOR_OPERATORS(Vector4)

#undef ENGINE_VECTOR_OPERATORS

inline Vector3 toVector3(Vector2 v) {
    return {v.x, v.y, 0.0f};
}
// Discards z, so going to Vector2 and back loses depth.
inline Vector2 toVector2(Vector3 v) {
    return {v.x, v.y};
}

// A rotation by angle a about a unit axis is stored as axis * sin(a / 2) and w = cos(a / 2).
// Negating all four components gives the same rotation, which is why the interpolation and angle
// routines look at the sign of the dot product.
struct Quaternion {
    // The default is the identity rotation, not four zeros, so a fresh object can be used at once.
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // Rotation by z, then x, then y degrees: angleAxis(y, up) * angleAxis(x, right) * angleAxis(z, forward).
    static Quaternion euler(float xDeg, float yDeg, float zDeg);
    // Takes the angles in the form eulerAngles returns, so the two can be chained.
    static Quaternion euler(Vector3 degrees) { return euler(degrees.x, degrees.y, degrees.z); }
    // Each component in [0, 360). At the poles (x = ±90) z reads as 0 and y carries the yaw.
    Vector3 eulerAngles() const;
    // Identity for a zero axis.
    static Quaternion angleAxis(float degrees, Vector3 axis);
    // angle in [0, 360]; axis (1, 0, 0) for a rotation of 0.
    void toAngleAxis(float& angleDeg, Vector3& axis) const;
    // z along forward, y as near up as possible. Zero forward gives identity; forward parallel to up
    // gives the shortest rotation from +z to forward.
    static Quaternion lookRotation(Vector3 forward, Vector3 up = Vector3::up());
    // Shortest rotation taking the direction of from to that of to; 180 degrees about a perpendicular
    // axis for opposite vectors; identity when either is zero.
    static Quaternion fromToRotation(Vector3 from, Vector3 to);

    // For unit quaternions this is the cosine of half the angle between them, negative when the
    // two lie on opposite signs.
    static float dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Degrees between the two rotations, in [0, 180]; 0 when (nearly) equal.
    static float angle(Quaternion a, Quaternion b);
    static Quaternion slerp(Quaternion a, Quaternion b, float t) {
        return slerpUnclamped(a, b, mathf::clamp01(t));
    }
    // Turns at constant speed along the shorter arc; t outside 0..1 goes on past either end,
    // unless the rotations are so close that the straight blend takes over.
    static Quaternion slerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion lerp(Quaternion a, Quaternion b, float t) {
        return lerpUnclamped(a, b, mathf::clamp01(t));
    }
    // Blends the components and normalises. It costs no trigonometry, but for widely separated
    // rotations the speed is uneven, fastest in the middle.
    static Quaternion lerpUnclamped(Quaternion a, Quaternion b, float t);
    // Stops at to without overshooting. Rotations within about 0.16 degrees count as arrived,
    // whatever the limit.
    static Quaternion rotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
    // Identity for a zero quaternion.
    static Quaternion inverse(Quaternion q);
    // Gives the identity when the length is below kEpsilon or not finite.
    static Quaternion normalize(Quaternion q);

    Quaternion normalized() const { return normalize(*this); }
    void normalize() { *this = normalize(*this); }
    // Equals the inverse for unit quaternions only; inverse also divides by the squared length.
    Quaternion conjugate() const { return {-x, -y, -z, w}; }
};

// The product applies b first and then a, matching (a * b) * v == a * (b * v) up to rounding.
// Nothing is normalised here, so a long chain of products drifts from unit length and needs
// normalize now and then.
inline Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Puts b on the right, so the added turn happens in a's own axes; for a turn in the outer axes
// write a = b * a.
inline Quaternion& operator*=(Quaternion& a, Quaternion b) {
    return a = a * b;
}

// Rotates v (q is expected to be unit length).
inline Vector3 operator*(Quaternion q, Vector3 v) {
    Vector3 u(q.x, q.y, q.z);
    // A shorter form of q * v * conjugate(q) using two cross products. For 90 degrees about y and
    // v = (0, 0, 1), t is (1.414, 0, 0); then v + t * w is (1, 0, 1), the last term is (0, 0, -1),
    // and the result is (1, 0, 0).
    Vector3 t = Vector3::cross(u, v) * 2.0f;
    return v + t * q.w + Vector3::cross(u, t);
}

// Same rotation within a tolerance of about 0.16 degrees (dot > 1 - 1e-6).
inline bool operator==(Quaternion a, Quaternion b) {
    // Expects unit quaternions, and the sign counts: q and -q compare unequal, although
    // Quaternion::angle reports 0 between them.
    return Quaternion::dot(a, b) > 1.0f - 1e-6f;
}
inline bool operator!=(Quaternion a, Quaternion b) {
    return !(a == b);
}

// Column-major: m[col * 4 + row]. Points are column vectors: M * p.
struct Matrix4x4 {
    // A default matrix is all zeros, not the identity; perspective depends on this for the
    // elements it does not set.
    float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    // Arguments are row first although storage runs by column: (0, 3), the x translation, is
    // m[12]. Indices are not checked.
    float& operator()(int row, int col) { return m[col * 4 + row]; }
    float operator()(int row, int col) const { return m[col * 4 + row]; }

    static Matrix4x4 identity();
    static Matrix4x4 zero() { return Matrix4x4(); }
    static Matrix4x4 translate(Vector3 t);
    static Matrix4x4 rotate(Quaternion q);
    static Matrix4x4 scale(Vector3 s);
    // Scales first, then rotates, then translates. rot has to be of unit length, or the scale is
    // distorted.
    static Matrix4x4 trs(Vector3 pos, Quaternion rot, Vector3 scale);
    // Perspective and orthographic projections from view space (x right, y up, z forward) to OpenGL
    // clip space (after the divide x, y, z in [-1, 1], near -> -1, far -> +1). Degenerate arguments
    // (zero aspect, near == far, ...) give identity.
    static Matrix4x4 perspective(float fovYDeg, float aspect, float zNear, float zFar);
    // Takes the edges of the view box; swapping bottom and top flips the image vertically.
    static Matrix4x4 ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    // World-to-view matrix of a camera at eye looking at target (view space as above).
    static Matrix4x4 lookAt(Vector3 eye, Vector3 target, Vector3 up = Vector3::up());

    Vector3 multiplyPoint(Vector3 p) const;    // with the perspective divide
    Vector3 multiplyPoint3x4(Vector3 p) const; // affine part only
    Vector3 multiplyVector(Vector3 v) const;   // upper 3x3 only
    // General inverse; the zero matrix when singular (see tryInverse).
    Matrix4x4 inverse() const;
    // Returns false and leaves out unchanged when there is no inverse, which tells failure apart
    // from a real result.
    bool tryInverse(Matrix4x4& out) const;
    Matrix4x4 transpose() const;
    float determinant() const;

    // Columns 0 to 2 are the images of the x, y and z axes, scale included, and column 3 is the
    // translation.
    Vector4 getColumn(int i) const { return {m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]}; }
    void setColumn(int i, Vector4 v) {
        m[i * 4] = v.x;
        m[i * 4 + 1] = v.y;
        m[i * 4 + 2] = v.z;
        m[i * 4 + 3] = v.w;
    }
    // Steps by four because neighbours in a row lie one column apart in memory.
    Vector4 getRow(int i) const { return {m[i], m[4 + i], m[8 + i], m[12 + i]}; }
    void setRow(int i, Vector4 v) {
        m[i] = v.x;
        m[4 + i] = v.y;
        m[8 + i] = v.z;
        m[12 + i] = v.w;
    }
    // The translation column, which is where the origin lands under an affine matrix.
    Vector3 getPosition() const { return {m[12], m[13], m[14]}; }
    // Rotation of the upper 3x3, assumed orthogonal up to scale.
    Quaternion rotation() const;
    // The lengths of the three axis columns. They match the scale given to trs apart from its
    // signs, and do not describe a shear.
    Vector3 lossyScale() const;
};

// The right factor acts first: (a * b) * v transforms v by b and then by a.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
// Keeps w as computed, with no divide, so clip-space results come out whole.
Vector4 operator*(const Matrix4x4& a, Vector4 v);
// Exact comparison of every element.
bool operator==(const Matrix4x4& a, const Matrix4x4& b);
inline bool operator!=(const Matrix4x4& a, const Matrix4x4& b) {
    return !(a == b);
}

// Channels are nominally 0..1 but are not limited here; sums and products may leave that range,
// and toBytes is where they are clamped.
struct Color {
    // Alpha starts at 1, so a default colour is opaque black, unlike clear().
    float r = 0, g = 0, b = 0, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    // A warmer yellow than (1, 1, 0): green is about 0.922 and blue about 0.016, so it does not
    // equal the sum of red() and green().
    static constexpr Color yellow() { return {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}; }
    static constexpr Color cyan() { return {0, 1, 1, 1}; }
    static constexpr Color magenta() { return {1, 0, 1, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    static constexpr Color grey() { return gray(); }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    // Bytes 0..255 to 0..1.
    static constexpr Color fromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        // Dividing by 255 makes the full byte exactly 1. 128 becomes about 0.502, and toBytes
        // rounds it back to 128.
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // Each channel clamped to 0..1 and rounded to the nearest byte.
    void toBytes(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const;

    // Alpha is blended like the other channels, and colour is not weighted by it. A t outside 0..1
    // can give channels outside that range too.
    static Color lerpUnclamped(Color x, Color y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    static Color lerp(Color x, Color y, float t) { return lerpUnclamped(x, y, mathf::clamp01(t)); }

    // The weights add up to 1, so a grey keeps its own value, and green counts most: pure green
    // gives 0.587. Alpha is ignored.
    float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    // Leaves alpha out. A result above 1 shows that a colour channel would be cut off by toBytes.
    float maxColorComponent() const { return std::fmax(std::fmax(r, g), b); }
};

// Works on alpha too: the sum of two opaque colours has alpha 2.
inline Color operator+(Color x, Color y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
inline Color operator-(Color x, Color y) {
    return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
}
// Channel by channel, as for tinting; white() leaves the other colour unchanged.
inline Color operator*(Color x, Color y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
// Scales alpha with the rest, so white() * 0.5 is half transparent as well as darker. To change
// brightness alone, put the old alpha back afterwards.
inline Color operator*(Color x, float s) {
    return {x.r * s, x.g * s, x.b * s, x.a * s};
}
inline Color operator*(float s, Color x) {
    return x * s;
}
// Unguarded, as with the vectors: dividing by 0 gives infinities or NaN.
inline Color operator/(Color x, float s) {
    return {x.r / s, x.g / s, x.b / s, x.a / s};
}
inline Color& operator+=(Color& x, Color y) {
    return x = x + y;
}
inline Color& operator-=(Color& x, Color y) {
    return x = x - y;
}
inline Color& operator*=(Color& x, Color y) {
    return x = x * y;
}
inline Color& operator*=(Color& x, float s) {
    return x = x * s;
}
inline Color& operator/=(Color& x, float s) {
    return x = x / s;
}
// Same tolerance as the vectors: squared distance of the four channels below 1e-10.
inline bool operator==(Color x, Color y) {
    // Goes through Vector4 to reuse its squared length. Alpha is included, so clear() and black()
    // differ.
    return Vector4(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a).sqrMagnitude() < kEpsilon * kEpsilon;
}
inline bool operator!=(Color x, Color y) {
    return !(x == y);
}

} // namespace engine
