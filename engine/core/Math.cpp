/*
 * Holds the longer routines behind the vector, quaternion, matrix and colour types; they keep no
 * state, and results depend on the arguments alone. The vector types share templates for stepping,
 * clamping and angles, while direction interpolation goes through Quaternion::angleAxis. Rotations
 * read from axes or matrices meet in fromRotationMatrix, and eulerAngles undoes what euler builds.
 * Steps that lose precision run in double and are narrowed at the end. Degenerate input, such as a
 * zero axis or a singular matrix, is caught before a division and gives a defined fallback.
 */
#include "engine/core/Math.h"

#include <algorithm>

namespace engine {

namespace {

// Below this product of squared lengths an angle between vectors is taken as 0.
constexpr float kEpsilonNormalSqrt = 1e-15f;

// Works for any of the vector types, because it needs only their operators and magnitude().
template <typename V>
V moveTowardsImpl(V current, V target, float maxDistanceDelta) {
    V diff = target - current;
    float dist = diff.magnitude();
    // Returning target itself makes the last step land exactly, without rounding. The zero test
    // matters for a negative step: 0 <= -1 is false, and the division below would then give NaN.
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + diff / dist * maxDistanceDelta;
}

template <typename V>
V clampMagnitudeImpl(V v, float maxLength) {
    // Comparing squares spares the square root for vectors already short enough. With v = (3, 4)
    // and maxLength 2, 25 > 4, so the result is (0.6, 0.8) * 2 = (1.2, 1.6). An infinite maxLength
    // leaves a finite v unchanged.
    if (v.sqrMagnitude() > maxLength * maxLength) return v.normalized() * maxLength;
    return v;
}

template <typename V>
float angleImpl(V from, V to) {
    // The root of the product of squares is the product of the two lengths, found with one square
    // root. For (1, 0) and (0, 2) it is 2, the dot product is 0, and the angle is 90.
    float denom = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    if (denom < kEpsilonNormalSqrt) return 0.0f;
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos has no real
    // result.
    float d = mathf::clamp(V::dot(from, to) / denom, -1.0f, 1.0f);
    return emath::acos(d) * kRad2Deg;
}

// Any unit vector perpendicular to the unit vector n.
Vector3 perpendicularTo(Vector3 n) {
    // The cross product with x shrinks to nothing when n lies along x, so y takes over there; n
    // cannot be near both axes. For n = (0, 0, 1) the first try gives (0, -1, 0).
    Vector3 axis = Vector3::cross(Vector3::right(), n);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::cross(Vector3::up(), n);
    return axis.normalized();
}

// Rotation of a 3x3 rotation matrix given by its elements r[row][col].
Quaternion fromRotationMatrix(const double r[3][3]) {
    double x, y, z, w;
    double trace = r[0][0] + r[1][1] + r[2][2];
    // Each branch solves for one component first and divides by s, which is four times that
    // component. Choosing w for a positive trace, and otherwise the component of the largest
    // diagonal element, keeps s at 2 or more for a true rotation. The identity has trace 3, so s =
    // 4 and w = 1; a half turn about x has diagonal (1, -1, -1), so the next branch gives s = 4, x
    // = 1 and w = 0.
    if (trace > 0.0) {
        double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (r[2][1] - r[1][2]) / s;
        y = (r[0][2] - r[2][0]) / s;
        z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2.0;
        w = (r[2][1] - r[1][2]) / s;
        x = 0.25 * s;
        y = (r[0][1] + r[1][0]) / s;
        z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2.0;
        w = (r[0][2] - r[2][0]) / s;
        x = (r[0][1] + r[1][0]) / s;
        y = 0.25 * s;
        z = (r[1][2] + r[2][1]) / s;
    } else {
        double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2.0;
        w = (r[1][0] - r[0][1]) / s;
        x = (r[0][2] + r[2][0]) / s;
        y = (r[1][2] + r[2][1]) / s;
        z = 0.25 * s;
    }
    // Takes out the small length error left when the matrix elements were themselves rounded.
    return Quaternion::normalize(Quaternion(static_cast<float>(x), static_cast<float>(y),
                                            static_cast<float>(z), static_cast<float>(w)));
}

// Degrees wrapped into [0, 360), with -0 read as 0.
float wrapDegrees(double deg) {
    // fmod keeps the sign of its input, so -30 stays -30 here and becomes 330 on the next line.
    double d = std::fmod(deg, 360.0);
    if (d < 0.0) d += 360.0;
    float f = static_cast<float>(d);
    // A tiny negative angle such as -1e-12 becomes just under 360 in double and rounds to 360 as a
    // float, which would fall outside the range.
    if (f >= 360.0f || f == 0.0f) f = 0.0f;
    return f;
}

} // namespace

namespace mathf {

float smoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed) {
    // The floor keeps omega finite when smoothTime is zero or negative.
    smoothTime = std::fmax(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTo = target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance left to cover limits the speed, and the target is then moved to match.
    // The real target stays in originalTo for the overshoot test. An infinite maxSpeed leaves
    // change as it is.
    change = clamp(change, -maxChange, maxChange);
    target = current - change;
    // With current 0, target 10, velocity 0, smoothTime 1 and deltaTime 0.5: omega = 2, change =
    // -10 and temp = -10. The new velocity is 20 * 0.3683 = 7.37 and the output is 10 - 20 *
    // 0.3683 = 2.63.
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // Never overshoot the target.
    if ((originalTo - current > 0.0f) == (output > originalTo)) {
        output = originalTo;
        velocity = 0.0f;
    }
    return output;
}

} // namespace mathf

// ---- Vector2 ----

Vector2 Vector2::moveTowards(Vector2 current, Vector2 target, float maxDistanceDelta) {
    return moveTowardsImpl(current, target, maxDistanceDelta);
}
Vector2 Vector2::clampMagnitude(Vector2 v, float maxLength) {
    return clampMagnitudeImpl(v, maxLength);
}
Vector2 Vector2::reflect(Vector2 direction, Vector2 normal) {
    // The normal must have unit length, as its square scales the correction. Direction (1, -1) on
    // normal (0, 1) has dot product -1 and gives (1, 1).
    return direction - 2.0f * dot(normal, direction) * normal;
}
float Vector2::angle(Vector2 from, Vector2 to) {
    return angleImpl(from, to);
}
float Vector2::signedAngle(Vector2 from, Vector2 to) {
    // The sign comes from the z part of the cross product. That is 0 for parallel and opposite
    // vectors, and sign(0) is +1, so opposite vectors give +180.
    return angle(from, to) * mathf::sign(from.x * to.y - from.y * to.x);
}

// ---- Vector3 ----

Vector3 Vector3::moveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
    return moveTowardsImpl(current, target, maxDistanceDelta);
}
Vector3 Vector3::clampMagnitude(Vector3 v, float maxLength) {
    return clampMagnitudeImpl(v, maxLength);
}
Vector3 Vector3::reflect(Vector3 direction, Vector3 normal) {
    return direction - 2.0f * dot(normal, direction) * normal;
}
Vector3 Vector3::project(Vector3 v, Vector3 normal) {
    // Dividing by the squared length means the normal may have any length. For v = (3, 4, 0) and
    // normal (2, 0, 0), 6 / 4 = 1.5 and the result is (3, 0, 0).
    float sqr = dot(normal, normal);
    if (sqr < kEpsilonNormalSqrt) return zero();
    return normal * (dot(v, normal) / sqr);
}
Vector3 Vector3::projectOnPlane(Vector3 v, Vector3 planeNormal) {
    // When project returns zero for a vanishing normal, v comes back unchanged.
    return v - project(v, planeNormal);
}
float Vector3::angle(Vector3 from, Vector3 to) {
    return angleImpl(from, to);
}
float Vector3::signedAngle(Vector3 from, Vector3 to, Vector3 axis) {
    // Only the side of the axis matters, not its length; the angle itself is not measured in the
    // plane across the axis.
    return angle(from, to) * mathf::sign(dot(axis, cross(from, to)));
}

Vector3 Vector3::slerp(Vector3 a, Vector3 b, float t) {
    return slerpUnclamped(a, b, mathf::clamp01(t));
}

Vector3 Vector3::slerpUnclamped(Vector3 a, Vector3 b, float t) {
    float la = a.magnitude();
    float lb = b.magnitude();
    // A vector this short has no usable direction, so the components are interpolated instead of
    // an angle.
    if (la < kEpsilon || lb < kEpsilon) return lerpUnclamped(a, b, t);
    Vector3 na = a / la;
    Vector3 nb = b / lb;
    float d = mathf::clamp(dot(na, nb), -1.0f, 1.0f);
    float theta = emath::acos(d);
    // For equal directions the cross product is zero and gives no axis to turn about.
    if (theta < 1e-6f) return lerpUnclamped(a, b, t);
    // Within about 0.08 degrees of opposite the cross product is too small to trust, and any
    // perpendicular axis serves as the half turn.
    Vector3 axis = d < -1.0f + 1e-6f ? perpendicularTo(na) : cross(na, nb).normalized();
    Vector3 dir = Quaternion::angleAxis(theta * t * kRad2Deg, axis) * na;
    // Direction and length are blended apart: from (2, 0, 0) to (0, 4, 0) at t = 0.5 the direction
    // is at 45 degrees and the length is 3, giving about (2.12, 2.12, 0).
    return dir * mathf::lerpUnclamped(la, lb, t);
}

Vector3 Vector3::rotateTowards(Vector3 current, Vector3 target, float maxRadiansDelta,
                               float maxMagnitudeDelta) {
    float la = current.magnitude();
    float lb = target.magnitude();
    // Without a direction to turn from or to, only the length limit applies.
    if (la < kEpsilon || lb < kEpsilon) return moveTowards(current, target, maxMagnitudeDelta);
    Vector3 na = current / la;
    Vector3 nb = target / lb;
    float d = mathf::clamp(dot(na, nb), -1.0f, 1.0f);
    float theta = emath::acos(d);
    Vector3 dir;
    // Taking the target's direction whole avoids both overshoot and a rotation about a vanishing
    // axis.
    if (theta <= maxRadiansDelta) {
        dir = nb;
    } else {
        Vector3 axis = d < -1.0f + 1e-6f ? perpendicularTo(na) : cross(na, nb).normalized();
        dir = Quaternion::angleAxis(maxRadiansDelta * kRad2Deg, axis) * na;
    }
    // The length has its own limit: (1, 0, 0) towards (0, 3, 0) with limits 0.5 and 1 turns by 0.5
    // radians and grows to length 2.
    return dir * mathf::moveTowards(la, lb, maxMagnitudeDelta);
}

// The same spring as mathf::smoothDamp, solved for all components together. Running the scalar
// form on each axis would apply maxSpeed per axis and bend the path.
Vector3 Vector3::smoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                            float deltaTime, float maxSpeed) {
    smoothTime = std::fmax(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vector3 change = current - target;
    Vector3 originalTo = target;
    // Limited by length rather than per component, so the direction towards the target is kept.
    change = clampMagnitude(change, maxSpeed * smoothTime);
    target = current - change;
    Vector3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    Vector3 output = target + (change + temp) * exp;
    // Never overshoot the target.
    if (dot(originalTo - current, output - originalTo) > 0.0f) {
        output = originalTo;
        velocity = zero();
    }
    return output;
}

// ---- Vector4 ----

Vector4 Vector4::moveTowards(Vector4 current, Vector4 target, float maxDistanceDelta) {
    return moveTowardsImpl(current, target, maxDistanceDelta);
}
Vector4 Vector4::clampMagnitude(Vector4 v, float maxLength) {
    return clampMagnitudeImpl(v, maxLength);
}
Vector4 Vector4::reflect(Vector4 direction, Vector4 normal) {
    return direction - 2.0f * dot(normal, direction) * normal;
}
float Vector4::angle(Vector4 from, Vector4 to) {
    return angleImpl(from, to);
}

// ---- Quaternion ----

Quaternion Quaternion::euler(float xDeg, float yDeg, float zDeg) {
    // Degrees to half the angle in radians, hence pi / 360: quaternion components are sines and
    // cosines of half angles. For euler(0, 90, 0) both sy and cy are 0.7071, which gives (0,
    // 0.7071, 0, 0.7071).
    double hx = static_cast<double>(xDeg) * (3.14159265358979323846 / 360.0);
    double hy = static_cast<double>(yDeg) * (3.14159265358979323846 / 360.0);
    double hz = static_cast<double>(zDeg) * (3.14159265358979323846 / 360.0);
    double sx = emath::sin(hx), cx = emath::cos(hx);
    double sy = emath::sin(hy), cy = emath::cos(hy);
    double sz = emath::sin(hz), cz = emath::cos(hz);
    // (y about up) * (x about right) * (z about forward), expanded.
    return {static_cast<float>(cy * sx * cz + sy * cx * sz), static_cast<float>(sy * cx * cz - cy * sx * sz),
            static_cast<float>(cy * cx * sz - sy * sx * cz), static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

Vector3 Quaternion::eulerAngles() const {
    double qx = x, qy = y, qz = z, qw = w;
    double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    // Written as a negated test so that NaN is refused along with a zero length.
    if (!(n > 0.0) || !std::isfinite(n)) return Vector3::zero();
    qx /= n;
    qy /= n;
    qz /= n;
    qw /= n;
    // Elements of the rotation matrix R = Ry * Rx * Rz that the angles are read from.
    double r00 = 1.0 - 2.0 * (qy * qy + qz * qz);
    double r02 = 2.0 * (qx * qz + qw * qy);
    double r10 = 2.0 * (qx * qy + qw * qz);
    double r11 = 1.0 - 2.0 * (qx * qx + qz * qz);
    double r12 = 2.0 * (qy * qz - qw * qx);
    double r20 = 2.0 * (qx * qz - qw * qy);
    double r22 = 1.0 - 2.0 * (qx * qx + qy * qy);
    double sinX = -r12;
    // r10 and r11 are cos x times the sine and cosine of z, so this is |cos x| and x comes out
    // between -90 and 90 before wrapping. An input x of 120 therefore returns as the equal
    // rotation (60, 180, 180).
    double cosX = std::sqrt(r10 * r10 + r11 * r11);
    double ax = emath::atan2(sinX, cosX); // atan2 stays finite where asin would see |sin| > 1
    double ay, az;
    if (cosX > 1e-5) {
        ay = emath::atan2(r02, r22);
        az = emath::atan2(r10, r11);
    } else {
        // Looking straight up or down: y and z turn about the same axis, so z is folded into y.
        az = 0.0;
        // With x = 90 only y - z can be recovered: euler(90, 30, 10) reads back as (90, 20, 0).
        // With x = -90 it is y + z.
        ay = emath::atan2(-r20, r00);
    }
    constexpr double toDeg = 180.0 / 3.14159265358979323846;
    return {wrapDegrees(ax * toDeg), wrapDegrees(ay * toDeg), wrapDegrees(az * toDeg)};
}

Quaternion Quaternion::angleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.normalized();
    // The exact comparison is enough because normalized() returns a true zero vector for an axis
    // that is too short.
    if (n.sqrMagnitude() == 0.0f) return identity();
    double half = static_cast<double>(degrees) * (3.14159265358979323846 / 360.0);
    float s = static_cast<float>(emath::sin(half));
    // The angle is not reduced first: 360 degrees gives w = -1, which is the identity rotation
    // with the opposite sign.
    return {n.x * s, n.y * s, n.z * s, static_cast<float>(emath::cos(half))};
}

void Quaternion::toAngleAxis(float& angleDeg, Vector3& axis) const {
    Quaternion q = normalized();
    float cw = mathf::clamp(q.w, -1.0f, 1.0f);
    // w is the cosine of half the angle, so a negative w yields more than 180 degrees. For (0,
    // 0.7071, 0, 0.7071) this is 2 * 45 = 90.
    angleDeg = 2.0f * emath::acos(cw) * kRad2Deg;
    float s = std::sqrt(std::fmax(0.0f, 1.0f - cw * cw));
    // Near w = 1 or -1 the vector part is almost zero and its direction is lost; dividing by s
    // would only magnify rounding.
    if (s < 1e-6f) {
        axis = Vector3::right();
        return;
    }
    axis = Vector3(q.x / s, q.y / s, q.z / s).normalized();
}

Quaternion Quaternion::lookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0.0f) return identity();
    // Up crossed with forward gives right in this handedness. For forward (1, 0, 0) and up y, r is
    // (0, 0, -1) and u is (0, 1, 0), a turn of 90 degrees about y.
    Vector3 r = Vector3::cross(up, f);
    // The limit grows with the length of up, so that a long up vector parallel to forward is still
    // recognised.
    if (r.sqrMagnitude() < 1e-12f * std::fmax(1.0f, up.sqrMagnitude()))
        return fromToRotation(Vector3::forward(), f);
    r.normalize();
    // Lengths between 1e-6 and 1e-5 pass the test above, yet normalize turns them into zero, which
    // could not serve as a matrix column.
    if (r.sqrMagnitude() == 0.0f) return fromToRotation(Vector3::forward(), f);
    // Already of unit length, since f and r are perpendicular unit vectors.
    Vector3 u = Vector3::cross(f, r);
    // Columns of the rotation matrix are the rotated axes right, up, forward.
    const double m[3][3] = {{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}};
    return fromRotationMatrix(m);
}

Quaternion Quaternion::fromToRotation(Vector3 from, Vector3 to) {
    // In double: near-opposite vectors leave w = 1 + dot as a small difference of large terms.
    double la = std::sqrt(double(from.x) * from.x + double(from.y) * from.y + double(from.z) * from.z);
    double lb = std::sqrt(double(to.x) * to.x + double(to.y) * to.y + double(to.z) * to.z);
    // The negated comparisons also turn NaN lengths away.
    if (!(la > 1e-12) || !(lb > 1e-12) || !std::isfinite(la) || !std::isfinite(lb)) return identity();
    double ax = from.x / la, ay = from.y / la, az = from.z / la;
    double bx = to.x / lb, by = to.y / lb, bz = to.z / lb;
    double d = ax * bx + ay * by + az * bz;
    // Here the cross product and w both vanish, leaving nothing to normalise; w = 0 with a unit
    // axis is a half turn.
    if (d < -1.0 + 1e-13) {
        Vector3 axis = perpendicularTo(Vector3(float(ax), float(ay), float(az)));
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    // The cross product has length sin a and w is 1 + cos a, whose ratio is tan(a / 2), so
    // normalising gives the half-angle form without trigonometry. From x to y this is (0, 0, 1)
    // with w = 1, normalised to (0, 0, 0.707, 0.707): 90 degrees about z.
    double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx, w = 1.0 + d;
    double n = std::sqrt(cx * cx + cy * cy + cz * cz + w * w);
    return {float(cx / n), float(cy / n), float(cz / n), float(w / n)};
}

float Quaternion::angle(Quaternion a, Quaternion b) {
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped.
    float d = std::fmin(std::fabs(dot(a, b)), 1.0f);
    // Differences below about 0.16 degrees read as exactly 0, which rotateTowards tests for.
    if (d > 1.0f - 1e-6f) return 0.0f;
    return emath::acos(d) * 2.0f * kRad2Deg;
}

Quaternion Quaternion::slerpUnclamped(Quaternion a, Quaternion b, float t) {
    float d = dot(a, b);
    // Negating b keeps its rotation but picks the shorter of the two arcs.
    if (d < 0.0f) {
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    // For nearly equal rotations sin(theta) is close to 0 and the weights below would lose
    // precision; the normalised straight line is almost the same path.
    if (d > 0.9995f) return lerpUnclamped(a, b, t);
    float theta = emath::acos(std::fmin(d, 1.0f));
    float s = emath::sin(theta);
    // The weights follow the arc at constant speed. From the identity to 90 degrees about y, theta
    // is 45 degrees; at t = 0.5 both weights are 0.3827 / 0.7071 = 0.541, so y = 0.3827, which is
    // 45 degrees about y.
    float wa = emath::sin((1.0f - t) * theta) / s;
    float wb = emath::sin(t * theta) / s;
    return normalize(
        Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb));
}

Quaternion Quaternion::lerpUnclamped(Quaternion a, Quaternion b, float t) {
    // After the flip the angle between the two is at most a right angle, so for t in 0..1 the
    // blend of unit quaternions cannot pass through zero.
    if (dot(a, b) < 0.0f) b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    return normalize(Quaternion(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                a.w + (b.w - a.w) * t));
}

Quaternion Quaternion::rotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
    float a = angle(from, to);
    // Avoids a division by zero, and lands on to exactly.
    if (a == 0.0f) return to;
    // The cap stops overshoot. With 90 degrees to go and a limit of 30, t is 1/3.
    return slerpUnclamped(from, to, std::fmin(1.0f, maxDegreesDelta / a));
}

Quaternion Quaternion::inverse(Quaternion q) {
    float n = dot(q, q);
    if (!(n > 1e-30f) || !std::isfinite(n)) return identity();
    // Dividing by the squared length makes this right for quaternions that are not of unit length
    // too; for unit ones it equals the conjugate.
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quaternion Quaternion::normalize(Quaternion q) {
    float mag = std::sqrt(dot(q, q));
    // Falls back to the identity, not to zero, so callers still receive a usable rotation; the
    // negated test also catches NaN.
    if (!(mag >= kEpsilon) || !std::isfinite(mag)) return identity();
    return {q.x / mag, q.y / mag, q.z / mag, q.w / mag};
}

// ---- Matrix4x4 ----

Matrix4x4 Matrix4x4::identity() {
    Matrix4x4 r;
    // Stored column by column, so the diagonal sits five elements apart.
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Matrix4x4 Matrix4x4::translate(Vector3 t) {
    Matrix4x4 r = identity();
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Matrix4x4 Matrix4x4::rotate(Quaternion q) {
    return trs(Vector3::zero(), q, Vector3::one());
}

Matrix4x4 Matrix4x4::scale(Vector3 s) {
    return trs(Vector3::zero(), Quaternion::identity(), s);
}

// Writes the product translate * rotate * scale directly: each rotation column is multiplied by
// one scale factor and pos goes in the last column. It expects a unit q. With scale 2, 90 degrees
// about y and pos (5, 0, 0), the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), then (5, 0,
// -2).
Matrix4x4 Matrix4x4::trs(Vector3 pos, Quaternion q, Vector3 s) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r;
    r.m[0] = (1.0f - 2.0f * (y * y + z * z)) * s.x;
    r.m[1] = (2.0f * (x * y + w * z)) * s.x;
    r.m[2] = (2.0f * (x * z - w * y)) * s.x;
    r.m[4] = (2.0f * (x * y - w * z)) * s.y;
    r.m[5] = (1.0f - 2.0f * (x * x + z * z)) * s.y;
    r.m[6] = (2.0f * (y * z + w * x)) * s.y;
    r.m[8] = (2.0f * (x * z + w * y)) * s.z;
    r.m[9] = (2.0f * (y * z - w * x)) * s.z;
    r.m[10] = (1.0f - 2.0f * (x * x + y * y)) * s.z;
    r.m[12] = pos.x;
    r.m[13] = pos.y;
    r.m[14] = pos.z;
    r.m[15] = 1.0f;
    return r;
}

Matrix4x4 Matrix4x4::perspective(float fovYDeg, float aspect, float zNear, float zFar) {
    float tanHalf = emath::tan(fovYDeg * kDeg2Rad * 0.5f);
    if (!(aspect != 0.0f) || zNear == zFar || !(tanHalf != 0.0f) || !std::isfinite(tanHalf))
        return identity();
    float f = 1.0f / tanHalf;
    Matrix4x4 r;
    r(0, 0) = f / aspect;
    r(1, 1) = f;
    // These two terms send near to -1 and far to +1 after the divide. For near 1 and far 3 they
    // are 2 and -3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1.
    r(2, 2) = (zFar + zNear) / (zFar - zNear);
    r(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    // Copies view z into w, which makes the later divide shrink distant things; it is positive
    // because the view looks along +z.
    r(3, 2) = 1.0f;
    return r;
}

Matrix4x4 Matrix4x4::ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    if (left == right || bottom == top || zNear == zFar) return identity();
    Matrix4x4 r = identity();
    // Each axis is scaled to a width of 2 and then shifted to centre on 0. With left 0 and right
    // 800, x = 200 gives 0.5 - 1 = -0.5.
    r(0, 0) = 2.0f / (right - left);
    r(1, 1) = 2.0f / (top - bottom);
    r(2, 2) = 2.0f / (zFar - zNear);
    r(0, 3) = -(right + left) / (right - left);
    r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return r;
}

Matrix4x4 Matrix4x4::lookAt(Vector3 eye, Vector3 target, Vector3 up) {
    // The inverse of the camera's own placement: rotation transposed, then the eye moved to the origin.
    Matrix4x4 rot = rotate(Quaternion::lookRotation(target - eye, up));
    Matrix4x4 r = identity();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r(row, col) = rot(col, row);
    // The eye has to be turned into view axes before it is subtracted, since the translation
    // applies after the rotation.
    Vector3 t = r.multiplyVector(eye);
    r.m[12] = -t.x;
    r.m[13] = -t.y;
    r.m[14] = -t.z;
    return r;
}

Vector3 Matrix4x4::multiplyPoint(Vector3 p) const {
    float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w == 0.0f) return {x, y, z}; // a point at infinity has no finite image; keep it unscaled
    return {x / w, y / w, z / w};
}

// Agrees with multiplyPoint when the last row is (0, 0, 0, 1) and saves the divide; a projection
// matrix needs multiplyPoint.
Vector3 Matrix4x4::multiplyPoint3x4(Vector3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves the translation out, as fits directions and offsets.
Vector3 Matrix4x4::multiplyVector(Vector3 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

namespace {
// The 2x2 minors of the top (s) and bottom (c) row pairs, in double: the determinant and the
// inverse both expand through them.
struct Minors {
    double e[4][4];
    double s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    explicit Minors(const Matrix4x4& m) {
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                e[row][col] = m(row, col);
        // The s and c minors number their column pairs alike: 01, 02, 03, 12, 13, 23. So s0 and c5
        // between them cover all four columns.
        s0 = e[0][0] * e[1][1] - e[1][0] * e[0][1];
        s1 = e[0][0] * e[1][2] - e[1][0] * e[0][2];
        s2 = e[0][0] * e[1][3] - e[1][0] * e[0][3];
        s3 = e[0][1] * e[1][2] - e[1][1] * e[0][2];
        s4 = e[0][1] * e[1][3] - e[1][1] * e[0][3];
        s5 = e[0][2] * e[1][3] - e[1][2] * e[0][3];
        c5 = e[2][2] * e[3][3] - e[3][2] * e[2][3];
        c4 = e[2][1] * e[3][3] - e[3][1] * e[2][3];
        c3 = e[2][1] * e[3][2] - e[3][1] * e[2][2];
        c2 = e[2][0] * e[3][3] - e[3][0] * e[2][3];
        c1 = e[2][0] * e[3][2] - e[3][0] * e[2][2];
        c0 = e[2][0] * e[3][1] - e[3][0] * e[2][1];
    }
    // Expansion by row pairs: each top minor times the bottom minor of the other two columns, with
    // alternating signs from the column order. For the identity only s0 * c5 = 1 remains.
    double determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};
} // namespace

bool Matrix4x4::tryInverse(Matrix4x4& out) const {
    // Copies the elements, so out may be the matrix being inverted.
    const Minors n(*this);
    auto e = [&](int row, int col) { return n.e[row][col]; };
    const double s0 = n.s0, s1 = n.s1, s2 = n.s2, s3 = n.s3, s4 = n.s4, s5 = n.s5;
    const double c0 = n.c0, c1 = n.c1, c2 = n.c2, c3 = n.c3, c4 = n.c4, c5 = n.c5;
    double det = n.determinant();
    // Refuses only a determinant of exactly zero or one that is not finite, and leaves out
    // untouched then. A nearly singular matrix still passes, with large elements.
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv = 1.0 / det;
    double r[4][4];
    // Cofactors, transposed and divided by the determinant. Columns 0 and 1 use the bottom minors,
    // columns 2 and 3 the top ones. For diagonal (2, 2, 2, 1), c5 = 2 and det = 8, so this element
    // is 2 * 2 / 8 = 0.5.
    r[0][0] = (e(1, 1) * c5 - e(1, 2) * c4 + e(1, 3) * c3) * inv;
    r[0][1] = (-e(0, 1) * c5 + e(0, 2) * c4 - e(0, 3) * c3) * inv;
    r[0][2] = (e(3, 1) * s5 - e(3, 2) * s4 + e(3, 3) * s3) * inv;
    r[0][3] = (-e(2, 1) * s5 + e(2, 2) * s4 - e(2, 3) * s3) * inv;
    r[1][0] = (-e(1, 0) * c5 + e(1, 2) * c2 - e(1, 3) * c1) * inv;
    r[1][1] = (e(0, 0) * c5 - e(0, 2) * c2 + e(0, 3) * c1) * inv;
    r[1][2] = (-e(3, 0) * s5 + e(3, 2) * s2 - e(3, 3) * s1) * inv;
    r[1][3] = (e(2, 0) * s5 - e(2, 2) * s2 + e(2, 3) * s1) * inv;
    r[2][0] = (e(1, 0) * c4 - e(1, 1) * c2 + e(1, 3) * c0) * inv;
    r[2][1] = (-e(0, 0) * c4 + e(0, 1) * c2 - e(0, 3) * c0) * inv;
    r[2][2] = (e(3, 0) * s4 - e(3, 1) * s2 + e(3, 3) * s0) * inv;
    r[2][3] = (-e(2, 0) * s4 + e(2, 1) * s2 - e(2, 3) * s0) * inv;
    r[3][0] = (-e(1, 0) * c3 + e(1, 1) * c1 - e(1, 2) * c0) * inv;
    r[3][1] = (e(0, 0) * c3 - e(0, 1) * c1 + e(0, 2) * c0) * inv;
    r[3][2] = (-e(3, 0) * s3 + e(3, 1) * s1 - e(3, 2) * s0) * inv;
    r[3][3] = (e(2, 0) * s3 - e(2, 1) * s1 + e(2, 2) * s0) * inv;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            out(row, col) = static_cast<float>(r[row][col]);
    return true;
}

Matrix4x4 Matrix4x4::inverse() const {
    Matrix4x4 r;
    if (!tryInverse(r)) return zero();
    return r;
}

Matrix4x4 Matrix4x4::transpose() const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r(row, col) = (*this)(col, row);
    return r;
}

float Matrix4x4::determinant() const {
    return static_cast<float>(Minors(*this).determinant());
}

Quaternion Matrix4x4::rotation() const {
    // Normalising each column removes the scale. The columns must be perpendicular and not
    // mirrored, or they do not form a rotation.
    Vector3 c0 = getColumn(0).xyz().normalized();
    Vector3 c1 = getColumn(1).xyz().normalized();
    Vector3 c2 = getColumn(2).xyz().normalized();
    const double r[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
    return fromRotationMatrix(r);
}

Vector3 Matrix4x4::lossyScale() const {
    // Lengths carry no sign, so a scale of (-2, 1, 1) reads back as (2, 1, 1).
    return {getColumn(0).xyz().magnitude(), getColumn(1).xyz().magnitude(), getColumn(2).xyz().magnitude()};
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    // A column at a time, the four rows side by side (vector lanes); each element sums its four
    // products in the same order as a row-by-column loop would.
    Matrix4x4 r;
    for (int col = 0; col < 4; ++col) {
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            const float bk = b(k, col);
            for (int row = 0; row < 4; ++row)
                s[row] += a(row, k) * bk;
        }
        for (int row = 0; row < 4; ++row)
            r(row, col) = s[row];
    }
    return r;
}

Vector4 operator*(const Matrix4x4& a, Vector4 v) {
    return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
            a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
            a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
            a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
}

bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    // Compares values, not bits: 0 equals -0, and a matrix holding NaN differs even from itself.
    return std::equal(a.m, a.m + 16, b.m);
}

// ---- Color ----

void Color::toBytes(uint8_t& r8, uint8_t& g8, uint8_t& b8, uint8_t& a8) const {
    auto toByte = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0; // also NaN
        // The limits come before the cast because converting a float outside the byte's range is
        // undefined. Below them, 0.5 gives 127.5 + 0.5 = 128.
        if (v >= 1.0f) return 255;
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    };
    r8 = toByte(r);
    g8 = toByte(g);
    b8 = toByte(b);
    a8 = toByte(a);
}

} // namespace engine
