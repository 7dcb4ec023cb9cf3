/*
 * Splits the character between two callbacks: onUpdate reads the look, the jump press and the
 * ladder climb each frame, while onFixedUpdate turns the input into one capsule move and advances
 * footsteps and head bob. The two meet in shared fields such as m_Jump, m_MoveDir and the onLadder
 * and isSwim flags, which decide who moves the capsule. Trigger callbacks set and clear the ladder
 * state. onStart has to run first, because it hands the camera, capsule and inventory to the
 * helper records.
 */
#include "game/player/FPController.h"

#include "engine/physics/Physics.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/UInput.h"
#include "game/player/Marking.h"

namespace game {

using engine::Vector2;
using engine::Vector3;

// LockMovement is registered twice, as getter and setter, and the casts pick the overload. The
// name LookAtPlayerTarget is bound to the Euler version, so callers by name pass three angles
// instead of a quaternion.
void FPController::describe(engine::Describe<FPController>& d) {
    d.field("m_WalkSpeed", &FPController::m_WalkSpeed)
        .field("m_RunSpeed", &FPController::m_RunSpeed)
        .field("m_RunstepLenghten", &FPController::m_RunstepLenghten)
        .field("m_JumpSpeed", &FPController::m_JumpSpeed)
        .field("m_StickToGroundForce", &FPController::m_StickToGroundForce)
        .field("m_GravityMultiplier", &FPController::m_GravityMultiplier)
        .field("m_UseFovKick", &FPController::m_UseFovKick)
        .field("m_UseHeadBob", &FPController::m_UseHeadBob)
        .field("m_StepInterval", &FPController::m_StepInterval)
        .field("m_JumpSound", &FPController::m_JumpSound)
        .field("m_LandSound", &FPController::m_LandSound)
        .field("m_Camera", &FPController::m_Camera)
        .field("m_MouseLook", &FPController::m_MouseLook)
        .field("m_FovKick", &FPController::m_FovKick)
        .field("m_HeadBob", &FPController::m_HeadBob)
        .field("m_JumpBob", &FPController::m_JumpBob)
        .field("surfaceList", &FPController::surfaceList)
        .field("m_FPSwimming", &FPController::m_FPSwimming)
        .field("m_FPCrouch", &FPController::m_FPCrouch)
        .field("m_FPTilts", &FPController::m_FPTilts)
        .field("m_FPClimb", &FPController::m_FPClimb)
        .field("m_FPGrab", &FPController::m_FPGrab)
        .field("m_PickUpWeapon", &FPController::m_PickUpWeapon)
        .field("m_IsWalking", &FPController::m_IsWalking)
        .field("lockMovement", &FPController::lockMovement)
        .field("fpSpeed", &FPController::fpSpeed)
        .field("m_Input", &FPController::m_Input)
        .field("m_MoveDir", &FPController::m_MoveDir)
        .field("m_Jumping", &FPController::m_Jumping)
        .field("m_StepCycle", &FPController::m_StepCycle)
        .field("m_ColliderMaterialName", &FPController::m_ColliderMaterialName)
        .field("isRunningNew", &FPController::isRunningNew)
        .field("stopPlayerWalker", &FPController::stopPlayerWalker)
        .op("RunPlayerOn", &FPController::RunPlayerOn)
        .op("StopPlayerWalker", &FPController::StopPlayerWalker)
        .op("IsWalking", &FPController::IsWalking)
        .op("IsRunning", &FPController::IsRunning)
        .op("LockMovement", static_cast<bool (FPController::*)() const>(&FPController::LockMovement))
        .op("LockMovement", static_cast<void (FPController::*)(bool)>(&FPController::LockMovement))
        .op("PlacePlayer", &FPController::PlacePlayer)
        .op("PlayerPosition", &FPController::PlayerPosition)
        .op("LookAtPlayerTarget", &FPController::LookAtEuler);
}

// Null when no camera is assigned, so callers must check the result.
engine::Transform* FPController::GetCamTransform() const {
    engine::Camera* cam = m_Camera.get();
    return cam ? &cam->transform() : nullptr;
}

void FPController::onStart() {
    // GetInput overwrites m_WalkSpeed on normal steps, so the configured speed is saved here. With
    // 4 configured and a crouch speed of 2, m_WalkSpeed becomes 2 while crouched and returns to 4
    // from this copy.
    wasWalkSpeed = m_WalkSpeed;
    m_CharacterController = getComponent<engine::CharacterController>();
    m_AudioSource = getComponent<engine::AudioSource>();
    m_Rigidbody = getComponent<engine::Rigidbody>();
    m_PlayerInventory = getComponent<PlayerInventory>();
    engine::Transform* cam = GetCamTransform();
    // Read before the bob and tilt helpers are set up, so the rest position is the one placed in
    // the scene.
    if (cam) m_OriginalCameraPosition = cam->localPosition();
    m_FovKick.Setup(m_Camera.get());
    if (cam) m_HeadBob.Setup(*cam, m_StepInterval);
    m_Jumping = false;
    m_StepCycle = 0;
    m_NextStep = 0;
    if (cam) m_MouseLook.Init(transform(), *cam);
    engine::CharacterController* capsule = m_CharacterController.get();
    m_FPSwimming.Init(cam, capsule, m_AudioSource.get());
    m_FPCrouch.Init(&transform(), capsule);
    m_FPTilts.Init(&m_MouseLook, cam, m_OriginalCameraPosition);
    m_FPClimb.Init(&transform(), cam, capsule, m_AudioSource.get());
    m_FPGrab.Init(cam, m_PlayerInventory.get());
    m_PickUpWeapon.Init(&transform(), m_PlayerInventory.get());
    stopPlayerWalker = false;
}

// Running routines are stopped first, so that an upward and a downward kick do not work on the
// field of view together.
void FPController::kickFov(bool up) {
    stopAllRoutines();
    if (!m_FovKick.Camera) return;
    startRoutine(up ? m_FovKick.FOVKickUp() : m_FovKick.FOVKickDown());
}

void FPController::onUpdate() {
    // The lock is tested here and in onFixedUpdate, so it freezes gravity and a carried object
    // along with look and walking.
    if (lockMovement) return;
    engine::Transform* cam = GetCamTransform();
    engine::CharacterController* capsule = m_CharacterController.get();
    if (!cam || !capsule) return;
    const float dt = time().deltaTime();

    // Looking comes before grabbing because the grab ray and the carried object's target use the
    // camera's forward direction of this frame.
    m_MouseLook.LookRotation(transform(), *cam);
    m_FPGrab.Grabbing();
    m_FPCrouch.UpdateCrouch(dt);
    m_FPTilts.UpdateTilts(dt);
    m_FPSwimming.Swimming(dt);

    // A press is seen for one frame only, which may have no fixed step, so it is latched until a
    // grounded fixed step uses it. This line runs before Climbing, so the press that lets go of a
    // ladder is not also latched as a jump.
    if (!m_Jump && !m_FPClimb.onLadder && !m_FPSwimming.isSwim) m_Jump = UInput::GetButtonDown("Jump");

    const bool grounded = capsule->isGrounded();
    // Landing is the change from airborne to grounded. It starts the camera dip, plays the sound
    // and drops the fall speed gathered in m_MoveDir.
    if (!m_PreviouslyGrounded && grounded && !m_FPCrouch.isCrouch && !m_FPSwimming.isSwim) {
        startRoutine(m_JumpBob.DoBobCycle(time()));
        PlayLandingSound();
        m_MoveDir.y = 0;
        m_Jumping = false;
    }
    // Walking off an edge starts the fall from rest.
    if (!grounded && !m_Jumping && m_PreviouslyGrounded && !m_FPClimb.onLadder) m_MoveDir.y = 0;
    // Updated only after both edge tests above, which need last frame's value.
    m_PreviouslyGrounded = grounded;

    engine::Rigidbody* body = m_Rigidbody.get();
    if (m_FPClimb.onLadder) {
        kickFov(!m_IsWalking);
        if (body) {
            body->useGravity = false;
            body->isKinematic = true;
        }
        // The climb moves the capsule from here, per frame; onFixedUpdate skips its own move
        // meanwhile.
        m_FPClimb.Climbing(m_ColliderMaterialName, dt, time().time());
    } else if (body) {
        body->useGravity = true;
        body->isKinematic = true;
    }
}

void FPController::onFixedUpdate() {
    if (lockMovement) return;
    engine::CharacterController* capsule = m_CharacterController.get();
    if (!capsule || !capsule->enabled()) return;
    if (m_PlayerInventory) m_PickUpWeapon.Handler();
    const float speed = GetInput();
    // GetInput has just refilled m_Input, so it has to be zeroed again on each step while the flag
    // is set. The step still goes on to apply gravity.
    if (stopPlayerWalker) StopPlayerWalker();

    // Ladder and water movement is handled in onUpdate. Returning here keeps gravity and the
    // ground force from pulling the player down, and leaves the step cycle alone.
    if (m_FPClimb.onLadder || m_FPSwimming.isSwim) {
        UpdateCameraPosition(speed);
        return;
    }

    const engine::Transform& self = transform();
    Vector3 desired = self.forward() * m_Input.y + self.right() * m_Input.x;
    engine::RaycastHit hit;
    Vector3 normal;
    // The sphere is cast down from the player's position to find the slope underfoot, ignoring
    // triggers so that water or ladder volumes do not count as ground.
    if (engine::Physics::sphereCast(self.position(), capsule->radius, Vector3::down(), hit,
                                    capsule->height / 2, engine::kAllLayers,
                                    engine::QueryTriggerInteraction::Ignore))
        normal = hit.normal;
    // The input's own magnitude is kept, so the axes' ramp gives the walk its acceleration.
    const float amount = std::fmin(m_Input.magnitude(), 1.0f);
    // Following the slope shortens the horizontal part, since only x and z are used below. At
    // speed 4 straight up a 30 degree slope, the horizontal speed is 4 * 0.87, about 3.5. Half
    // input on flat ground gives 2.
    desired = Vector3::projectOnPlane(desired, normal).normalized() * amount;

    m_MoveDir.x = desired.x * speed;
    m_MoveDir.z = desired.z * speed;
    const float step = time().fixedDeltaTime();
    if (capsule->isGrounded()) {
        // Set afresh on each grounded step, so fall speed does not build up while standing, and
        // the downward push holds the capsule to the ground on descents. A jump replaces it.
        m_MoveDir.y = -m_StickToGroundForce;
        if (m_Jump) {
            m_MoveDir.y = m_JumpSpeed;
            PlayJumpSound();
            // Cleared once used, so one press gives one jump.
            m_Jump = false;
            m_Jumping = true;
        }
    } else {
        // Gravity adds to the velocity step by step; x and z are rewritten from input each time,
        // so only y accumulates.
        m_MoveDir += engine::Physics::gravity() * m_GravityMultiplier * step;
    }
    m_CollisionFlags = capsule->Move(m_MoveDir * step);

    ProgressStepCycle(speed);
    UpdateCameraPosition(speed);
}

// Returns the speed for this step and also updates m_Input, fpSpeed and, outside the forced run,
// m_IsWalking and m_WalkSpeed.
float FPController::GetInput() {
    engine::CharacterController* capsule = m_CharacterController.get();
    const bool moving = capsule && capsule->velocity().sqrMagnitude() > 0;
    // The forced run ignores the axes and buttons: full forward input at a fixed speed of 10.
    if (isRunningNew) {
        m_Input = Vector2(0, 1);
        fpSpeed = 10;
        if (m_UseFovKick && moving) kickFov(false);
        return 10;
    }
    const float h = UInput::GetAxis("Horizontal");
    const float v = UInput::GetAxis("Vertical");
    const bool wasWalking = m_IsWalking;
    const bool run = UInput::GetButton("Run");
    // Follows the button alone, so holding Run while strafing gives walking speed with the running
    // stride in stepSpeed.
    m_IsWalking = !run;
    m_WalkSpeed = m_FPCrouch.isCrouch ? m_FPCrouch.speed : wasWalkSpeed;
    // Running is forward only: strafing, backing, crouching or aiming fall back to walking.
    const bool canRun = run && h == 0 && v >= 0 && !m_FPCrouch.isCrouch && !UInput::GetButton("Sight");
    const float speed = canRun ? m_RunSpeed : m_WalkSpeed;
    m_Input = Vector2(h, v);
    fpSpeed = speed;
    // Keeps diagonals from being faster: (1, 1) becomes about (0.71, 0.71). Shorter input is left
    // as it is, so a half-pressed stick still walks slowly.
    if (m_Input.sqrMagnitude() > 1) m_Input.normalize();
    if (m_IsWalking != wasWalking && m_UseFovKick && moving) kickFov(!m_IsWalking);
    return speed;
}

// Rate at which the step cycle and head bob advance. Walking at 4 gives 4 + 4 = 8 per second, so a
// step interval of 5 takes about 0.63 seconds; running at 8 gives 8 + 8 * 0.7 = 13.6, or about
// 0.37 seconds.
float FPController::stepSpeed(float speed) const {
    engine::CharacterController* capsule = m_CharacterController.get();
    const float capsuleSpeed = capsule ? capsule->velocity().magnitude() : 0;
    return capsuleSpeed + speed * (m_IsWalking ? 1.0f : m_RunstepLenghten);
}

void FPController::ProgressStepCycle(float speed) {
    engine::CharacterController* capsule = m_CharacterController.get();
    if (!capsule) return;
    // Needs both motion and input, so being carried or pushed along makes no footsteps.
    if (capsule->velocity().sqrMagnitude() > 0 && (m_Input.x != 0 || m_Input.y != 0))
        m_StepCycle += stepSpeed(speed) * time().fixedDeltaTime();
    // Both counters start at 0, so the first step sounds as soon as the player moves.
    if (!(m_StepCycle > m_NextStep)) return;
    m_NextStep = m_StepCycle + m_StepInterval;
    PlayFootStepAudio();
}

void FPController::PlayFootStepAudio() {
    engine::CharacterController* capsule = m_CharacterController.get();
    // An airborne step is silent, but its turn is already used up, because ProgressStepCycle
    // schedules the next one before calling here.
    if (!capsule || !capsule->isGrounded()) return;
    FootstepsSoundSystem::Play(surfaceList, transform(), m_AudioSource.get());
}

void FPController::PlayJumpSound() {
    if (engine::AudioSource* source = m_AudioSource.get(); source && m_JumpSound)
        source->playOneShot(m_JumpSound);
}

void FPController::PlayLandingSound() {
    if (engine::AudioSource* source = m_AudioSource.get(); source && m_LandSound)
        source->playOneShot(m_LandSound);
    // Brings the next footstep close after the landing: 0.5 on the cycle instead of a whole
    // m_StepInterval. This applies even when no landing sound is set.
    m_NextStep = m_StepCycle + 0.5f;
}

void FPController::UpdateCameraPosition(float speed) {
    if (!m_UseHeadBob) return;
    engine::Transform* cam = GetCamTransform();
    engine::CharacterController* capsule = m_CharacterController.get();
    if (!cam || !capsule) return;
    // Both branches subtract the landing offset, so the dip shows whether the player moves or
    // stands. Without bob only the height returns to rest; x and z stay where they are.
    if (capsule->velocity().sqrMagnitude() > 0 && capsule->isGrounded()) {
        Vector3 p = m_HeadBob.DoHeadBob(stepSpeed(speed), time().fixedDeltaTime());
        p.y -= m_JumpBob.Offset();
        cam->setLocalPosition(p);
    } else {
        Vector3 p = cam->localPosition();
        p.y = m_OriginalCameraPosition.y - m_JumpBob.Offset();
        cam->setLocalPosition(p);
    }
}

void FPController::RunPlayerOn(bool on) {
    isRunningNew = on;
    // Set here because the forced branch of GetInput leaves m_IsWalking untouched, and stepSpeed
    // needs it for the running stride.
    m_IsWalking = !on;
}

void FPController::StopPlayerWalker() {
    m_IsWalking = false;
    isRunningNew = false;
    // This flag makes onFixedUpdate repeat the stop after each input read; clearing m_Input once
    // would last only until the next step.
    stopPlayerWalker = true;
    m_Input = Vector2(0, 0);
}

void FPController::PlacePlayer(float x, float y, float z) {
    transform().setPosition({x, y, z});
    // Drops speed from before the move. Marking the player as airborne makes the next grounded
    // frame count as a landing, unless crouched or swimming.
    m_MoveDir = Vector3::zero();
    m_PreviouslyGrounded = false;
}

engine::Vector3 FPController::PlayerPosition() const {
    return transform().position();
}

void FPController::LookAtEuler(float x, float y, float z) {
    LookAtPlayerTarget(engine::Quaternion::euler(x, y, z));
}

void FPController::LookAtPlayerTarget(const engine::Quaternion& rotation) {
    // Goes through the mouse look because it also turns the player and camera each frame in
    // onUpdate.
    if (engine::Transform* cam = GetCamTransform())
        m_MouseLook.LookAtPlayerTarget(transform(), *cam, rotation);
}

void FPController::onTriggerStay(engine::Collider& other) {
    // useLadder stays false after jumping off, so remaining inside the trigger does not grab the
    // ladder again.
    if (other.object().compareTag("Ladder") && m_FPClimb.useLadder) {
        if (!m_FPClimb.useWeapon)
            if (PlayerInventory* inventory = m_PlayerInventory.get()) inventory->DeactivateActiveWeapon();
        m_FPClimb.onLadder = true;
    }
    // Taken from whichever trigger reported last, ladder or not; Climbing uses it to choose its
    // sound.
    m_ColliderMaterialName = other.materialName();
}

void FPController::onTriggerExit(engine::Collider& other) {
    Marking* mark = other.object().getComponent<Marking>();
    if (mark && mark->CompareMark(MarkItem::Water)) m_FPSwimming.isSwim = false;
    if (other.object().compareTag("Ladder")) {
        m_FPClimb.onLadder = false;
        // Leaving the trigger makes the ladder usable again after a jump.
        m_FPClimb.useLadder = true;
    }
}

void FPController::onControllerColliderHit(const engine::ControllerColliderHit& hit) {
    // Contact only from below means standing on the body, which should not push it; side contact
    // together with ground contact still does.
    if (m_CollisionFlags == engine::CollisionBelow) return;
    engine::Rigidbody* body = hit.rigidbody.get();
    if (!body || body->isKinematic) return;
    // The push follows the intended move: a capsule held up by the body has no velocity of its own.
    const Vector3 push(m_MoveDir.x, 0, m_MoveDir.z);
    // The impulse is a tenth of the horizontal speed, 0.4 at a walk of 4, applied at the contact
    // point so that an off-centre hit also turns the body.
    body->AddForceAtPosition(push * 0.1f, hit.point, engine::ForceMode::Impulse);
}

FIELDOPS_COMPONENT(FPController);

} // namespace game
