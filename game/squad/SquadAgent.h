#pragma once
// A squad soldier's decisions: patrols until alerted (a sighting, the player's first shot, a hit,
// a trigger, its captain), takes cover from the player behind the level's cover points, peeks and
// fires bursts of pooled bullets, flanks when the player stays hidden, staggers when hit hard and
// goes limp at death. Accuracy, reaction time and burst rhythm are data, so levels can be tuned;
// the first shot at a player always needs a clear line of sight held for the reaction time.
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioSource.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class SquadController;

class SquadAgent final : public engine::Component {
public:
    enum class State { Patrol, MoveToCover, InCover, Peek, Flank, Engage, Stagger, Dead, Disabled };

    // Perception.
    engine::Ref<engine::Transform> eye;    // sight origin; the agent's position + 1.6 up when unset
    engine::Ref<engine::Transform> muzzle; // bullet origin; the eye when unset
    float sightRange = 40;
    float viewAngle = 140; // degrees, full cone, used until alerted
    int sightLayer = -5;   // everything but "Ignore Raycast"
    float perceptionInterval = 0.2f;
    float hearingRange = 60; // the player's first shot is heard this far
    // Fire, tuned per level.
    float reactionTime = 0.7f; // seconds the player must be seen before the first shot
    float accuracy = 3;        // degrees of random deviation on each of two axes
    int burstSize = 4;
    float shotInterval = 0.12f;
    float bulletDamage = 6;
    std::string bulletPool = "Bullet_MachineGun2";
    engine::Ref<engine::SceneObject> muzzleEffect; // effect preset at the muzzle on each shot
    // Where the flash shows: a path below the agent (its model's gun), else the bullet origin.
    std::string muzzlePoint;
    // Movement and cover.
    float walkSpeed = 1.6f;
    float runSpeed = 4.2f;
    float hideTimeMin = 1.2f, hideTimeMax = 2.4f; // crouched between peeks
    float peekTime = 1.6f;                        // longest peek when no burst is fired
    float coverSearchRadius = 30;
    float minPlayerDistance = 6; // covers closer to the player than this are avoided
    float flankAfter = 7;        // seconds without seeing the player before flanking
    float flankDistance = 9;
    float staggerTime = 0.6f;
    std::vector<engine::Ref<engine::Transform>> patrolPoints;
    float patrolWait = 2;
    // Squad.
    bool isCaptain = false;
    std::vector<engine::Ref<SquadAgent>> squadMembers;
    // Parts.
    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::NavMeshAgent> navAgent;
    engine::Ref<engine::AudioSource> audioSource;
    engine::AudioClipRef suppressedSound, damagedSound, alertSound;
    // Readable state.
    State state = State::Patrol;
    bool alerted = false;
    bool shieldsFull = true;
    bool canSeeTarget = false;
    engine::Vector3 lastKnownTargetPos;
    int shotsFired = 0;

    // What the health and the level ask of an agent.
    void ManualAlert();
    void ManualAlert(float delay);
    void AlertFromShot(engine::Vector3 shotPosition);
    void BecomeAwareOfAttacker();
    void CheckDodge();
    // Hit: the body is posed exactly for a while, wherever it stands.
    void NoteHit();
    bool IsInCover() const { return state == State::InCover; }
    void Stagger();
    void StopBehaviour();
    void OnDead();
    void DropTarget();
    void PlaySuppressedSound();
    void PlayDamagedSound();
    engine::Transform* coverPoint() const { return m_cover.get(); }

    void onCreate() override;
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

    static void describe(engine::Describe<SquadAgent>& d);

private:
    engine::Ref<engine::Transform> m_flashPoint;
    void perceive();
    void chooseAnimationDetail(float dt);
    bool findTarget();
    engine::Vector3 eyePosition() const;
    engine::Vector3 targetAimPoint() const;
    bool lineOfSight(engine::Vector3 from, engine::Vector3 to) const;
    void enter(State s);
    void moveTo(engine::Vector3 p, float speed);
    void chooseCover();
    void startFlank();
    void tickPatrol(float dt);
    void tickFire(float dt);
    void faceTarget(float dt);
    void fireOne();
    engine::Routine alertAfter(float delay);
    void playClip(const engine::AudioClipRef& clip);

    engine::Ref<engine::Transform> m_target;     // the player's root
    engine::Ref<engine::Transform> m_targetHead; // the player's camera, aimed a little below
    engine::Ref<engine::Transform> m_cover;
    float m_perceptionTimer = 0;
    float m_seenFor = 0;     // seconds of unbroken sight
    float m_unseenFor = 0;   // seconds since last seen
    float m_stateTime = 0;   // seconds in the current state
    float m_stateLength = 0; // planned length of a timed state
    float m_shotTimer = 0;
    int m_burstLeft = 0;
    int m_patrolIndex = 0;
    float m_exactPoseFor = 0; // seconds left of posing every frame after a hit
    State m_afterStagger = State::Patrol;
};

} // namespace game

FIELDOPS_ENUM(game::SquadAgent::State, {0, "Patrol"}, {1, "MoveToCover"}, {2, "InCover"}, {3, "Peek"},
              {4, "Flank"}, {5, "Engage"}, {6, "Stagger"}, {7, "Dead"}, {8, "Disabled"});
