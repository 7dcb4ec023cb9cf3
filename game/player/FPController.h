#pragma once
// The first-person character: walks, runs, crouches, jumps and lands on a character capsule,
// climbs ladders, swims and leans; drives the camera's look, bob and field-of-view kick; plays
// footsteps by surface; pushes loose bodies it walks into; hands grabbing to its grab record.
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Describe.h"
#include "engine/view/Camera.h"
#include "game/player/FPClimb.h"
#include "game/player/FPCrouch.h"
#include "game/player/FPGrab.h"
#include "game/player/FPSwimming.h"
#include "game/player/FPTilts.h"
#include "game/player/FootstepsSoundSystem.h"
#include "game/player/NGCurveControlledBob.h"
#include "game/player/NGFOVKick.h"
#include "game/player/NGLerpControlledBob.h"
#include "game/player/NGMouseLook.h"
#include "game/player/PlayerInventory.h"

namespace game {

class FPController final : public engine::Component, public engine::ControllerColliderHitReceiver {
public:
    bool m_IsWalking = true;
    float m_WalkSpeed = 4;
    float m_RunSpeed = 8;
    float m_RunstepLenghten = 0.7f;
    float m_JumpSpeed = 5;
    float m_StickToGroundForce = 10;
    float m_GravityMultiplier = 2;
    bool m_UseFovKick = true;
    bool m_UseHeadBob = true;
    float m_StepInterval = 5;
    engine::AudioClipRef m_JumpSound;
    engine::AudioClipRef m_LandSound;
    engine::Ref<engine::Camera> m_Camera;
    NGMouseLook m_MouseLook;
    NGFOVKick m_FovKick;
    NGCurveControlledBob m_HeadBob;
    NGLerpControlledBob m_JumpBob;
    std::vector<FootstepSurface> surfaceList;
    FPSwimming m_FPSwimming;
    FPCrouch m_FPCrouch;
    FPTilts m_FPTilts;
    FPClimb m_FPClimb;
    FPGrab m_FPGrab;
    PickupWeapon m_PickUpWeapon;

    bool lockMovement = false;
    float fpSpeed = 0;
    bool m_Jump = false;
    float wasWalkSpeed = 0;
    float m_YRotation = 0;
    engine::Vector2 m_Input;
    engine::Vector3 m_MoveDir;
    engine::Ref<engine::CharacterController> m_CharacterController;
    uint32_t m_CollisionFlags = engine::CollisionNone;
    bool m_PreviouslyGrounded = true;
    engine::Vector3 m_OriginalCameraPosition;
    float m_StepCycle = 0;
    float m_NextStep = 0;
    bool m_Jumping = false;
    engine::Ref<engine::AudioSource> m_AudioSource;
    int m_RandomSound = 0;
    engine::Ref<PlayerInventory> m_PlayerInventory;
    std::string m_ColliderMaterialName;
    engine::Ref<engine::Rigidbody> m_Rigidbody;
    float m_CameraRotation = 0;
    bool isRunningNew = false;
    bool stopPlayerWalker = false;

    void onStart() override;
    void onUpdate() override;
    void onFixedUpdate() override;
    void onTriggerStay(engine::Collider& other) override;
    void onTriggerExit(engine::Collider& other) override;
    void onControllerColliderHit(const engine::ControllerColliderHit& hit) override;

    // The forced forward run of the in-game run button; the player counts as running meanwhile.
    void RunPlayerOn(bool on);
    // Stops the walker for the rest of the level.
    void StopPlayerWalker();
    bool IsWalking() const { return fpSpeed == m_WalkSpeed; }
    bool IsRunning() const { return fpSpeed == m_RunSpeed; }
    bool LockMovement() const { return lockMovement; }
    void LockMovement(bool value) { lockMovement = value; }
    // Turns the player at once to face a world rotation given as Euler angles.
    void LookAtPlayerTarget(const engine::Quaternion& rotation);
    // The same by Euler angles in degrees, for callers by name.
    void LookAtEuler(float x, float y, float z);

    // Puts the player at a point at once, as a level does at its start.
    void PlacePlayer(float x, float y, float z);
    engine::Vector3 PlayerPosition() const;
    engine::Transform& GetPlayerTransform() { return transform(); }
    engine::Transform* GetCamTransform() const;
    NGMouseLook& GetMouseLook() { return m_MouseLook; }
    NGMouseLook& MouseLook() { return m_MouseLook; }
    engine::Camera* Camera() const { return m_Camera.get(); }
    engine::CharacterController* FPCharacterController() const { return m_CharacterController.get(); }
    FPSwimming& GetFPSwimming() { return m_FPSwimming; }
    FPCrouch& GetFPCrouch() { return m_FPCrouch; }
    FPTilts& GetFPTilts() { return m_FPTilts; }
    FPClimb& GetFPClimb() { return m_FPClimb; }
    FPGrab& GetFPGrab() { return m_FPGrab; }
    std::vector<FootstepSurface>& SurfaceList() { return surfaceList; }

    static void describe(engine::Describe<FPController>& d);

private:
    float GetInput();
    void ProgressStepCycle(float speed);
    void UpdateCameraPosition(float speed);
    void PlayFootStepAudio();
    void PlayJumpSound();
    void PlayLandingSound();
    void kickFov(bool up);
    float stepSpeed(float speed) const;
};

} // namespace game
