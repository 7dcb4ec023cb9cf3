/*
 * Moves an object along a path by handing the path's points to a tween and turning the tween's
 * notices into waypoint events. StartMove lays out the path, initialize picks the points to travel
 * and prepares the events, and createTween builds the tween and binds its callbacks, which in turn
 * rebuild it at the end of a pass as loopType asks. Waypoint numbers, samples in travel order and
 * tween points are different numberings; the index mapping methods convert between them and give
 * -1 where there is no counterpart.
 */
#include "game/paths/splineMove.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "game/paths/PathFollowerHooks.h"

std::span<const engine::EnumName> engine::EnumNames<game::EaseType>::names() {
    static const std::vector<engine::EnumName> table = [] {
        // Values are shifted by one against the engine's Ease: 0 is Unset and 1 is Ease(0).
        // createTween subtracts the one again, so both places must agree.
        std::vector<engine::EnumName> t{{0, "Unset"}};
        for (int i = 0; i < engine::kEaseCount; ++i)
            t.push_back({i + 1, engine::easeName(engine::Ease(i))});
        return t;
    }();
    return table;
}

namespace game {

using namespace engine;

FIELDOPS_COMPONENT(splineMove);

void splineMove::describe(Describe<splineMove>& d) {
    d.field("pathContainer", &splineMove::pathContainer)
        .field("onStart", &splineMove::moveOnStart)
        .field("moveToPath", &splineMove::moveToPath)
        .field("reverse", &splineMove::reverse)
        .field("startPoint", &splineMove::startPoint)
        .field("currentPoint", &splineMove::currentPoint)
        .field("closeLoop", &splineMove::closeLoop)
        .field("local", &splineMove::local)
        .field("lookAhead", &splineMove::lookAhead)
        .field("sizeToAdd", &splineMove::sizeToAdd)
        .field("timeValue", &splineMove::timeValue)
        .field("speed", &splineMove::speed)
        .field("animEaseType", &splineMove::animEaseType)
        .field("loopType", &splineMove::loopType)
        .field("events", &splineMove::events)
        .field("pathType", &splineMove::pathType)
        .field("pathMode", &splineMove::pathMode)
        .field("easeType", &splineMove::easeType)
        .field("lockPosition", &splineMove::lockPosition)
        .field("lockRotation", &splineMove::lockRotation)
        .field("waypointRotation", &splineMove::waypointRotation)
        .field("rotationTarget", &splineMove::rotationTarget)
        .field("waitHold", &splineMove::waitHold);
    // GoToWaypoint is registered once per overload, and the argument count tells them apart.
    // SetPath takes an object and passes on its PathManager, or nullptr when there is none, in
    // which case StartMove warns and the follower stays stopped.
    d.op("StartMove", &splineMove::StartMove)
        .op("Stop", &splineMove::Stop)
        .op("Pause", &splineMove::Pause)
        .op("PauseHold", &splineMove::PauseHold)
        .op("Resume", &splineMove::Resume)
        .op("IsWaitAndHold", &splineMove::IsWaitAndHold)
        .op("IsStopped", &splineMove::IsStopped)
        .op("ChangeSpeed", &splineMove::ChangeSpeed)
        .op("nextTargetPosition", &splineMove::nextTargetPosition)
        .op("preTargetPosition", &splineMove::preTargetPosition)
        .op("MoveToNext", &splineMove::MoveToNext)
        .op("GoToTheNextPoint", &splineMove::GoToTheNextPoint)
        .op("GoToPreviousPoint", &splineMove::GoToPreviousPoint)
        .op("GoToWaypoint", static_cast<void (splineMove::*)(int)>(&splineMove::GoToWaypoint))
        .op("GoToWaypoint", static_cast<void (splineMove::*)(int, bool)>(&splineMove::GoToWaypoint))
        .op("Reverse", &splineMove::Reverse)
        .opFn<SceneObject*>(
            "SetPath",
            [](splineMove& s, SceneObject* o) { s.SetPath(o ? o->getComponent<PathManager>() : nullptr); })
        .op("ResetToStart", &splineMove::ResetToStart)
        .op("CallAlert", &splineMove::CallAlert);
}

// ------------------------------------------------------------------ lifecycle

void splineMove::onStart() {
    if (moveOnStart) StartMove();
}

// A disabled follower holds its movement (a dying drone or vehicle disables it) and goes on when
// enabled again.
void splineMove::onDisable() {
    // Only a tween that is playing gets marked, so one that was paused on purpose stays paused
    // when the component is enabled again.
    if (tween.isPlaying()) {
        tween.pause();
        m_heldByDisable = true;
    }
}

void splineMove::onEnable() {
    if (m_heldByDisable) {
        m_heldByDisable = false;
        tween.play();
    }
}

void splineMove::onDestroy() {
    tween.kill();
    m_hasTween = false;
    m_listeners.clear();
}

// ------------------------------------------------------------------ index mapping

int splineMove::sampleOfWaypoint(int waypoint) const {
    // m_waypointToSample keeps the order of the layout even when the points were reversed, so the
    // index is mirrored here: with 21 samples built in reverse, waypoint 0 is at sample 20.
    if (waypoint < 0 || waypoint >= waypointCount()) return -1;
    const int s = m_waypointToSample[size_t(waypoint)];
    if (s < 0 || s >= int(waypoints.size())) return -1;
    return m_builtReversed ? int(waypoints.size()) - 1 - s : s;
}

int splineMove::waypointOfSample(int sample) const {
    if (sample < 0 || sample >= int(waypoints.size())) return -1;
    // The same mirroring the other way round; a sample between two waypoints gives -1.
    const int laidOut = m_builtReversed ? int(waypoints.size()) - 1 - sample : sample;
    return laidOut < int(m_sampleToWaypoint.size()) ? m_sampleToWaypoint[size_t(laidOut)] : -1;
}

int splineMove::tweenPointOfWaypoint(int waypoint) const {
    const int s = sampleOfWaypoint(waypoint);
    if (s < 0) return -1;
    // A search is needed because shuffle puts m_wpIndex in arbitrary order. A tween that begins at
    // the object's own position has that as point 0, which shifts the rest by one: with m_wpIndex
    // {10, 11, 12}, sample 12 is tween point 3 in that case and 2 otherwise.
    for (size_t j = 0; j < m_wpIndex.size(); ++j)
        if (m_wpIndex[j] == s) return int(j) + (m_tweenFromCurrent ? 1 : 0);
    return -1;
}

int splineMove::waypointOfTweenPoint(int point) const {
    // Point 0 of a tween that begins at the object's own position becomes -1 here and so belongs
    // to no waypoint.
    const int j = m_tweenFromCurrent ? point - 1 : point;
    if (j < 0 || j >= int(m_wpIndex.size())) return -1;
    return waypointOfSample(m_wpIndex[size_t(j)]);
}

Vector3 splineMove::waypointPosition(int waypoint) const {
    // This is the bare path point, without sizeToAdd; a waypoint that is not on the path gives the
    // object's own position.
    const int s = sampleOfWaypoint(waypoint);
    return s >= 0 ? waypoints[size_t(s)] : transform().position();
}

// ------------------------------------------------------------------ starting

void splineMove::clearPath() {
    waypoints.clear();
    wpPos.clear();
    m_rotations.clear();
    m_wpIndex.clear();
    m_sampleToWaypoint.clear();
    m_waypointToSample.clear();
}

void splineMove::StartMove() {
    PathManager* path = pathContainer.get();
    if (!path) {
        Log::warning(object().name() + " has no path! Please set Path Container.", object().path());
        return;
    }
    PathLayout layout = path->Layout(local); // once per start: one look at the waypoints
    const int count = layout.waypointCount();
    if (layout.points.size() < 2 || count < 2) {
        Log::warning(object().name() + ": path " + path->object().name() + " has " + std::to_string(count) +
                         " waypoint(s); a path needs at least two",
                     object().path());
        // A tween from an earlier start keeps running after this failure, and its notices still
        // need the path tables, so these are cleared only when there is no tween.
        if (!m_hasTween) clearPath(); // nothing is left of an earlier path
        return;
    }
    // Written as a negation so that NaN is caught too, since NaN fails every comparison.
    if (!(speed > 0) || !std::isfinite(speed)) {
        Log::warning(object().name() + ": speed " + std::to_string(speed) + " is not above 0; not moving",
                     object().path());
        return;
    }
    waypoints = std::move(layout.points);
    m_rotations = std::move(layout.rotations);
    // Gives each point a rotation slot, which createTween relies on when it indexes m_rotations by
    // sample.
    m_rotations.resize(waypoints.size());
    m_sampleToWaypoint.assign(waypoints.size(), -1);
    m_waypointToSample.assign(size_t(count), -1);
    for (int w = 0; w < count; ++w) {
        const int s = layout.pointOfWaypoint(w);
        if (s < 0 || s >= int(waypoints.size())) continue;
        m_waypointToSample[size_t(w)] = s;
        m_sampleToWaypoint[size_t(s)] = w;
    }
    // The tween is built with this value, and later speed changes are expressed as a scale against
    // it.
    originSpeed = speed;
    originRot = transform().rotation();
    startPoint = std::clamp(startPoint, 0, count - 1);
    if (reverse) {
        std::reverse(waypoints.begin(), waypoints.end());
        std::reverse(m_rotations.begin(), m_rotations.end());
    }
    // Kept apart from `reverse`, which a yoyo pass flips while the lists stay as they were built.
    // The index mappings must follow the lists, not the current direction.
    m_builtReversed = reverse;
    // initialize comes before createTween because it collects the points that the tween travels.
    // Stop in between ends an earlier tween and cancels routines that could still resume or hold
    // it.
    initialize(startPoint);
    Stop();
    createTween(false);
}

void splineMove::initialize(int startAt) {
    // The list is cut short only for a follower travelling onto the path: with five plain
    // waypoints and startAt 2 it holds waypoints 2 to 4. Otherwise it holds the whole path, and
    // createTween jumps to startPoint.
    int first = moveToPath ? sampleOfWaypoint(startAt) : 0;
    if (first < 0) first = 0;
    wpPos.clear();
    m_wpIndex.clear();
    for (int i = first; i < int(waypoints.size()); ++i) {
        wpPos.push_back(waypoints[size_t(i)] + Vector3(0, sizeToAdd, 0));
        m_wpIndex.push_back(i);
    }
    // Growing the list while one of its events is being raised would move that event from under it.
    if (m_raising == 0)
        padEvents();
    else
        m_padPending = true;
    // The vehicle's waypoint table binds itself again; what it bound before goes first.
    if (IWaypointTable* table = getComponent<IWaypointTable>()) {
        // The cross-cast is needed because IWaypointTable is not itself a Component, while
        // listeners are filed under their owning component. Removing them first keeps a restart
        // from binding the same rows twice.
        if (const auto* owner = dynamic_cast<const Component*>(table)) removeWaypointListeners(*owner);
        table->SubscribeToEventFunction();
    }
}

void splineMove::createTween(bool afterEnd) {
    // A tween that ends while it is being made (its end rebuilds it) would make the next one from
    // inside this call, and so on without end: the path stops there instead.
    if (m_building) {
        Log::warning(object().name() + ": the path ended as soon as it started; it stops there",
                     object().path());
        m_endedWhileBuilding = true;
        return;
    }
    // Clears m_building on whichever return is taken, so an early exit does not block later
    // starts.
    struct Building {
        bool& flag;
        explicit Building(bool& f) : flag(f) { flag = true; }
        ~Building() { flag = false; }
    } building(m_building);
    m_endedWhileBuilding = false;
    tween.kill(); // never two tweens on one follower
    m_hasTween = false;
    m_ended = false;
    m_heldByDisable = false;

    PathOptions o;
    o.type = pathType;
    o.mode = pathMode;
    o.resolution = 10;
    o.closed = closeLoop;
    o.local = local;
    o.speedBased = timeValue == TimeValue::speed;
    o.lookAhead = lookAhead;
    o.lockPosition = lockPosition;
    o.lockRotation = lockRotation;
    // Remembered for this tween because it decides whether tween point 0 is a path point; the
    // index mappings read this and not moveToPath.
    m_tweenFromCurrent = moveToPath;
    if (moveToPath) {
        o.fromCurrentPosition = true;
    } else {
        // Shuffled before the object is placed, because the shuffle decides which point is
        // wpPos[0].
        if (loopType == LoopType::random) shuffle();
        if (wpPos.empty()) return;
        if (local)
            transform().setLocalPosition(wpPos[0]);
        else
            transform().setPosition(wpPos[0]);
    }
    // Rebuilt at the end of a pass where the object already stands on the new start, whose event
    // was just raised: it is not raised twice for one arrival.
    if (afterEnd && m_lastReported >= 0 && waypointOfTweenPoint(0) == m_lastReported) o.noticeStart = false;

    // Every point on one spot: nothing to travel, and by speed it would end the moment it began.
    {
        // The starting position is taken in the same space as wpPos, or the distances below would
        // mean nothing. The limit is on the squared distance, so 1e-12 stands for one millionth of
        // a unit.
        const Vector3 from = m_tweenFromCurrent
                                 ? (local ? transform().localPosition() : transform().position())
                                 : (wpPos.empty() ? Vector3() : wpPos[0]);
        bool still = true;
        for (const Vector3& p : wpPos)
            still = still && (p - from).sqrMagnitude() <= 1e-12f;
        if (still) {
            Log::warning(object().name() + ": path " +
                             (pathContainer ? pathContainer->object().name() : std::string("(none)")) +
                             " has no length (its waypoints stand on one point); standing still",
                         object().path());
            return;
        }
    }

    Transform& turned = rotationTarget ? *rotationTarget.get() : transform();
    // Runs parallel to the tween's points, including the extra starting point, so that a segment
    // number indexes it directly.
    m_tweenRotations.clear();
    if (m_tweenFromCurrent) m_tweenRotations.push_back(local ? turned.localRotation() : turned.rotation());
    for (int i : m_wpIndex)
        m_tweenRotations.push_back(m_rotations[size_t(i)]);

    tween = tweenPath(transform(), wpPos, originSpeed, o);
    if (!tween.isActive()) return;
    m_hasTween = true;
    // Unset means that the curve in animEaseType is used; a value outside the known eases falls
    // back to linear.
    if (easeType == EaseType::Unset) {
        if (animEaseType.keys.empty()) {
            Log::warning(object().name() + ": no ease curve is set; moving linearly", object().path());
            tween.setEase(Ease::Linear);
        } else {
            tween.setEase(animEaseType);
        }
    } else {
        const int e = int(easeType) - 1;
        tween.setEase(e >= 0 && e < kEaseCount ? Ease(e) : Ease::Linear);
    }
    // Yoyo is the one loop type that the tween repeats by itself, which is why its passes are
    // noticed through onStepComplete below; the others end and are rebuilt by onPathEnd.
    if (loopType == LoopType::yoyo) tween.setLoops(-1, engine::LoopType::Yoyo);

    // The callbacks hold a Ref and look it up on each call, so a notice that comes after the
    // follower is gone does nothing.
    const Ref<splineMove> self(this);
    // Travelling onto the path needs just the arrival notice: onArrival then replaces this tween
    // with the one that follows the path and raises the waypoint events.
    if (moveToPath) {
        tween.onWaypointChange([self](int p) {
            if (splineMove* s = self.get()) s->onArrival(p);
        });
    } else {
        tween.onWaypointChange([self](int p) {
            if (splineMove* s = self.get()) s->onWaypointChange(p);
        });
        auto end = [self] {
            if (splineMove* s = self.get()) s->onPathEnd();
        };
        if (loopType == LoopType::yoyo)
            tween.onStepComplete(end);
        else
            tween.onComplete(end);
    }
    // Waypoint rotations are applied here only when the path mode is Ignore, so they do not
    // compete with another orientation mode.
    if (pathMode == PathMode::Ignore && waypointRotation == RotationType::all)
        tween.onUpdate([self] {
            if (splineMove* s = self.get()) s->rotateByWaypoints();
        });

    // startPoint is used up by this jump, so later passes of a loop begin at the path's start and
    // not at this waypoint again.
    if (!moveToPath && startPoint >= 1) {
        const int k = tweenPointOfWaypoint(startPoint);
        startPoint = 0; // before the jump, whose notices may start the path again
        if (k >= 0) tween.goToWaypoint(k, true);
        // The jump can bring the path to its end at once. createTween was then refused from inside
        // this call and set the flag, so nothing is left to scale.
        if (m_endedWhileBuilding) return;
    }
    // The new tween runs at originSpeed, so an earlier ChangeSpeed is applied again: started at 4
    // and since changed to 6, a speed-based follower gets a time scale of 1.5.
    if (speed != originSpeed) applySpeedScale();
}

void splineMove::shuffle() {
    // Puts the points back in path order first, so that wpPos and m_wpIndex match before they are
    // shuffled.
    initialize(0);
    const int n = int(wpPos.size());
    rndArray.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        rndArray[size_t(i)] = m_wpIndex[size_t(i)];
    // Goes from the back and swaps a slot with a random one at or before it. Positions and sample
    // indices are swapped together; if they drifted apart, events and rotations would belong to
    // other points.
    for (int m = n; m >= 2; --m) {
        const int k = rand.range(0, m);
        std::swap(wpPos[size_t(m - 1)], wpPos[size_t(k)]);
        std::swap(rndArray[size_t(m - 1)], rndArray[size_t(k)]);
    }
    // The waypoint the object stands on goes first (swapped, so that every waypoint stays in).
    const int current = sampleOfWaypoint(currentPoint);
    for (int j = 1; j < n; ++j)
        if (rndArray[size_t(j)] == current) {
            std::swap(wpPos[0], wpPos[size_t(j)]);
            std::swap(rndArray[0], rndArray[size_t(j)]);
            break;
        }
    // From here on the index mappings and the tween's rotations follow the shuffled order.
    m_wpIndex = rndArray;
    m_lastShuffled = n > 0 ? waypointOfSample(rndArray.back()) : -1;
}

// ------------------------------------------------------------------ tween notices

void splineMove::onWaypointChange(int point) {
    // Samples between waypoints, as on a Bézier path, give -1 and raise nothing.
    const int w = waypointOfTweenPoint(point);
    if (w < 0) return;
    currentPoint = w;
    // The last of a shuffle is raised when the next shuffle starts from it.
    if (loopType == LoopType::random && w == m_lastShuffled) return;
    // Not reached for the last waypoint of a shuffle, so the next createTween does not take that
    // waypoint as already reported, and its event is raised at the new start.
    m_lastReported = w;
    raise(w);
}

void splineMove::padEvents() {
    // The list only grows: entries beyond the path's waypoints are kept.
    while (int(events.size()) < waypointCount())
        events.emplace_back();
    m_padPending = false;
}

void splineMove::raise(int waypoint) {
    const Ref<splineMove> self(this);
    if (waypoint < int(events.size())) {
        // A counter and not a flag, because a handler can move the follower and raise another
        // event from within this one. Padding that was put off waits until the outermost event is
        // done.
        ++m_raising;
        events[size_t(waypoint)].invoke();
        --m_raising;
        if (m_padPending && m_raising == 0) padEvents();
    }
    // The handlers may have destroyed this follower, so its listeners are read only while it still
    // exists.
    if (!self) return;
    // The ids are collected first because listeners may be added or removed while they are called.
    // One removed meanwhile is no longer found and is skipped; one added waits for the next time
    // the event is raised.
    std::vector<int> ids;
    for (const Listener& l : m_listeners)
        if (l.waypoint == waypoint) ids.push_back(l.id);
    for (int id : ids) {
        if (!self) return;
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                               [id](const Listener& l) { return l.id == id; });
        if (it == m_listeners.end()) continue;
        if (!it->owner) { // its owner is gone
            m_listeners.erase(it);
            continue;
        }
        // Copied because the call may remove its own listener, which would destroy the function
        // while it runs.
        auto fn = it->fn;
        fn();
    }
}

void splineMove::onArrival(int point) {
    // Point 0 is where the object set out from; point 1 is the first point of the path.
    if (point < 1) return;
    Stop();
    // Cleared before the rebuild, so initialize takes in the whole path and createTween follows
    // it. The startPoint still set makes createTween jump to the waypoint just reached.
    moveToPath = false;
    initialize(0);
    createTween(false);
}

void splineMove::onPathEnd() {
    switch (loopType) {
    case LoopType::none:
        m_ended = true; // the handle is kept: IsStopped stays false
        break;
    case LoopType::loop:
        currentPoint = 0;
        createTween(true);
        break;
    case LoopType::pingPong:
        // The lists are turned in place without a new layout, and m_builtReversed turns with them,
        // so waypoint numbers keep their meaning. On waypoints 0 to 3 the first pass ends at 3 and
        // the next starts there; createTween sees that 3 was just reported and does not raise it
        // twice.
        reverse = !reverse;
        std::reverse(waypoints.begin(), waypoints.end());
        std::reverse(m_rotations.begin(), m_rotations.end());
        m_builtReversed = !m_builtReversed;
        initialize(0);
        createTween(true);
        break;
    case LoopType::random:
        createTween(true);
        break;
    case LoopType::yoyo:
        // The tween turns round by itself and the lists stay as they are, so only the direction is
        // noted.
        reverse = !reverse;
        break;
    }
}

void splineMove::rotateByWaypoints() {
    Transform* target = rotationTarget ? rotationTarget.get() : &transform();
    const int n = int(m_tweenRotations.size());
    if (!target || n == 0) return;
    const PathPosition p = tween.position();
    const int a = std::clamp(p.segment, 0, n - 1);
    // On a closed path the last rotation blends back into the first: with four rotations, segment
    // 3 goes from 3 to 0. On an open path the last rotation is held.
    const int b = closeLoop ? (a + 1) % n : std::min(a + 1, n - 1);
    const Quaternion q =
        Quaternion::slerp(m_tweenRotations[size_t(a)], m_tweenRotations[size_t(b)], p.fraction);
    if (local)
        target->setLocalRotation(q);
    else
        target->setRotation(q);
}

// ------------------------------------------------------------------ controls

void splineMove::Stop() {
    // Cancels a pending timed pause too, which could otherwise resume a tween built later.
    stopAllRoutines();
    if (IPathOrigin* drone = getComponent<IPathOrigin>()) drone->SetOriginVector();
    tween.kill();
    tween = {};
    m_hasTween = false;
    m_heldByDisable = false;
}

Routine splineMove::waitThenResume(float seconds) {
    co_await wait(seconds);
    Resume();
}

Routine splineMove::hold() {
    while (true) {
        // Set again every 0.2 seconds for as long as the routine runs, so the flag stays up until
        // Resume stops the routine.
        waitHold = true;
        co_await wait(0.2f);
    }
}

void splineMove::Pause(float seconds) {
    // A new pause replaces the timer of the one before: Pause(5) followed a second later by
    // Pause(10) does not resume when the first five seconds are over.
    stopRoutine("wait");
    tween.pause();
    // An explicit pause outranks the hold made by onDisable; with the mark left set, enabling the
    // component would start the tween again.
    m_heldByDisable = false;
    // With zero or less no timer is started, and the pause lasts until Resume or another control
    // ends it.
    if (seconds > 0) startRoutine(waitThenResume(seconds), "wait");
}

void splineMove::PauseHold() {
    stopRoutine("wait");
    stopRoutine("hold");
    tween.pause();
    m_heldByDisable = false;
    startRoutine(hold(), "hold");
}

void splineMove::Resume() {
    // The routine is stopped before the flag is cleared, since it would set the flag again on its
    // next turn.
    stopRoutine("hold");
    waitHold = false;
    stopRoutine("wait");
    // A disabled follower must not move, so the wish to go on is noted and onEnable carries it
    // out.
    if (!isActiveAndEnabled() && tween.isActive())
        m_heldByDisable = true; // goes on once enabled again
    else
        tween.play();
}

void splineMove::applySpeedScale() {
    if (!(originSpeed > 0)) return;
    // In speed mode a larger value runs faster: from 4 to 8 the scale is 2. Otherwise the value is
    // a duration, and the same change gives 0.5.
    tween.setTimeScale(timeValue == TimeValue::speed ? speed / originSpeed : originSpeed / speed);
}

void splineMove::ChangeSpeed(float value) {
    if (!(value > 0) || !std::isfinite(value)) {
        Log::warning(object().name() + ": speed " + std::to_string(value) + " ignored; it must be above 0",
                     object().path());
        return;
    }
    speed = value;
    // Without a tween the new value simply waits for the next StartMove, which takes it as
    // originSpeed.
    if (m_hasTween) applySpeedScale();
}

Vector3 splineMove::nextTargetPosition() {
    const int n = waypointCount();
    if (n < 2) {
        Log::warning(object().name() + ": no path to take a next waypoint from", object().path());
        return transform().position();
    }
    const int current = std::clamp(currentPoint, 0, n - 1);
    // Past the last waypoint the index wraps to 1 and not to 0: with four waypoints, 2 gives 3 and
    // 3 gives 1. The result is stored for MoveToNext(true).
    nextIndex = current + 1 > n - 1 ? 1 : current + 1;
    return waypointPosition(nextIndex);
}

Vector3 splineMove::preTargetPosition() {
    const int n = waypointCount();
    if (n < 2) {
        Log::warning(object().name() + ": no path to take a previous waypoint from", object().path());
        return transform().position();
    }
    const int current = std::clamp(currentPoint, 0, n - 1);
    // Waypoint 1 is the lowest result: 3 gives 2, while 2, 1 and 0 give 1. The result is stored
    // for MoveToNext(false).
    preIndex = current - 1 <= 1 ? 1 : current - 1;
    return waypointPosition(preIndex);
}

void splineMove::MoveToNext(bool forward) {
    // Uses the index stored by the last nextTargetPosition or preTargetPosition call, so the
    // matching one has to be called first for the target to follow from currentPoint.
    int index = forward ? nextIndex : preIndex;
    const int n = waypointCount();
    if (n > 0 && (index < 0 || index >= n)) {
        Log::warning(object().name() + ": waypoint " + std::to_string(index) + " is not on the path",
                     object().path());
        index = std::clamp(index, 0, n - 1);
    }
    // startPoint makes the rebuilt tween begin at this waypoint, and currentPoint keeps the
    // relative moves counting from it.
    startPoint = currentPoint = index;
    Log::info(std::string(forward ? "nextIndex " : "preIndex ") + std::to_string(index), object().path());
    stopAllRoutines();
    if (m_hasTween) {
        // Initialised again, so that a follower travelling onto the path heads for this waypoint.
        initialize(startPoint);
        createTween(false);
    } else {
        StartMove();
        Log::info("startMoveCalled", object().path());
    }
}

void splineMove::GoToTheNextPoint() {
    const int n = waypointCount();
    // Wraps to 1 after the last waypoint, as nextTargetPosition does.
    currentPoint = currentPoint + 1 > n - 1 ? 1 : currentPoint + 1;
    GoToWaypoint(currentPoint);
}

void splineMove::GoToPreviousPoint() {
    currentPoint = currentPoint - 1 <= 1 ? 1 : currentPoint - 1;
    GoToWaypoint(currentPoint);
}

void splineMove::GoToWaypoint(int index) {
    // This overload needs a live tween and does nothing without one; the overload with `play`
    // starts the path itself.
    if (!m_hasTween || !tween.isActive()) return;
    const int k = tweenPointOfWaypoint(index);
    if (k < 0) {
        Log::warning(object().name() + ": waypoint " + std::to_string(index) + " is not on the path",
                     object().path());
        return;
    }
    tween.goToWaypoint(k, true);
}

void splineMove::GoToWaypoint(int index, bool play) {
    if (!m_hasTween) StartMove();
    // Checked again because StartMove may have given up, for example for want of a path or a valid
    // speed.
    if (!m_hasTween || !tween.isActive()) return;
    const int k = tweenPointOfWaypoint(index);
    if (k < 0) {
        Log::warning(object().name() + ": waypoint " + std::to_string(index) + " is not on the path",
                     object().path());
        return;
    }
    tween.goToWaypoint(k, play);
    if (!play) tween.pause();
}

void splineMove::Reverse() {
    reverse = !reverse;
    // How far along the reversed path the object is; an ended or missing tween starts it afresh.
    const float fraction = m_hasTween && tween.isActive() ? 1.0f - tween.elapsedPercentage() : 0.0f;
    startPoint = std::max(currentPoint, 0);
    StartMove();
    // Applied after the restart because StartMove builds a new tween. With 30% covered before, the
    // fraction is 0.7, and the new tween is moved to 0.7 of its duration, which is about the same
    // place seen from the other end.
    if (tween.isActive()) tween.goTo(fraction * tween.duration(false));
}

void splineMove::SetPath(PathManager* path) {
    // The old tween is stopped before the path changes, so a new path that StartMove turns down
    // leaves the follower standing and not running on along the old one.
    Stop();
    pathContainer = path;
    StartMove();
}

void splineMove::ResetToStart() {
    Stop();
    currentPoint = 0;
    if (PathManager* path = pathContainer.get()) {
        // World points are asked for whatever `local` says, because setPosition below takes a
        // world position. The follower is left stopped at the path's first point, raised by
        // sizeToAdd.
        const std::vector<Vector3> points = path->GetPathPoints(false);
        if (!points.empty()) transform().setPosition(points[0] + Vector3(0, sizeToAdd, 0));
    }
}

void splineMove::CallAlert() {
    if (IPathArrival* heli = getComponent<IPathArrival>()) heli->ReachedToDstPoint();
}

// ------------------------------------------------------------------ listeners

int splineMove::addWaypointListener(const Component& owner, int waypoint, std::function<void()> fn) {
    // A listener needs an existing entry in `events`, and initialize pads that list to the
    // waypoint count, so binding belongs after a start. A refused listener gets -1.
    if (waypoint < 0 || waypoint >= int(events.size()) || !fn) {
        Log::warning(object().name() + ": no waypoint event " + std::to_string(waypoint) + " to listen to",
                     object().path());
        return -1;
    }
    // Ids count upwards and are not handed out again, so raise can look a listener up by id even
    // after the list has changed.
    const int id = m_nextListenerId++;
    m_listeners.push_back({id, Ref<Component>(const_cast<Component*>(&owner)), waypoint, std::move(fn)});
    return id;
}

void splineMove::removeWaypointListener(int id) {
    std::erase_if(m_listeners, [id](const Listener& l) { return l.id == id; });
}

void splineMove::removeWaypointListeners(const Component& owner) {
    // Listeners whose owner no longer exists are cleared out along the way.
    std::erase_if(m_listeners, [&](const Listener& l) { return l.owner.get() == &owner || !l.owner; });
}

} // namespace game
