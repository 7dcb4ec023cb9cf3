/*
 * Leans the view by writing to two places: the roll goes into the look record's target rotation,
 * the sideways shift into the camera's local position. Both come from the same buttons, but the
 * roll changes on press and release while the shift eases every frame.
 */
#include "game/player/FPTilts.h"

#include "engine/scene/SceneObject.h"
#include "game/input/UInput.h"
#include "game/player/NGMouseLook.h"

namespace game {

using engine::Quaternion;
using engine::Vector3;

namespace {
float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}
} // namespace

void FPTilts::Init(NGMouseLook* look, engine::Transform* cam, Vector3 original) {
    mouseLook = look;
    camera = cam;
    originalCameraPosition = original;
}

void FPTilts::UpdateTilts(float deltaTime) {
    engine::Transform* cam = camera.get();
    if (!mouseLook || !cam) return;
    // A reference, so the edits below land in the look record itself.
    Quaternion& q = mouseLook->m_CameraTargetRot;
    const Quaternion atStart = q;
    // At 60 frames a second the step is 100 / 60, about 1.67, which covers the whole way to 0.08
    // in the frame of the press.
    if (UInput::GetButtonDown("TiltRight")) q.z = moveTowards(q.z, -angle, maxDelta * deltaTime);
    if (UInput::GetButtonDown("TiltLeft")) q.z = moveTowards(q.z, angle, maxDelta * deltaTime);

    const bool right = UInput::GetButton("TiltRight");
    const bool left = UInput::GetButton("TiltLeft");
    const Vector3 p = cam->localPosition();
    const float t = smooth * deltaTime;
    // Both shifts start from the same p, so with both buttons held the left one, written last,
    // wins.
    if (right) cam->setLocalPosition(Vector3::lerp(p, {outputRange, p.y, p.z}, t));
    if (left) cam->setLocalPosition(Vector3::lerp(p, {-outputRange, p.y, p.z}, t));
    if (!right && !left) cam->setLocalPosition(Vector3::slerp(p, originalCameraPosition, t));

    // Releasing a lean clears its roll and keeps the view's pitch and yaw.
    if (UInput::GetButtonUp("TiltRight") || UInput::GetButtonUp("TiltLeft"))
        q = Quaternion::normalize(Quaternion(atStart.x, atStart.y, 0, atStart.w));
}

} // namespace game
