#pragma once
// Inverse kinematics on transforms, in world space.
#include "engine/core/Math.h"

namespace engine {

class Transform;

// Turns upper and lower so that end reaches toward `goal` by `positionWeight` (an unreachable goal
// straightens the limb toward it), then turns end toward `goalRotation` by `rotationWeight`. The
// limb keeps the plane it bends in; a straight limb bends toward `bendHint`.
void solveTwoBone(Transform& upper, Transform& lower, Transform& end, Vector3 goal, float positionWeight,
                  Quaternion goalRotation, float rotationWeight, Vector3 bendHint);

// Turns each bone of `chain` (null entries skipped) by its share of the rotation that points the
// head's look axis (`headAxis`, in the head's own space) at `target`. `clamp` 0 leaves the look
// free, 1 holds it to `forward`, 0.5 to 90° around it.
void lookAt(Vector3 forward, Transform& head, Vector3 headAxis, Transform* const (&chain)[3],
            const float (&shares)[3], Vector3 target, float clamp);

} // namespace engine
