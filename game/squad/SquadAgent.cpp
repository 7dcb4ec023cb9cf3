/*
 * Drives a soldier through a state machine of patrolling, running to cover, hiding, peeking,
 * shooting, flanking and staggering, until death or until it is disabled. onUpdate refreshes at
 * intervals what the agent can see, then acts on the current state; enter resets the state clock,
 * stops the nav agent where needed and sets the animation flags. Movement and turning work from
 * lastKnownTargetPos, which sight, heard shots and hits update. Alerts come through the
 * ManualAlert overloads and spread from a captain to his squad. Cover points are shared through
 * SquadController, where agents claim and release them.
 */
#include "game/squad/SquadAgent.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/fx/ObjectPools.h"
#include "engine/fx/PooledEffect.h"
#include "engine/physics/Collider.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "game/player/common/IHealth.h"
#include "game/squad/BulletScript.h"
#include "game/squad/SquadController.h"

namespace game {

using namespace engine;

namespace {
// Horizontal distance at which a cover point counts as reached.
constexpr float kCoverArrive = 0.6f;
// Used both for looking out from cover and for judging a cover point, so the two agree on what a
// crouched agent can see.
constexpr float kCrouchEye = 1.0f; // eye height behind cover
// Share of the remaining turn made per second: a frame of 0.02 seconds turns 12 percent of the
// way.
constexpr float kTurnRate = 6;
// Beyond these distances from the player a soldier's pose is worked out every 2nd, then every 4th
// frame: on a phone's screen he is a few dozen pixels tall there.
constexpr float kHalfRateDistance = 15, kQuarterRateDistance = 30;
constexpr float kExactAfterHit = 1;

Vector3 flat(Vector3 v) {
    return Vector3(v.x, 0, v.z);
}
} // namespace

void SquadAgent::onCreate() {
    if (!navAgent) navAgent = Ref<NavMeshAgent>(getComponent<NavMeshAgent>());
    if (!animator) animator = Ref<Animator>(getComponentInChildren<Animator>(true));
    if (!audioSource) audioSource = Ref<AudioSource>(getComponent<AudioSource>());
    if (SquadController* c = SquadController::Instance()) c->add(*this);
    // Spread the agents' looks over different frames.
    m_perceptionTimer = rng().range(0.0f, perceptionInterval);
}

void SquadAgent::onStart() {
    if (!muzzlePoint.empty()) {
        m_flashPoint = Ref<Transform>(transform().find(muzzlePoint));
        if (!m_flashPoint)
            Log::warning("No muzzle point \"" + muzzlePoint + "\" below the agent", object().path());
    }
    // A captain placed without a list leads the agents beside him (his wave).
    if (isCaptain && squadMembers.empty())
        if (Transform* parent = transform().parent())
            for (Transform* sibling : parent->children())
                if (auto* member = sibling->object().getComponent<SquadAgent>(); member && member != this)
                    squadMembers.push_back(Ref<SquadAgent>(member));
    if (NavMeshAgent* a = navAgent.get()) a->speed = walkSpeed;
    if (const SceneObject* preset = muzzleEffect.get()) warmEffect(world(), *preset);
    // A state set beforehand survives only if it is Disabled; anything else starts as Patrol.
    // Going through enter also stops the nav agent of a disabled soldier.
    enter(state == State::Disabled ? State::Disabled : State::Patrol);
}

void SquadAgent::onDestroy() {
    if (SquadController* c = SquadController::Instance()) c->remove(*this);
}

// Keeps the root of the tagged object rather than the object itself, so that lineOfSight can
// recognise a collider anywhere in the player's hierarchy. The result is cached and the search
// repeats only while there is no valid target.
bool SquadAgent::findTarget() {
    if (m_target) return true;
    SceneObject* p = world().findWithTag("Player");
    if (!p) return false;
    Transform& root = p->transform().root();
    m_target = Ref<Transform>(&root);
    if (auto* cam = root.object().getComponentInChildren<Camera>(true))
        m_targetHead = Ref<Transform>(&cam->transform());
    return true;
}

// Without an eye transform the height is estimated: 1.0 when hiding in cover, 1.6 in other states,
// including Peek, where the agent looks over its cover.
Vector3 SquadAgent::eyePosition() const {
    if (Transform* e = eye.get()) return e->position();
    const bool low = state == State::InCover;
    return transform().position() + Vector3(0, low ? kCrouchEye : 1.6f, 0);
}

// Aims a little below the player's camera, or 0.9 above his root when no camera was found. With no
// target at all it falls back on the last known position.
Vector3 SquadAgent::targetAimPoint() const {
    if (Transform* head = m_targetHead.get()) return head->position() - Vector3(0, 0.35f, 0);
    if (Transform* t = m_target.get()) return t->position() + Vector3(0, 0.9f, 0);
    return lastKnownTargetPos;
}

bool SquadAgent::lineOfSight(Vector3 from, Vector3 to) const {
    const Vector3 d = to - from;
    const float distance = d.magnitude();
    // Avoids dividing by a length near zero; two points this close count as seeing each other.
    if (!(distance > 1e-4f)) return true;
    const Vector3 dir = d / distance;
    const Transform& self = transform();
    const Transform* target = m_target.get();
    // Nearest first, passing over the agent's own body and triggers.
    Vector3 p = from;
    float left = distance;
    // The first collider that is not the agent's own decides: the way is clear only if it belongs
    // to the target. An own collider hit at 0.3 on a ray of 20 moves the start on by 0.31 and
    // leaves 19.69 to search; the extra 0.01 keeps the next ray from starting on the same surface.
    // Eight tries bound the loop.
    for (int tries = 0; tries < 8 && left > 0; ++tries) {
        RaycastHit h;
        if (!Physics::raycast(p, dir, h, left, uint32_t(sightLayer), QueryTriggerInteraction::Ignore))
            return true;
        Collider* c = h.collider.get();
        if (c && c->transform().isChildOf(self)) {
            const float advance = h.distance + 0.01f;
            p = p + dir * advance;
            left -= advance;
            continue;
        }
        return target && c && c->transform().isChildOf(*target);
    }
    return true;
}

// Clears canSeeTarget first, so that every early return means unseen. The cheap tests for a living
// target, range and angle come before the raycasts. A viewAngle of 120 lets an agent that is not
// alerted see 60 to either side.
void SquadAgent::perceive() {
    canSeeTarget = false;
    if (!findTarget()) return;
    Transform* target = m_target.get();
    if (auto* h = target->object().getComponent<IHealth>(); h && !h->IsAlive()) return;
    const Vector3 eyePos = eyePosition();
    const Vector3 aim = targetAimPoint();
    const Vector3 to = aim - eyePos;
    if (to.sqrMagnitude() > sightRange * sightRange) return;
    // Until alerted the agent sees only ahead; once alerted it keeps track all round.
    if (!alerted && Vector3::angle(flat(transform().forward()), flat(to)) > viewAngle * 0.5f) return;
    if (!lineOfSight(eyePos, aim)) return;
    canSeeTarget = true;
    // Written only on sight, so once the player is lost the agent keeps working from where it last
    // saw him.
    lastKnownTargetPos = target->position();
}

// MoveToCover and Flank do not touch the nav agent here, because their callers have already
// started the movement with moveTo. The animation flags are set on each entry, so leaving a state
// also clears its flags.
void SquadAgent::enter(State s) {
    state = s;
    m_stateTime = 0;
    NavMeshAgent* nav = navAgent.get();
    Animator* anim = animator.get();
    switch (s) {
    case State::Patrol:
        m_stateLength = 0;
        if (nav) nav->speed = walkSpeed;
        break;
    case State::InCover:
        // The random length keeps agents that hid together from coming out together.
        m_stateLength = rng().range(hideTimeMin, hideTimeMax);
        if (nav) nav->setIsStopped(true);
        break;
    case State::Peek:
    case State::Engage:
        m_stateLength = peekTime;
        // A new stay starts without a leftover burst, so tickFire has to check sight and reaction
        // time again.
        m_burstLeft = 0;
        if (nav) nav->setIsStopped(true);
        break;
    case State::Stagger:
        m_stateLength = staggerTime;
        if (nav) nav->setIsStopped(true);
        if (anim) anim->SetTrigger("Hit");
        break;
    case State::Dead:
    case State::Disabled:
        if (nav) nav->setIsStopped(true);
        break;
    default:
        break;
    }
    if (anim) {
        anim->SetBool("Cover", s == State::InCover || s == State::Peek);
        anim->SetBool("Peek", s == State::Peek);
        anim->SetBool("Crouch", s == State::InCover);
        anim->SetBool("Aim", s == State::Peek || s == State::Engage);
    }
}

void SquadAgent::moveTo(Vector3 p, float speed) {
    NavMeshAgent* nav = navAgent.get();
    if (!nav) return;
    nav->speed = speed;
    // Needed because enter stops the nav agent for hiding, shooting and staggering, and it would
    // otherwise stay put.
    nav->setIsStopped(false);
    nav->SetDestination(p);
}

// Picks the free cover point with the lowest score, claims it and runs there; with no point in
// range, or a claim refused, the agent fights where it stands.
void SquadAgent::chooseCover() {
    SquadController* squad = SquadController::Instance();
    const Vector3 me = transform().position();
    const Vector3 threat = lastKnownTargetPos + Vector3(0, 1.5f, 0);
    Transform* best = nullptr;
    float bestScore = 0;
    if (squad) {
        for (const auto& ref : squad->coverPoints) {
            Transform* c = ref.get();
            // A point this agent already holds stays in the running, so choosing again may return
            // the same one.
            if (!c || squad->takenByOther(*c, *this)) continue;
            const Vector3 p = c->position();
            const float fromMe = Vector3::distance(me, p);
            if (fromMe > coverSearchRadius) continue;
            // Covered: the player, where last seen, cannot see a crouched agent there.
            const bool covered = !lineOfSight(p + Vector3(0, kCrouchEye, 0), threat);
            // Penalties rank points without ruling them out. A covered point 10 away scores 10, a
            // covered one 8 away but too near the player 308, and an exposed one 4 away 1004,
            // which wins only if nothing better is in range.
            float score = fromMe;
            if (!covered) score += 1000;
            if (Vector3::distance(p, lastKnownTargetPos) < minPlayerDistance) score += 300;
            if (!best || score < bestScore) {
                best = c;
                bestScore = score;
            }
        }
    }
    if (best && squad && squad->claim(*best, *this)) {
        m_cover = Ref<Transform>(best);
        moveTo(best->position(), runSpeed);
        enter(State::MoveToCover);
    } else {
        m_cover = {};
        enter(State::Engage);
    }
}

// Runs to a spot beside the player's last known position and somewhat short of it. With the player
// straight ahead along z and a flankDistance of 10, the goal is 10 to the left or right of him and
// 5 nearer to the agent.
void SquadAgent::startFlank() {
    const Vector3 me = transform().position();
    Vector3 toPlayer = flat(lastKnownTargetPos - me);
    // Standing on the last known position gives no direction to normalise, so an arbitrary one is
    // used.
    if (toPlayer.sqrMagnitude() < 1e-4f) toPlayer = Vector3::forward();
    toPlayer = toPlayer.normalized();
    const Vector3 side = Vector3(toPlayer.z, 0, -toPlayer.x) * (rng().value() < 0.5f ? -1.0f : 1.0f);
    if (SquadController* squad = SquadController::Instance()) squad->release(*this);
    m_cover = {};
    // Restarts the unseen clock, so that the time before this flank does not set off the next one.
    m_unseenFor = 0;
    moveTo(lastKnownTargetPos + side * flankDistance - toPlayer * (flankDistance * 0.5f), runSpeed);
    enter(State::Flank);
}

void SquadAgent::tickPatrol(float dt) {
    if (patrolPoints.empty()) return;
    if (m_patrolIndex >= int(patrolPoints.size())) m_patrolIndex = 0;
    Transform* p = patrolPoints[size_t(m_patrolIndex)].get();
    // A point that no longer exists is passed over, and the next one is tried on the following
    // frame.
    if (!p) {
        m_patrolIndex = (m_patrolIndex + 1) % int(patrolPoints.size());
        return;
    }
    NavMeshAgent* nav = navAgent.get();
    const float d = Vector3::distance(flat(transform().position()), flat(p->position()));
    if (d < 0.8f) {
        m_stateTime += dt;
        if (nav) nav->setIsStopped(true);
        if (m_stateTime >= patrolWait) {
            m_stateTime = 0;
            m_patrolIndex = (m_patrolIndex + 1) % int(patrolPoints.size());
        }
    } else if (nav && (nav->isStopped() || Vector3::distance(nav->destination(), p->position()) > 0.5f)) {
        // Reached only when the agent is stopped or heading elsewhere, so the path is not
        // requested anew each frame.
        moveTo(p->position(), walkSpeed);
    }
}

// Turns on the level only, towards where the player was last seen or heard. The clamp stops a long
// frame from overshooting: at 0.2 seconds the factor would be 1.2.
void SquadAgent::faceTarget(float dt) {
    const Vector3 to = flat(lastKnownTargetPos - transform().position());
    if (to.sqrMagnitude() < 1e-4f) return;
    transform().setRotation(Quaternion::slerp(transform().rotation(), Quaternion::lookRotation(to),
                                              mathf::clamp01(dt * kTurnRate)));
}

void SquadAgent::fireOne() {
    Transform* from = muzzle.get();
    const Vector3 origin = from ? from->position() : eyePosition();
    const Vector3 dir = targetAimPoint() - origin;
    // Too short a direction gives no usable rotation, so no shot is fired.
    if (dir.sqrMagnitude() < 1e-6f) return;
    const Quaternion base = Quaternion::lookRotation(dir);
    // One draw a statement: the order of function arguments differs between compilers.
    const float dx = rng().range(-accuracy, accuracy);
    const float dy = rng().range(-accuracy, accuracy);
    // Accuracy is the largest deviation about each axis, so a larger value scatters more. Applied
    // after base, the spread turns about the aimed direction's own axes.
    const Quaternion spread = Quaternion::euler(dx, dy, 0);
    BulletScript::Fire(world().system<ObjectPools>(), bulletPool, origin, base * spread, bulletDamage,
                       &transform().root().object());
    if (SceneObject* preset = muzzleEffect.get()) {
        Transform* at = m_flashPoint.get();
        if (!at) at = from;
        spawnEffect(world(), *preset, at ? at->position() : origin, at ? at->rotation() : base, at);
    }
    ++shotsFired;
    if (Animator* a = animator.get()) a->SetTrigger("Fire");
}

// Fires at most one shot per call. A started burst runs to its end even if the player goes out of
// sight; sight and reaction time are checked only before the next one.
void SquadAgent::tickFire(float dt) {
    if (m_burstLeft > 0) {
        m_shotTimer -= dt;
        if (m_shotTimer <= 0) {
            fireOne();
            --m_burstLeft;
            m_shotTimer = shotInterval;
        }
        return;
    }
    // A fair first shot: the player must have been in plain sight for the reaction time.
    if (canSeeTarget && m_seenFor >= reactionTime) {
        // A burst size of zero or less still gives one shot. The zeroed timer lets that first shot
        // go on the next call.
        m_burstLeft = std::max(burstSize, 1);
        m_shotTimer = 0;
    }
}

void SquadAgent::chooseAnimationDetail(float dt) {
    Animator* anim = animator.get();
    if (!anim) return;
    m_exactPoseFor -= dt;
    int frames = 1;
    if (Transform* t = m_target.get(); t && m_exactPoseFor <= 0) {
        // Squared distances spare a square root: a player 20 away gives 400, between 225 and 900,
        // so the pose is updated every 2nd frame.
        const float d2 = (t->position() - transform().position()).sqrMagnitude();
        frames = d2 < kHalfRateDistance * kHalfRateDistance         ? 1
                 : d2 < kQuarterRateDistance * kQuarterRateDistance ? 2
                                                                    : 4;
    }
    // Spread over the frames by creation, so that the same run always spreads them the same way.
    anim->setUpdateInterval(frames, int(handle().index % 4));
}

// Sets the full rate at once instead of waiting for the next onUpdate, so the reaction to a hit is
// not shown in coarse steps.
void SquadAgent::NoteHit() {
    m_exactPoseFor = kExactAfterHit;
    if (Animator* anim = animator.get()) anim->setUpdateInterval(1);
}

void SquadAgent::onUpdate() {
    if (state == State::Dead || state == State::Disabled) return;
    const float dt = time().deltaTime();
    chooseAnimationDetail(dt);
    m_perceptionTimer -= dt;
    if (m_perceptionTimer <= 0) {
        m_perceptionTimer += perceptionInterval;
        // After a long frame the timer starts afresh instead of catching up: with an interval of
        // 0.2, a timer at -0.5 rises to -0.3 and is then set to 0.2.
        if (m_perceptionTimer <= 0) m_perceptionTimer = perceptionInterval;
        const bool saw = canSeeTarget;
        perceive();
        if (!canSeeTarget)
            m_seenFor = 0;
        else if (!saw)
            m_seenFor = 0; // sight just gained: the reaction starts now
    }
    // Runs each frame on the result of the last look, so both clocks advance smoothly between
    // looks.
    if (canSeeTarget) {
        m_seenFor += dt;
        m_unseenFor = 0;
    } else {
        m_unseenFor += dt;
    }
    m_stateTime += dt;

    if (!alerted && canSeeTarget) {
        ManualAlert();
        return;
    }
    NavMeshAgent* nav = navAgent.get();
    switch (state) {
    case State::Patrol:
        // ManualAlert does nothing for an agent already alerted, so one that starts out that way
        // is sent to cover here.
        if (alerted)
            chooseCover();
        else
            tickPatrol(dt);
        break;
    case State::MoveToCover:
        if (Transform* c = m_cover.get()) {
            // Either test is enough. The remaining path length is used only once a path has been
            // worked out, as it says nothing before that.
            if (Vector3::distance(flat(transform().position()), flat(c->position())) < kCoverArrive ||
                (nav && !nav->pathPending() && nav->hasPath() && nav->remainingDistance() < kCoverArrive))
                enter(State::InCover);
            else if (m_stateTime > 15)
                chooseCover(); // stuck: think again
        } else {
            chooseCover();
        }
        break;
    case State::InCover:
        faceTarget(dt);
        // Both clocks must have run out: an agent that has lost the player still finishes its
        // hiding time before it flanks.
        if (m_unseenFor > flankAfter && m_stateTime >= m_stateLength)
            startFlank();
        else if (m_stateTime >= m_stateLength)
            enter(State::Peek);
        break;
    case State::Peek:
    case State::Engage:
        faceTarget(dt);
        tickFire(dt);
        // The stay ends only between bursts. From Peek the agent ducks back behind the same cover;
        // from Engage, where it has none, it flanks or looks for some.
        if (m_burstLeft == 0 && (m_stateTime >= m_stateLength || (shotsFired > 0 && !canSeeTarget))) {
            if (state == State::Peek)
                enter(State::InCover);
            else if (m_unseenFor > flankAfter)
                startFlank();
            else
                chooseCover();
        }
        break;
    case State::Flank: {
        // Having no path counts as arrived here, unlike in MoveToCover, so a flank that cannot be
        // reached ends in Engage instead of waiting out the 12 seconds.
        const bool arrived =
            nav && !nav->pathPending() && (!nav->hasPath() || nav->remainingDistance() < 1.0f);
        if (canSeeTarget || arrived || m_stateTime > 12) enter(State::Engage);
        break;
    }
    case State::Stagger:
        if (m_stateTime >= m_stateLength) {
            // An agent hit in or at its cover goes back to hiding there; one hit elsewhere chooses
            // cover anew, even if it was patrolling.
            if (m_afterStagger == State::InCover || m_afterStagger == State::Peek)
                enter(State::InCover);
            else
                chooseCover();
        }
        break;
    default:
        break;
    }
}

void SquadAgent::ManualAlert() {
    if (alerted || state == State::Dead || state == State::Disabled) return;
    // Set before the squad is told, so that a member who is a captain too cannot pass the alert
    // back and forth.
    alerted = true;
    findTarget();
    if (Transform* t = m_target.get()) {
        // The zero vector stands for no position yet. A place already recorded, such as that of a
        // heard shot, is kept.
        if (lastKnownTargetPos == Vector3::zero()) lastKnownTargetPos = t->position();
    }
    playClip(alertSound);
    // Members react one after another: the first after 0.3 seconds, the next after 0.5, then 0.7.
    if (isCaptain)
        for (size_t i = 0; i < squadMembers.size(); ++i)
            if (SquadAgent* member = squadMembers[i].get()) member->ManualAlert(0.3f + 0.2f * float(i));
    if (state == State::Patrol) chooseCover();
}

void SquadAgent::ManualAlert(float delay) {
    if (alerted) return;
    // Written so that zero, negative and NaN delays all alert at once.
    if (!(delay > 0)) {
        ManualAlert();
        return;
    }
    if (object().activeInHierarchy()) startRoutine(alertAfter(delay), "alert");
}

Routine SquadAgent::alertAfter(float delay) {
    co_await wait(delay);
    // Checks the state again, so an agent that was disabled or alerted during the wait is left as
    // it is.
    ManualAlert();
}

void SquadAgent::AlertFromShot(Vector3 shotPosition) {
    if (alerted || state == State::Dead || state == State::Disabled) return;
    const float distance = Vector3::distance(transform().position(), shotPosition);
    if (distance > hearingRange) return;
    // It turns to where the shot came from; it does not know yet where the player hides.
    lastKnownTargetPos = shotPosition;
    const SquadController* squad = SquadController::Instance();
    // The delay grows with distance: at 0.01 per metre, a shot 40 metres away alerts after 0.4
    // seconds. Without a controller the alert is immediate.
    ManualAlert(squad ? distance * squad->alertDelayPerMetre : 0.0f);
}

// Updates the player's position even for an agent already alerted, so each hit tells it where he
// is now. With no player to be found there is no alert either.
void SquadAgent::BecomeAwareOfAttacker() {
    if (!findTarget()) return;
    if (Transform* t = m_target.get()) lastKnownTargetPos = t->position();
    ManualAlert();
}

void SquadAgent::CheckDodge() {
    // Hit in the open: get out of the line of fire.
    if (state == State::Engage && m_burstLeft == 0) chooseCover();
}

// A second stagger during the first is ignored; otherwise m_afterStagger would become Stagger and
// the earlier state would be lost.
void SquadAgent::Stagger() {
    if (state == State::Dead || state == State::Disabled || state == State::Stagger) return;
    m_afterStagger = state;
    m_burstLeft = 0;
    enter(State::Stagger);
}

// First stage of death: drops a pending alert, frees the cover for others and stops the nav agent
// before disabling it.
void SquadAgent::StopBehaviour() {
    stopAllRoutines();
    if (SquadController* squad = SquadController::Instance()) squad->release(*this);
    m_cover = {};
    m_burstLeft = 0;
    enter(State::Dead);
    if (NavMeshAgent* nav = navAgent.get()) nav->setEnabled(false);
}

// Last stage of death. Sets the state itself, because a death that skipped StopBehaviour has not
// done so yet.
void SquadAgent::OnDead() {
    state = State::Dead;
    setEnabled(false);
}

// Leaves the agent inert: Disabled ignores alerts and staggers, and onUpdate returns at once.
void SquadAgent::DropTarget() {
    if (state == State::Dead) return;
    stopAllRoutines();
    m_burstLeft = 0;
    canSeeTarget = false;
    enter(State::Disabled);
}

void SquadAgent::PlaySuppressedSound() {
    playClip(suppressedSound);
}

void SquadAgent::PlayDamagedSound() {
    playClip(damagedSound);
}

void SquadAgent::playClip(const AudioClipRef& clip) {
    if (AudioSource* s = audioSource.get(); s && clip.clip) s->playOneShot(clip);
}

// The two ManualAlert operations share a name and differ in their argument, so lambdas choose the
// overload.
void SquadAgent::describe(Describe<SquadAgent>& d) {
    using A = SquadAgent;
    d.field("eye", &A::eye)
        .field("muzzle", &A::muzzle)
        .field("muzzleEffect", &A::muzzleEffect)
        .field("muzzlePoint", &A::muzzlePoint)
        .field("sightRange", &A::sightRange)
        .field("viewAngle", &A::viewAngle)
        .field("sightLayer", &A::sightLayer)
        .field("perceptionInterval", &A::perceptionInterval)
        .field("hearingRange", &A::hearingRange)
        .field("reactionTime", &A::reactionTime)
        .field("accuracy", &A::accuracy)
        .field("burstSize", &A::burstSize)
        .field("shotInterval", &A::shotInterval)
        .field("bulletDamage", &A::bulletDamage)
        .field("bulletPool", &A::bulletPool)
        .field("walkSpeed", &A::walkSpeed)
        .field("runSpeed", &A::runSpeed)
        .field("hideTimeMin", &A::hideTimeMin)
        .field("hideTimeMax", &A::hideTimeMax)
        .field("peekTime", &A::peekTime)
        .field("coverSearchRadius", &A::coverSearchRadius)
        .field("minPlayerDistance", &A::minPlayerDistance)
        .field("flankAfter", &A::flankAfter)
        .field("flankDistance", &A::flankDistance)
        .field("staggerTime", &A::staggerTime)
        .field("patrolPoints", &A::patrolPoints)
        .field("patrolWait", &A::patrolWait)
        .field("isCaptain", &A::isCaptain)
        .field("squadMembers", &A::squadMembers)
        .field("animator", &A::animator)
        .field("navAgent", &A::navAgent)
        .field("audioSource", &A::audioSource)
        .field("suppressedSound", &A::suppressedSound)
        .field("damagedSound", &A::damagedSound)
        .field("alertSound", &A::alertSound)
        .field("state", &A::state)
        .field("alerted", &A::alerted)
        .field("shieldsFull", &A::shieldsFull)
        .field("canSeeTarget", &A::canSeeTarget)
        .field("lastKnownTargetPos", &A::lastKnownTargetPos)
        .field("shotsFired", &A::shotsFired)
        .opFn("ManualAlert", [](A& a) { a.ManualAlert(); })
        .opFn<float>("ManualAlert", [](A& a, float delay) { a.ManualAlert(delay); })
        .op("Stagger", &A::Stagger)
        .op("DropTarget", &A::DropTarget)
        .op("IsInCover", &A::IsInCover);
}

FIELDOPS_COMPONENT(SquadAgent);

} // namespace game
