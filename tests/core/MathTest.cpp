/*
 * Checks vectors, quaternions, matrices, colors and scalar helpers against values worked out by
 * hand and against identities such as a round trip or a product with an inverse. The axes are
 * left-handed with forward along +z, and Euler angles are in degrees. near3 compares vectors by
 * distance and sameRotation compares quaternions by the angle between their rotations, as q and -q
 * turn alike; both print the values on failure. Random cases use fixed seeds.
 */
#include "engine/core/Math.h"
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

::testing::AssertionResult near3(Vector3 a, Vector3 b, float tol = 1e-4f) {
    // A result with a NaN or infinite component fails whatever the tolerance.
    if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && Vector3::distance(a, b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// Same rotation, whichever sign the quaternion has. The angle comes from the chord length in
// double, which stays accurate for tiny angles where acos of a float dot would not.
::testing::AssertionResult sameRotation(Quaternion a, Quaternion b, float tolDeg = 0.05f) {
    // Length does not change the rotation a quaternion stands for, so both are brought to unit
    // length before they are compared.
    Quaternion na = a.normalized();
    Quaternion nb = b.normalized();
    // Squared distances from a to b and from a to -b. The smaller one belongs to the nearer of the
    // two signs.
    double minus = 0, plus = 0;
    for (int i = 0; i < 4; ++i) {
        minus += (double(na[i]) - nb[i]) * (double(na[i]) - nb[i]);
        plus += (double(na[i]) + nb[i]) * (double(na[i]) + nb[i]);
    }
    double chord = std::sqrt(std::fmin(minus, plus));
    // Two rotations theta apart have unit quaternions theta/2 apart, with a chord of 2
    // sin(theta/4), hence 4 asin(chord/2). For 90 degrees the chord is 2 sin(22.5) = 0.765, which
    // gives 4 * 22.5 = 90. The limit of 1 keeps rounding from pushing asin outside its domain.
    double deg = 4.0 * std::asin(std::fmin(chord / 2.0, 1.0)) * (180.0 / 3.14159265358979323846);
    // The sum is NaN or infinite as soon as one component is, so a single test covers all four.
    if (std::isfinite(a.x + a.y + a.z + a.w) && deg <= tolDeg) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", " << b.y
           << ", " << b.z << ", " << b.w << "), " << deg << " degrees apart";
}

// The range is half open: a full turn has to read as 0, not 360. A NaN fails too, since its
// comparisons are false.
bool inDegreeRange(Vector3 e) {
    return e.x >= 0 && e.x < 360 && e.y >= 0 && e.y < 360 && e.z >= 0 && e.z < 360;
}

} // namespace

TEST(Quaternion, EulerAppliesZThenXThenY) {
    struct Case {
        Vector3 euler, in, out;
    };
    const Case cases[] = {
        {{0, 90, 0}, Vector3::forward(), Vector3::right()},
        {{90, 0, 0}, Vector3::forward(), Vector3::down()},
        {{0, 0, 90}, Vector3::right(), Vector3::up()},
        {{0, -90, 0}, Vector3::forward(), Vector3::left()},
        // Combinations tell the order apart: each would give another vector in any other order.
        {{90, 90, 0}, Vector3::forward(), Vector3::down()},  // x then y (y then x gives right)
        {{0, 90, 90}, Vector3::right(), Vector3::up()},      // z then y (y then z gives back)
        {{90, 0, 90}, Vector3::right(), Vector3::forward()}, // z then x (x then z gives up)
        {{90, 90, 90}, Vector3::right(), Vector3::right()},  // right -> up -> forward -> right
        {{0, 180, 0}, Vector3(1, 2, 3), Vector3(-1, 2, -3)},
    };
    for (const Case& c : cases) {
        Quaternion q = Quaternion::euler(c.euler);
        EXPECT_TRUE(near3(q * c.in, c.out)) << "euler " << c.euler.x << " " << c.euler.y << " " << c.euler.z;
        // In a product the right factor acts first, so y * x * z turns about z, then x, then y,
        // each time about the fixed world axes.
        Quaternion composed = Quaternion::angleAxis(c.euler.y, Vector3::up()) *
                              Quaternion::angleAxis(c.euler.x, Vector3::right()) *
                              Quaternion::angleAxis(c.euler.z, Vector3::forward());
        EXPECT_TRUE(sameRotation(q, composed));
    }
    EXPECT_EQ(Quaternion::euler(0, 0, 0), Quaternion::identity());
    Quaternion q = Quaternion::euler(10, 20, 30);
    // The squared length must be 1 as it stands, without a call to normalized.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
}

TEST(Quaternion, EulerAnglesReadBackInZeroTo360) {
    struct Case {
        Vector3 in, expected;
    };
    // Angles come back modulo 360, so -10 reads as 350 and 720 as 0. A turn with x beyond 90 has a
    // second set of angles, (180 - x, y + 180, z + 180), which keeps x in range: 120, 0, 0 becomes
    // 60, 180, 180.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-10, -20, -30}, {350, 340, 330}},
        {{45, 180, 270}, {45, 180, 270}},
        {{360, 720, -360}, {0, 0, 0}},
        {{-45, 400, 90}, {315, 40, 90}},
        {{89, 1, 359}, {89, 1, 359}},
        {{0, -0.001f, 0}, {0, 359.999f, 0}},
        // x beyond 90 reads as the equivalent rotation with x in range.
        {{120, 0, 0}, {60, 180, 180}},
    };
    for (const Case& c : cases) {
        Vector3 e = Quaternion::euler(c.in).eulerAngles();
        EXPECT_TRUE(inDegreeRange(e)) << e.x << " " << e.y << " " << e.z;
        // near3 knows nothing of the wrap at 360, so reading 0 where 359.999 is expected counts as
        // an error of almost 360.
        EXPECT_TRUE(near3(e, c.expected, 2e-3f)) << "euler " << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

TEST(Quaternion, EulerAnglesStayFiniteAndExactAtThePoles) {
    // The cases lie on the poles and up to a tenth of a degree to either side of them; 270 is -90
    // written another way.
    const Vector3 cases[] = {{90, 30, 40},      {-90, 30, 40},     {90, 0, 0},        {270, 10, 0},
                             {89.999f, 30, 40}, {90.001f, 5, 300}, {-89.99f, 200, 1}, {89.9f, 45, 45}};
    for (Vector3 in : cases) {
        Quaternion q = Quaternion::euler(in);
        Vector3 e = q.eulerAngles();
        EXPECT_TRUE(inDegreeRange(e)) << e.x << " " << e.y << " " << e.z;
        // Compares rotations and not angles, because many pairs of y and z describe the same turn
        // at a pole. The tolerance is fifty times tighter than the default.
        EXPECT_TRUE(sameRotation(Quaternion::euler(e), q, 0.001f))
            << "euler " << in.x << " " << in.y << " " << in.z;
    }
    // Straight up or down, z is folded into y: x = 90 gives y - z, x = -90 gives y + z.
    EXPECT_TRUE(near3(Quaternion::euler(90, 30, 40).eulerAngles(), {90, 350, 0}, 1e-3f));
    // Here 30 + 40 = 70 goes into y and -90 reads as 270. In the line before, 30 - 40 = -10 reads
    // as 350.
    EXPECT_TRUE(near3(Quaternion::euler(-90, 30, 40).eulerAngles(), {270, 70, 0}, 1e-3f));
}

TEST(Quaternion, EulerRoundTripOverRandomRotations) {
    // The fixed seed gives the same 2000 rotations on each run.
    Random r(7);
    for (int i = 0; i < 2000; ++i) {
        Quaternion q = r.rotation();
        Vector3 e = q.eulerAngles();
        ASSERT_TRUE(inDegreeRange(e)) << e.x << " " << e.y << " " << e.z;
        ASSERT_TRUE(sameRotation(Quaternion::euler(e), q, 0.001f));
    }
    // An unnormalised quaternion reads the same as its normalised self; zero reads as zero.
    Quaternion q = Quaternion::euler(10, 20, 30);
    Quaternion big(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
    EXPECT_TRUE(near3(big.eulerAngles(), {10, 20, 30}, 1e-3f));
    EXPECT_TRUE(near3(Quaternion(0, 0, 0, 0).eulerAngles(), Vector3::zero()));
}

TEST(Quaternion, LookRotation) {
    struct Case {
        Vector3 forward, up;
    };
    const Case cases[] = {
        {Vector3::forward(), Vector3::up()}, {Vector3::right(), Vector3::up()},
        {Vector3::back(), Vector3::up()},    {{1, 1, 1}, Vector3::up()},
        {{0, -3, 4}, Vector3::up()},         {{1, 0, 0}, {0, 1, 1}},
        {{2, 0.5f, -1}, {0, 5, 0}},
    };
    for (const Case& c : cases) {
        Quaternion q = Quaternion::lookRotation(c.forward, c.up);
        // The length of forward does not matter: (0, -3, 4) has length 5 and the result is
        // compared with its unit vector.
        EXPECT_TRUE(near3(q * Vector3::forward(), c.forward.normalized()));
        // Up stays in the plane of forward and the requested up, on its side.
        Vector3 u = q * Vector3::up();
        // cross(up, forward) is normal to that plane, so a zero dot puts u in it. For up (0, 1, 0)
        // and forward (0, 0, 1) the normal is (1, 0, 0), which is right.
        EXPECT_NEAR(Vector3::dot(u, Vector3::cross(c.up, c.forward).normalized()), 0.0f, 1e-5f);
        EXPECT_GT(Vector3::dot(u, c.up), 0.0f);
    }
    EXPECT_TRUE(sameRotation(Quaternion::lookRotation(Vector3::right()), Quaternion::euler(0, 90, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::lookRotation(Vector3::down()), Quaternion::euler(90, 0, 0)));
    EXPECT_EQ(Quaternion::lookRotation(Vector3::zero()), Quaternion::identity());
    // A forward as short as 1e-9 counts as having no direction, just like zero.
    EXPECT_EQ(Quaternion::lookRotation(Vector3(1e-9f, 0, 0)), Quaternion::identity());
    // Forward along up (or against it, or with a zero up) still looks that way.
    const Case degenerate[] = {
        {Vector3::up(), Vector3::up()},
        {Vector3::down(), Vector3::up()},
        {{0, 5, 0}, {0, 2, 0}},
        {{1, 2, 3}, Vector3::zero()},
    };
    // With no usable up the roll about forward is open, so only the viewing direction is checked.
    for (const Case& c : degenerate) {
        Quaternion q = Quaternion::lookRotation(c.forward, c.up);
        EXPECT_TRUE(near3(q * Vector3::forward(), c.forward.normalized()));
    }
}

TEST(Quaternion, FromToRotation) {
    struct Case {
        Vector3 from, to;
    };
    const Case cases[] = {
        {Vector3::forward(), Vector3::right()},
        {Vector3::up(), {1, 1, 0}},
        {{1, 2, 3}, {-3, 0.5f, 2}},
        {{0, 0, 5}, {0, 0, 2}},
        // Opposite vectors: any perpendicular axis, but a real half turn.
        {Vector3::forward(), Vector3::back()},
        {Vector3::right(), Vector3::left()},
        {Vector3::up(), Vector3::down()},
        {{1, 2, 3}, {-2, -4, -6}},
        {{1, 1e-4f, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Quaternion q = Quaternion::fromToRotation(c.from, c.to);
        // Only directions count: (0, 0, 5) to (0, 0, 2) is no turn at all.
        EXPECT_TRUE(near3(q * c.from.normalized(), c.to.normalized()))
            << c.from.x << " " << c.from.y << " " << c.from.z << " -> " << c.to.x << " " << c.to.y << " "
            << c.to.z;
        // The turn has to be the shortest one. A rotation with an extra spin about the target
        // would pass the check above, but its angle would be larger than the one between the
        // vectors.
        EXPECT_NEAR(Quaternion::angle(Quaternion::identity(), q), Vector3::angle(c.from, c.to), 0.05f);
    }
    // A zero vector has no direction to turn from, so the result is the identity.
    EXPECT_EQ(Quaternion::fromToRotation(Vector3::zero(), Vector3::up()), Quaternion::identity());
    EXPECT_EQ(Quaternion::fromToRotation(Vector3::up(), Vector3::up()), Quaternion::identity());
}

TEST(Quaternion, SlerpAndLerpClampUnlessUnclamped) {
    Quaternion a = Quaternion::identity();
    Quaternion b = Quaternion::euler(0, 90, 0);
    // t = 0.5 gives half of the 90 degrees. The clamped forms hold t between 0 and 1, so 2 ends at
    // b and -1 at a, while the unclamped ones carry on: 1.5 * 90 = 135 and -0.5 * 90 = -45.
    EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 0.5f), Quaternion::euler(0, 45, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, 2.0f), b));
    EXPECT_TRUE(sameRotation(Quaternion::slerp(a, b, -1.0f), a));
    EXPECT_TRUE(sameRotation(Quaternion::slerpUnclamped(a, b, 1.5f), Quaternion::euler(0, 135, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::slerpUnclamped(a, b, -0.5f), Quaternion::euler(0, -45, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::lerp(a, b, 2.0f), b));
    EXPECT_TRUE(sameRotation(Quaternion::lerp(a, b, -1.0f), a));
    // Asks only for a result more than 1 degree away from b, which shows that t = 2 was not held
    // at the end.
    EXPECT_FALSE(sameRotation(Quaternion::lerpUnclamped(a, b, 2.0f), b, 1.0f));
    // The halfway lerp lies on the same arc as slerp's and is normalised.
    Quaternion l = Quaternion::lerp(a, b, 0.5f);
    EXPECT_NEAR(Quaternion::dot(l, l), 1.0f, 1e-5f);
    EXPECT_TRUE(sameRotation(l, Quaternion::euler(0, 45, 0)));
    // The negated target is the same rotation: the shortest way does not go round the long side.
    Quaternion nb(-b.x, -b.y, -b.z, -b.w);
    // The dot of a and nb is negative, about -0.707. Unless one end changes sign, the halfway
    // point would be a turn of -135 degrees instead of 45.
    EXPECT_TRUE(sameRotation(Quaternion::slerp(a, nb, 0.5f), Quaternion::euler(0, 45, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::lerp(a, nb, 0.5f), Quaternion::euler(0, 45, 0)));
    // Nearly equal ends take the linear path without dividing by a tiny sine.
    Quaternion c = Quaternion::euler(0, 0.001f, 0);
    EXPECT_TRUE(sameRotation(Quaternion::slerp(a, c, 0.5f), Quaternion::euler(0, 0.0005f, 0), 1e-3f));
}

TEST(Quaternion, RotateTowardsAngleAndInverse) {
    Quaternion a = Quaternion::identity();
    Quaternion b = Quaternion::euler(0, 90, 0);
    EXPECT_NEAR(Quaternion::angle(a, b), 90.0f, 1e-3f);
    // The angle is that of the turn leading from one rotation to the other: from 10 to -20 about
    // the same axis is 30.
    EXPECT_NEAR(Quaternion::angle(Quaternion::euler(10, 0, 0), Quaternion::euler(-20, 0, 0)), 30.0f, 1e-3f);
    // b and -b are the same rotation, and the angle must be exactly 0, with no residue from
    // rounding.
    EXPECT_EQ(Quaternion::angle(b, Quaternion(-b.x, -b.y, -b.z, -b.w)), 0.0f);
    EXPECT_EQ(Quaternion::angle(b, b), 0.0f);
    // Moves by at most the given number of degrees and stops at the target: 30 of the 90 gives y =
    // 30, while 200 lands on b without passing it.
    EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(a, b, 30.0f), Quaternion::euler(0, 30, 0)));
    EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(a, b, 200.0f), b));
    EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(b, b, 5.0f), b));
    EXPECT_TRUE(sameRotation(Quaternion::rotateTowards(a, b, 0.0f), a));

    Quaternion q = Quaternion::euler(30, -50, 70);
    EXPECT_TRUE(sameRotation(q * Quaternion::inverse(q), Quaternion::identity()));
    EXPECT_TRUE(near3(Quaternion::inverse(q) * (q * Vector3(1, 2, 3)), Vector3(1, 2, 3)));
    // A zero quaternion has no inverse and no direction, so both calls fall back to the identity.
    EXPECT_EQ(Quaternion::inverse(Quaternion(0, 0, 0, 0)), Quaternion::identity());
    EXPECT_EQ(Quaternion(0, 0, 0, 0).normalized(), Quaternion::identity());

    float angle = 0;
    Vector3 axis;
    // The axis given has length 3 but reads back with length 1, so angleAxis takes only its
    // direction.
    Quaternion::angleAxis(75, Vector3(0, 3, 0)).toAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 75.0f, 1e-3f);
    EXPECT_TRUE(near3(axis, Vector3::up()));
    // A rotation by 0 has no axis of its own; toAngleAxis then reports right, so the caller still
    // gets a unit vector.
    Quaternion::identity().toAngleAxis(angle, axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(near3(axis, Vector3::right()));
    EXPECT_EQ(Quaternion::angleAxis(45, Vector3::zero()), Quaternion::identity());
    // Equality tolerates rounding but not a real turn.
    EXPECT_EQ(Quaternion::euler(0, 10, 0), Quaternion::euler(0, 10.01f, 0));
    // The limit lies between 0.01 and 1 degree here, so the other EXPECT_EQ checks on quaternions
    // also let tiny differences pass.
    EXPECT_NE(Quaternion::euler(0, 10, 0), Quaternion::euler(0, 11, 0));
}

TEST(Matrix4x4, TrsAgreesWithQuaternionAndInverts) {
    Random r(3);
    for (int i = 0; i < 200; ++i) {
        Vector3 pos(r.range(-50.0f, 50.0f), r.range(-50.0f, 50.0f), r.range(-50.0f, 50.0f));
        Quaternion rot = r.rotation();
        // Each factor is at least 0.2 in size, which keeps the matrix invertible. The negative z
        // mirrors space, something a rotation alone cannot do.
        Vector3 scale(r.range(0.2f, 3.0f), r.range(0.2f, 3.0f), r.range(-3.0f, -0.2f));
        Vector3 p(r.range(-5.0f, 5.0f), r.range(-5.0f, 5.0f), r.range(-5.0f, 5.0f));
        Matrix4x4 m = Matrix4x4::trs(pos, rot, scale);
        // The reference applies the steps one by one: scale, then rotate, then translate. trs must
        // pack them in that order.
        Vector3 expected = rot * Vector3::scale(p, scale) + pos;
        ASSERT_TRUE(near3(m.multiplyPoint3x4(p), expected, 1e-3f));
        ASSERT_TRUE(near3(m.multiplyPoint(p), expected, 1e-3f));
        // A vector has no position, so the translation must not show up in the result.
        ASSERT_TRUE(near3(m.multiplyVector(p), rot * Vector3::scale(p, scale), 1e-3f));
        ASSERT_TRUE(near3(m.inverse().multiplyPoint(expected), p, 1e-3f));
        // The product is compared element by element, which also checks the bottom row that the
        // point tests hardly touch.
        Matrix4x4 id = m * m.inverse();
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(id.m[k], Matrix4x4::identity().m[k], 1e-4f);
        Vector4 v4 = m * Vector4(p, 1.0f);
        ASSERT_TRUE(near3(v4.xyz(), expected, 1e-3f));
        // The bottom row of a trs matrix is 0, 0, 0, 1, so w stays exactly 1 and multiplyPoint
        // agrees with multiplyPoint3x4.
        ASSERT_EQ(v4.w, 1.0f);
        // Rotation and scale read back (the negative z scale shows up as a flipped rotation).
        Matrix4x4 positive = Matrix4x4::trs(pos, rot, {scale.x, scale.y, -scale.z});
        ASSERT_TRUE(sameRotation(positive.rotation(), rot));
        ASSERT_TRUE(near3(positive.lossyScale(), {scale.x, scale.y, -scale.z}, 1e-4f));
    }
    Matrix4x4 t = Matrix4x4::trs({1, 2, 3}, Quaternion::identity(), Vector3::one());
    // The translation sits in column 3, and (1, 3) means row 1, column 3, which is y. Transposing
    // moves it to row 3, so column 2 then ends with z = 3 and column 3 is 0, 0, 0, 1.
    EXPECT_EQ(t.getColumn(3).x, 1.0f);
    EXPECT_EQ(t(1, 3), 2.0f);
    EXPECT_EQ(t.transpose().getRow(3).z, 3.0f);
    EXPECT_EQ(t.transpose().getColumn(3), Vector4(0, 0, 0, 1));
    EXPECT_EQ(t.transpose().getColumn(2).w, 3.0f);
    EXPECT_EQ(t.transpose().transpose(), t);
    Matrix4x4 s = Matrix4x4::identity();
    // A zero column makes the determinant 0, so no inverse exists.
    s.setColumn(2, {0, 0, 0, 0});
    Matrix4x4 out = Matrix4x4::identity();
    // tryInverse reports this by returning false and leaves out as it was; inverse has no such
    // signal and returns the zero matrix.
    EXPECT_FALSE(s.tryInverse(out));
    EXPECT_EQ(out, Matrix4x4::identity());
    EXPECT_EQ(s.inverse(), Matrix4x4::zero());
    // The determinant is the product of the scales, 2 * 3 * 4 = 24, since the rotation contributes
    // 1.
    EXPECT_NEAR(Matrix4x4::trs({}, Quaternion::euler(10, 20, 30), {2, 3, 4}).determinant(), 24.0f, 1e-3f);
}

TEST(Matrix4x4, ViewAndProjection) {
    Vector3 eye(3, 4, -5);
    Vector3 target(3, 4, 5);
    // In view space the eye is the origin and looks along +z, so a target 10 units ahead lands at
    // (0, 0, 10).
    Matrix4x4 view = Matrix4x4::lookAt(eye, target);
    EXPECT_TRUE(near3(view.multiplyPoint(eye), Vector3::zero()));
    EXPECT_TRUE(near3(view.multiplyPoint(target), {0, 0, 10}));
    EXPECT_TRUE(near3(view.multiplyPoint(eye + Vector3::right()), Vector3::right()));
    EXPECT_TRUE(near3(view.multiplyPoint(eye + Vector3::up()), Vector3::up()));
    // A camera looking along +x sees +z on its left.
    Matrix4x4 side = Matrix4x4::lookAt(Vector3::zero(), Vector3::right());
    EXPECT_TRUE(near3(side.multiplyPoint(Vector3::forward()), Vector3::left()));
    // The view is the inverse of the camera's placement.
    Quaternion rot = Quaternion::lookRotation(Vector3(1, -2, 3));
    Matrix4x4 placed = Matrix4x4::trs(eye, rot, Vector3::one());
    Matrix4x4 v2 = Matrix4x4::lookAt(eye, eye + Vector3(1, -2, 3));
    // Placing the camera and then applying its view must cancel out, so the product is the
    // identity up to rounding.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR((v2 * placed).m[k], Matrix4x4::identity().m[k], 1e-5f);
    // Looking at itself or straight up stays finite.
    EXPECT_TRUE(near3(Matrix4x4::lookAt(eye, eye).multiplyPoint(eye), Vector3::zero()));
    // The view direction is parallel to up, which leaves the roll open; a point on the line of
    // sight tests the depth without depending on it.
    EXPECT_TRUE(
        near3(Matrix4x4::lookAt(eye, eye + Vector3::up()).multiplyPoint(eye + Vector3::up()), {0, 0, 1}));

    // Depth maps to -1 at the near plane, 0.5, and to 1 at the far plane, 100. With 90 degrees the
    // half height at depth 1 is tan(45) = 1 and, at aspect 2, the half width is 2, so (2, 1, 1)
    // lands in the corner (1, 1).
    Matrix4x4 p = Matrix4x4::perspective(90.0f, 2.0f, 0.5f, 100.0f);
    EXPECT_TRUE(near3(p.multiplyPoint({0, 0, 0.5f}), {0, 0, -1}));
    EXPECT_TRUE(near3(p.multiplyPoint({0, 0, 100}), {0, 0, 1}));
    EXPECT_TRUE(near3(p.multiplyPoint({2, 1, 1}), {1, 1, p.multiplyPoint({0, 0, 1}).z}));
    Vector4 clip = p * Vector4(0, 0, 10, 1);
    // Before the division, w carries the depth in front of the camera, here 10.
    EXPECT_NEAR(clip.w, 10.0f, 1e-5f);
    Matrix4x4 o = Matrix4x4::ortho(-4, 4, -2, 2, 1, 11);
    // The box from (-4, -2, 1) to (4, 2, 11) maps onto the cube from -1 to 1: these are the near
    // bottom right corner and the far top left one.
    EXPECT_TRUE(near3(o.multiplyPoint({4, -2, 1}), {1, -1, -1}));
    EXPECT_TRUE(near3(o.multiplyPoint({-4, 2, 11}), {-1, 1, 1}));
    // An aspect of 0 or a box without width would divide by zero, so both calls return the
    // identity.
    EXPECT_EQ(Matrix4x4::perspective(60, 0, 1, 10), Matrix4x4::identity());
    EXPECT_EQ(Matrix4x4::ortho(0, 0, -1, 1, 0, 1), Matrix4x4::identity());
}

TEST(Vector3, AnglesAndProjections) {
    EXPECT_NEAR(Vector3::angle(Vector3::forward(), Vector3::right()), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::angle({1, 0, 0}, {-2, 0, 0}), 180.0f, 1e-4f);
    // A zero vector forms no angle, and the result is 0 instead of NaN.
    EXPECT_EQ(Vector3::angle(Vector3::zero(), Vector3::up()), 0.0f);
    EXPECT_NEAR(Vector3::angle({1, 1, 0}, {1, 1.00001f, 0}), 0.0f, 0.05f);
    // The sign follows the turn about the given axis: cross(forward, right) points along up, so
    // right is at +90 and left at -90.
    EXPECT_NEAR(Vector3::signedAngle(Vector3::forward(), Vector3::right(), Vector3::up()), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::signedAngle(Vector3::forward(), Vector3::left(), Vector3::up()), -90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::angle({1, 0}, {0, 1}), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::signedAngle({1, 0}, {0, -1}), -90.0f, 1e-4f);
    // Cross follows the left-handed axes: right x up = forward.
    EXPECT_TRUE(near3(Vector3::cross(Vector3::right(), Vector3::up()), Vector3::forward()));
    // The dot is 8 and the squared length of the axis 4, so the projection is 2 * (0, 2, 0) = (0,
    // 4, 0). projectOnPlane gives what remains, (3, 0, 5).
    EXPECT_TRUE(near3(Vector3::project({3, 4, 5}, {0, 2, 0}), {0, 4, 0}));
    EXPECT_TRUE(near3(Vector3::projectOnPlane({3, 4, 5}, {0, 2, 0}), {3, 0, 5}));
    EXPECT_TRUE(near3(Vector3::project({3, 4, 5}, Vector3::zero()), Vector3::zero()));
    EXPECT_TRUE(near3(Vector3::reflect({1, -1, 0}, Vector3::up()), {1, 1, 0}));
    // (3, 4, 0) has length 5, so a limit of 2.5 halves it; a limit of 10 leaves it alone.
    EXPECT_TRUE(near3(Vector3::clampMagnitude({3, 4, 0}, 2.5f), {1.5f, 2, 0}));
    EXPECT_TRUE(near3(Vector3::clampMagnitude({3, 4, 0}, 10), {3, 4, 0}));
    EXPECT_TRUE(near3(Vector3::moveTowards({0, 0, 0}, {10, 0, 0}, 3), {3, 0, 0}));
    EXPECT_TRUE(near3(Vector3::moveTowards({0, 0, 0}, {1, 0, 0}, 3), {1, 0, 0}));
    EXPECT_TRUE(near3(Vector3::lerp({0, 0, 0}, {10, 0, 0}, 1.5f), {10, 0, 0}));
    EXPECT_TRUE(near3(Vector3::lerpUnclamped({0, 0, 0}, {10, 0, 0}, 1.5f), {15, 0, 0}));
    // A length of 1e-6 is too short to give a direction and normalises to zero.
    EXPECT_EQ(Vector3(1e-6f, 0, 0).normalized(), Vector3::zero());
    EXPECT_TRUE(near3(Vector3(0, 0, 7).normalized(), Vector3::forward()));
    // Equality allows for rounding: a difference of about 1e-6 passes and one of 1e-4 does not.
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3.000001f));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 3.0001f));
    EXPECT_TRUE(near3(toVector3(Vector2(1, 2)), {1, 2, 0}));
    EXPECT_EQ(toVector2(Vector3(1, 2, 3)), Vector2(1, 2));
    Vector3 v(1, 2, 3);
    // v becomes (1, 2, 9), then (2, 3, 10), then (4, 6, 20). The last line takes (-2, -3, -10) and
    // adds 2 to each component.
    v[2] = 9;
    v += Vector3::one();
    v *= 2;
    EXPECT_TRUE(near3(v, {4, 6, 20}));
    EXPECT_TRUE(near3(-v / 2 + 2 * Vector3::one(), {0, -1, -8}));
}

TEST(Vector3, SlerpRotateTowardsAndSmoothDamp) {
    float h = std::sqrt(0.5f);
    EXPECT_TRUE(near3(Vector3::slerp(Vector3::forward(), Vector3::right(), 0.5f), {h, 0, h}));
    // Direction and length are blended separately: halfway between lengths 2 and 4 is 3, at 45
    // degrees, where sine and cosine both equal h.
    EXPECT_TRUE(near3(Vector3::slerp({0, 0, 2}, {4, 0, 0}, 0.5f), Vector3(h, 0, h) * 3));
    EXPECT_TRUE(near3(Vector3::slerp(Vector3::forward(), Vector3::right(), 2), Vector3::right()));
    EXPECT_TRUE(near3(Vector3::slerpUnclamped(Vector3::forward(), Vector3::right(), 2), Vector3::back()));
    // Opposite vectors leave the plane of the turn open, so only the length and the right angle to
    // the start are checked.
    Vector3 half = Vector3::slerp(Vector3::forward(), Vector3::back(), 0.5f);
    EXPECT_NEAR(half.magnitude(), 1.0f, 1e-5f);
    EXPECT_NEAR(Vector3::dot(half, Vector3::forward()), 0.0f, 1e-5f);

    // The angle is in radians here, unlike in Quaternion::rotateTowards: kPi / 6 is 30 degrees.
    // The length has its own limit and moves from 1 towards 3 by 0.5.
    Vector3 r = Vector3::rotateTowards(Vector3::forward(), Vector3::right() * 3, kPi / 6, 0.5f);
    EXPECT_NEAR(Vector3::angle(r, Vector3::forward()), 30.0f, 1e-3f);
    EXPECT_NEAR(r.magnitude(), 1.5f, 1e-5f);
    EXPECT_TRUE(near3(Vector3::rotateTowards(Vector3::forward(), Vector3::right() * 3, 10, 10), {3, 0, 0}));
    // Zero has no direction to turn, so only the length grows, by 1 along the target.
    EXPECT_TRUE(near3(Vector3::rotateTowards(Vector3::zero(), {3, 0, 0}, 1, 1), {1, 0, 0}));

    Vector3 pos;
    Vector3 vel;
    Vector3 target(10, 0, -5);
    for (int i = 0; i < 200; ++i) {
        // vel is read and updated by each call, so the same variable has to be passed every time.
        // 200 steps of 0.02 add up to 4, over thirteen times the smoothing time.
        pos = Vector3::smoothDamp(pos, target, vel, 0.3f, 0.02f);
        // Must hold at every step: the motion may not pass the target on its way.
        ASSERT_LE(pos.x, 10.0f);
    }
    EXPECT_TRUE(near3(pos, target, 1e-3f));
    // Paused time moves nothing and makes no NaN; the speed cap holds.
    Vector3 still = Vector3::smoothDamp({1, 2, 3}, target, vel, 0.3f, 0.0f);
    EXPECT_TRUE(near3(still, {1, 2, 3}));
    Vector3 capVel;
    Vector3 capped = Vector3::smoothDamp(Vector3::zero(), {100, 0, 0}, capVel, 0.1f, 0.1f, 5.0f);
    // At a top speed of 5, a step of 0.1 covers at most 0.5 of the 100.
    EXPECT_LE(capped.x, 0.5f + 1e-4f);
    float fv = 0;
    float f = 0;
    for (int i = 0; i < 200; ++i)
        f = mathf::smoothDamp(f, -4.0f, fv, 0.2f, 0.02f);
    EXPECT_NEAR(f, -4.0f, 1e-3f);
}

TEST(Mathf, ScalarHelpers) {
    struct AngleCase {
        float a, b, delta;
    };
    // The result lies above -180 and up to 180, so a half turn reads as +180 in both directions,
    // and -180.5 becomes 179.5.
    const AngleCase angles[] = {{0, 90, 90},    {350, 10, 20},    {10, 350, -20},
                                {0, 180, 180},  {180, 0, 180},    {0, 540, 180},
                                {-720, 45, 45}, {1080, 1079, -1}, {0, -180.5f, 179.5f}};
    for (const AngleCase& c : angles)
        EXPECT_NEAR(mathf::deltaAngle(c.a, c.b), c.delta, 1e-3f) << c.a << " " << c.b;
    // The short way from 350 to 10 is 20 upward, so halfway is 360; the result is not wrapped back
    // to 0.
    EXPECT_NEAR(mathf::lerpAngle(350, 10, 0.5f), 360.0f, 1e-3f);
    EXPECT_NEAR(mathf::moveTowardsAngle(350, 10, 5), 355.0f, 1e-3f);
    // A step larger than the remaining 20 returns the target as given, 10 and not 370.
    EXPECT_NEAR(mathf::moveTowardsAngle(350, 10, 50), 10.0f, 1e-3f);
    EXPECT_EQ(mathf::repeat(7.5f, 3), 1.5f);
    EXPECT_EQ(mathf::repeat(-1, 3), 2.0f);
    // In float, -1e-9 + 360 rounds to 360 itself, so the result needs to be kept below the length.
    EXPECT_LT(mathf::repeat(-1e-9f, 360), 360.0f);
    EXPECT_EQ(mathf::repeat(5, 0), 0.0f);
    // The value climbs to 3 and falls again: 4 gives 6 - 4 = 2, and 7 is 1 into the next climb.
    EXPECT_EQ(mathf::pingPong(4, 3), 2.0f);
    EXPECT_EQ(mathf::pingPong(7, 3), 1.0f);
    EXPECT_EQ(mathf::lerp(2, 4, 1.5f), 4.0f);
    EXPECT_EQ(mathf::lerpUnclamped(2, 4, 1.5f), 5.0f);
    EXPECT_EQ(mathf::inverseLerp(2, 4, 3), 0.5f);
    // Equal ends would divide by zero; the answer is 0.
    EXPECT_EQ(mathf::inverseLerp(2, 2, 3), 0.0f);
    EXPECT_EQ(mathf::inverseLerp(2, 4, 9), 1.0f);
    EXPECT_EQ(mathf::moveTowards(1, 5, 2), 3.0f);
    EXPECT_EQ(mathf::moveTowards(1, 2, 5), 2.0f);
    // The curve t * t * (3 - 2t) gives 0.25 * 2 = 0.5 at the middle, and a t of 2 is held at 1.
    EXPECT_EQ(mathf::smoothStep(0, 10, 0.5f), 5.0f);
    EXPECT_EQ(mathf::smoothStep(0, 10, 2), 10.0f);
    // Zero counts as positive, so sign never returns 0 here.
    EXPECT_EQ(mathf::sign(0), 1.0f);
    EXPECT_EQ(mathf::sign(-0.1f), -1.0f);
    EXPECT_EQ(mathf::clamp(5, 1, 3), 3);
    EXPECT_EQ(mathf::clamp01(-2.0f), 0.0f);
    EXPECT_TRUE(mathf::approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(mathf::approximately(1.0f, 1.001f));
    EXPECT_TRUE(mathf::approximately(0.0f, 0.0f));
    EXPECT_FALSE(mathf::isFinite(kInfinity));
}

TEST(Color, LerpBytesAndConstants) {
    EXPECT_EQ(Color::lerp(Color::black(), Color::white(), 0.5f), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(Color::lerp(Color::black(), Color::white(), 3), Color::white());
    // Both ends have alpha 1, so alpha stays 1 while the other channels continue to -1.
    EXPECT_EQ(Color::lerpUnclamped(Color::black(), Color::white(), -1), Color(-1, -1, -1, 1));
    EXPECT_EQ(Color::clear().a, 0.0f);
    EXPECT_EQ(Color::fromBytes(255, 0, 51, 102), Color(1, 0, 0.2f, 0.4f));
    uint8_t r, g, b, a;
    // Channels are held between 0 and 1 before scaling, and a NaN turns into 0; 0.2 * 255 gives
    // 51.
    Color(1.5f, -1, 0.2f, std::nanf("")).toBytes(r, g, b, a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 51);
    EXPECT_EQ(a, 0);
    // Addition does not clamp and includes alpha, hence the 2.
    EXPECT_EQ(Color::red() + Color::green(), Color(1, 1, 0, 2));
    EXPECT_EQ(Color::white() * 0.5f, Color(0.5f, 0.5f, 0.5f, 0.5f));
    // Yellow's blue channel is 4/255, not 0, and that is what remains after multiplying with blue.
    EXPECT_EQ(Color::yellow() * Color::blue(), Color(0, 0, 4.0f / 255.0f, 1));
}
