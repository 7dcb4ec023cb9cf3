#pragma once
// A stand-alone head bob for a character moved by a rigid body: the camera bobs while the body
// moves on the ground and dips when it lands.
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/view/Camera.h"
#include "game/player/NGCurveControlledBob.h"
#include "game/player/NGLerpControlledBob.h"

namespace game {

class NGHeadBob final : public engine::Component {
public:
    engine::Ref<engine::Camera> Camera;
    NGCurveControlledBob motionBob;
    NGLerpControlledBob jumpAndLandingBob;
    // The rigid-body character: its speed, and grounded when a short ray down finds ground.
    engine::Ref<engine::Rigidbody> rigidbodyFirstPersonController;
    float StrideInterval = 4;
    float RunningStrideLengthen = 0.7f;
    float groundCheckDistance = 1.1f; // from the body's position down
    bool m_PreviouslyGrounded = true;
    engine::Vector3 m_OriginalCameraPosition;

    void onStart() override;
    void onUpdate() override;

    static void describe(engine::Describe<NGHeadBob>& d);

private:
    bool grounded() const;
};

} // namespace game
