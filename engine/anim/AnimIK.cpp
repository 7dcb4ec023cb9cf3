#include "engine/anim/AnimIK.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Transform.h"

namespace engine {

namespace {

Vector3 orthogonalPart(Vector3 v, Vector3 axis) {
    return v - axis * Vector3::dot(v, axis);
}

} // namespace

void solveTwoBone(Transform& upper, Transform& lower, Transform& end, Vector3 goal, float positionWeight,
                  Quaternion goalRotation, float rotationWeight, Vector3 bendHint) {
    Quaternion endRotation = end.rotation();
    if (positionWeight > 0) {
        Vector3 a = upper.position(), b = lower.position(), c = end.position();
        Vector3 target = Vector3::lerp(c, goal, positionWeight);
        float lab = (b - a).magnitude(), lbc = (c - b).magnitude();
        Vector3 toTarget = target - a;
        float dist = toTarget.magnitude();
        if (lab > 1e-6f && lbc > 1e-6f && dist > 1e-6f) {
            Vector3 along = toTarget / dist;
            // Reachable range, kept off the ends so that the angles stay defined.
            float lat = std::clamp(dist, std::fabs(lab - lbc) + 1e-4f, lab + lbc - 1e-4f);
            Vector3 perp = orthogonalPart(b - a, along);
            if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(bendHint, along);
            if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(Vector3::up(), along);
            if (perp.sqrMagnitude() < 1e-10f) perp = orthogonalPart(Vector3::right(), along);
            perp = perp.normalized();
            float cosA = std::clamp((lab * lab + lat * lat - lbc * lbc) / (2 * lab * lat), -1.0f, 1.0f);
            float sinA = std::sqrt(std::max(0.0f, 1 - cosA * cosA));
            Vector3 knee = a + along * (cosA * lab) + perp * (sinA * lab);
            upper.setRotation(Quaternion::fromToRotation(b - a, knee - a) * upper.rotation());
            Vector3 b1 = lower.position(), c1 = end.position();
            Vector3 reach = a + along * lat;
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
    float maxAngle = (1 - std::clamp(clamp, 0.0f, 1.0f)) * 180.0f;
    if (forward.sqrMagnitude() > 1e-10f && maxAngle < 180.0f) {
        Quaternion full = Quaternion::fromToRotation(forward, want);
        want = Quaternion::rotateTowards(Quaternion::identity(), full, maxAngle) * forward.normalized();
    }
    for (int i = 0; i < 3; ++i) {
        Transform* bone = chain[i];
        float share = std::clamp(shares[i], 0.0f, 1.0f);
        if (!bone || share <= 0) continue;
        Vector3 look = head.rotation() * headAxis;
        Quaternion turn = Quaternion::fromToRotation(look, want);
        bone->setRotation(Quaternion::slerp(Quaternion::identity(), turn, share) * bone->rotation());
    }
}

} // namespace engine
