/*
 * Poses limbs and heads by turning bones, without moving or scaling them. For a limb, planLimb
 * first works out from positions alone where the middle joint goes and how far the tip gets;
 * solveTwoBone then turns the upper bone, the lower bone and the end in that order, since each
 * turn carries the bones below it. For a head, lookAt limits the wanted direction and spreads the
 * turn over up to three bones. The functions keep no state between calls: they start from the pose
 * the transforms hold and overwrite it.
 */
#include "engine/anim/AnimIK.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Transform.h"

namespace engine {

namespace {

// The axis must have unit length. The result is zero when v is parallel to it.
Vector3 orthogonalPart(Vector3 v, Vector3 axis) {
    return v - axis * Vector3::dot(v, axis);
}

} // namespace

namespace {

// Where the knee goes and how far the limb reaches, for upper at a, goal target, bone lengths.
bool planLimb(Vector3 a, Vector3 b, Vector3 c, Vector3 target, Vector3 bendHint, Vector3& knee,
              Vector3& reach) {
    float lab = (b - a).magnitude(), lbc = (c - b).magnitude();
    Vector3 toTarget = target - a;
    float dist = toTarget.magnitude();
    // Written as a negated test so that NaN lengths fail too. On false, knee and reach are not set
    // and must not be read.
    if (!(lab > 1e-6f && lbc > 1e-6f && dist > 1e-6f)) return false;
    Vector3 along = toTarget / dist;
    // Reachable range, kept off the ends so that the angles stay defined.
    float lat = std::clamp(dist, std::fabs(lab - lbc) + 1e-4f, lab + lbc - 1e-4f);
    // The limb keeps bending to the side it already bends to. The hint counts only when the upper
    // bone points straight along the line to the target; up and then right follow, and they cannot
    // both be parallel to that line.
    Vector3 perp = orthogonalPart(b - a, along);
    if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(bendHint, along);
    if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(Vector3::up(), along);
    if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(Vector3::right(), along);
    perp = perp.normalized();
    // Law of cosines for the angle at a. With both bones 1 long and the target 1 away, cosA is 0.5
    // and sinA about 0.866, so the knee lies 0.5 along the line and 0.866 beside it.
    float cosA = std::clamp((lab * lab + lat * lat - lbc * lbc) / (2 * lab * lat), -1.0f, 1.0f);
    float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
    knee = a + along * (cosA * lab) + perp * (sinA * lab);
    // Not always the target: with two bones of length 1 and a target 3 away, this point is 1.9999
    // away.
    reach = a + along * lat;
    return true;
}

// Returns identity where normalizing is impossible: a near-zero, infinite or NaN quaternion.
Quaternion unit(Quaternion q) {
    float m2 = Quaternion::dot(q, q);
    if (!(m2 > 1e-12f) || !std::isfinite(m2)) return Quaternion::identity();
    float inv = 1.0f / std::sqrt(m2);
    return Quaternion(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
}

// Inverse of a unit quaternion.
Quaternion conj(Quaternion q) {
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

} // namespace

void solveTwoBone(Transform& upper, Transform& lower, Transform& end, Vector3 goal, float positionWeight,
                  Quaternion goalRotation, float rotationWeight, Vector3 bendHint) {
    // A direct chain of unscaled bones is worked out from its locals with one walk up the parents;
    // anything else goes through the transforms' own world values.
    Vector3 one = Vector3::one();
    if (lower.parent() == &upper && end.parent() == &lower && upper.localScale() == one &&
        lower.localScale() == one) {
        Transform* parent = upper.parent();
        Quaternion rp = parent ? parent->rotation() : Quaternion::identity();
        Vector3 a = parent ? parent->transformPoint(upper.localPosition()) : upper.localPosition();
        Quaternion ru = rp * upper.localRotation();
        Vector3 b = a + ru * lower.localPosition();
        Quaternion rl = ru * lower.localRotation();
        Vector3 c = b + rl * end.localPosition();
        Quaternion re = rl * end.localRotation();
        Vector3 knee, reach;
        // The weight moves the target from the current tip towards the goal. If planning fails, ru
        // and rl keep their animated values and only the end is written.
        if (positionWeight > 0 &&
            planLimb(a, b, c, Vector3::lerp(c, goal, positionWeight), bendHint, knee, reach)) {
            ru = unit(Quaternion::fromToRotation(b - a, knee - a) * ru);
            // The lower bone inherits the upper one's turn, so its joint and tip must be worked
            // out again before it is aimed at reach.
            rl = ru * lower.localRotation();
            Vector3 b1 = a + ru * lower.localPosition();
            Vector3 c1 = b1 + rl * end.localPosition();
            rl = unit(Quaternion::fromToRotation(c1 - b1, reach - b1) * rl);
            // World rotations become local ones through the parent's inverse. conj inverts only
            // unit quaternions, hence unit() on rp.
            upper.setLocalRotation(conj(unit(rp)) * ru);
            lower.setLocalRotation(conj(ru) * rl);
        }
        Quaternion want = rotationWeight > 0 ? Quaternion::slerp(re, goalRotation, rotationWeight) : re;
        end.setLocalRotation(conj(rl) * want);
        return;
    }
    // Taken before the bones above turn, because their turns would carry the end along.
    Quaternion endRotation = end.rotation();
    Vector3 knee, reach;
    if (positionWeight > 0) {
        Vector3 a = upper.position(), b = lower.position(), c = end.position();
        if (planLimb(a, b, c, Vector3::lerp(c, goal, positionWeight), bendHint, knee, reach)) {
            upper.setRotation(Quaternion::fromToRotation(b - a, knee - a) * upper.rotation());
            // Read again because turning the upper bone has moved both points.
            Vector3 b1 = lower.position(), c1 = end.position();
            lower.setRotation(Quaternion::fromToRotation(c1 - b1, reach - b1) * lower.rotation());
        }
    }
    // The end keeps its animated world rotation unless the goal turns it.
    end.setRotation(rotationWeight > 0 ? Quaternion::slerp(endRotation, goalRotation, rotationWeight)
                                       : endRotation);
}

void lookAt(Vector3 forward, Transform& head, Vector3 headAxis, Transform* const (&chain)[3],
            const float (&shares)[3], Vector3 target, float clamp) {
    Vector3 toTarget = target - head.position();
    if (toTarget.sqrMagnitude() < 1e-10f) return;
    Vector3 want = toTarget.normalized();
    // A clamp of 0 allows 180 degrees, which is no limit, 0.5 allows 90, and 1 holds the look at
    // forward.
    float maxAngle = (1 - std::clamp(clamp, 0.0f, 1.0f)) * 180.0f;
    if (forward.sqrMagnitude() > 1e-10f && maxAngle < 180.0f) {
        Quaternion full = Quaternion::fromToRotation(forward, want);
        want = Quaternion::rotateTowards(Quaternion::identity(), full, maxAngle) * forward.normalized();
    }
    for (int i = 0; i < 3; ++i) {
        Transform* bone = chain[i];
        float share = std::clamp(shares[i], 0.0f, 1.0f);
        if (!bone || share <= 0) continue;
        // The head is read afresh for each bone, so a share applies to the turn still left. If the
        // head follows each bone, shares of 0.5, 0.5 and 1 split 40 degrees into 20, 10 and 10.
        Vector3 look = head.rotation() * headAxis;
        Quaternion turn = Quaternion::fromToRotation(look, want);
        bone->setRotation(Quaternion::slerp(Quaternion::identity(), turn, share) * bone->rotation());
    }
}

} // namespace engine
