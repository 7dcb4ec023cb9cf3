#pragma once
// The waypoint path follower: carries its object along a PathManager's waypoints on a path tween,
// raises one event per waypoint, restarts, reverses or reshuffles at the path's end, and can pause,
// hold, resume, stop, change speed and jump between waypoints.
//
// Waypoint indices (startPoint, currentPoint, nextIndex, preIndex, events, GoToWaypoint) always
// count along the path as it is laid out, whether it is followed in reverse, shuffled or sampled
// from Bézier segments.
//
// Components that keep listeners on the waypoint events add them with addWaypointListener; the
// follower re-binds the vehicle's waypoint table (an IWaypointTable on its object) each time it
// initialises its path, replacing what that table bound before, so a row runs once per arrival.
// The drone and helicopter hooks are IPathOrigin and IPathArrival (PathFollowerHooks.h).
#include <functional>
#include <string_view>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/core/Random.h"
#include "engine/scene/Event.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/PathTween.h"
#include "game/paths/PathManager.h"

namespace game {

// The tween's ease as configured: Unset takes the custom curve; the others are the eases in order.
enum class EaseType : int { Unset = 0, Linear = 1 };

class splineMove : public engine::Component {
public:
    enum class TimeValue { time = 0, speed = 1 };
    enum class LoopType { none = 0, loop = 1, pingPong = 2, random = 3, yoyo = 4 };
    enum class RotationType { none = 0, all = 1 };

    engine::Ref<PathManager> pathContainer;
    bool moveOnStart = false; // "onStart" in data
    bool moveToPath = false;
    bool reverse = false;
    int startPoint = 0;
    int currentPoint = 0; // run time
    bool closeLoop = false;
    bool local = false;
    float lookAhead = 0;
    float sizeToAdd = 0;
    TimeValue timeValue = TimeValue::speed;
    float speed = 5;
    engine::AnimationCurve animEaseType;
    LoopType loopType = LoopType::none;
    std::vector<engine::Vector3> waypoints; // run time
    std::vector<engine::Event<>> events;
    engine::PathType pathType = engine::PathType::CatmullRom;
    engine::PathMode pathMode = engine::PathMode::Full3D;
    EaseType easeType = EaseType::Linear;
    engine::AxisConstraint lockPosition = engine::AxisConstraint::None;
    engine::AxisConstraint lockRotation = engine::AxisConstraint::None;
    RotationType waypointRotation = RotationType::none;
    engine::Ref<engine::Transform> rotationTarget;

    // Run time.
    engine::PathTween tween;
    std::vector<engine::Vector3> wpPos;
    float originSpeed = 0;
    engine::Quaternion originRot;
    engine::Random rand{engine::rng().nextU64()};
    std::vector<int> rndArray;
    bool waitHold = false;
    int nextIndex = 0;
    int preIndex = 0;

    void StartMove();
    void Stop();
    void Pause(float seconds = 0);
    void PauseHold();
    void Resume();
    bool IsWaitAndHold() const { return waitHold; }
    bool IsStopped() const { return !m_hasTween; }
    void ChangeSpeed(float value);
    engine::Vector3 nextTargetPosition();
    engine::Vector3 preTargetPosition();
    void MoveToNext(bool forward);
    void GoToTheNextPoint();
    void GoToPreviousPoint();
    void GoToWaypoint(int index);
    void GoToWaypoint(int index, bool play);
    void Reverse();
    void SetPath(PathManager* path);
    void ResetToStart();
    void CallAlert();

    // A listener on a waypoint's event that belongs to `owner`; it is dropped when the owner goes.
    // Returns an id, or -1 (with a warning) for a waypoint that has no event.
    int addWaypointListener(const engine::Component& owner, int waypoint, std::function<void()> fn);
    void removeWaypointListener(int id);
    void removeWaypointListeners(const engine::Component& owner);
    size_t waypointListenerCount() const { return m_listeners.size(); }

    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    static void describe(engine::Describe<splineMove>& d);

private:
    struct Listener {
        int id;
        engine::Ref<engine::Component> owner;
        int waypoint;
        std::function<void()> fn;
    };

    void initialize(int startAt);
    void clearPath();
    void createTween(bool afterEnd);
    void shuffle();
    void onWaypointChange(int point);
    void onArrival(int point);
    void onPathEnd();
    void rotateByWaypoints();
    void applySpeedScale();
    void raise(int waypoint);
    void padEvents();
    int waypointCount() const { return int(m_waypointToSample.size()); }
    // Between waypoint indices, indices into `waypoints` (reversed with the path) and tween points.
    int sampleOfWaypoint(int waypoint) const;
    int waypointOfSample(int sample) const;
    int tweenPointOfWaypoint(int waypoint) const;
    int waypointOfTweenPoint(int point) const;
    engine::Vector3 waypointPosition(int waypoint) const;
    engine::Routine waitThenResume(float seconds);
    engine::Routine hold();

    std::vector<int> m_sampleToWaypoint; // path point -> waypoint (-1 between), as laid out
    std::vector<int> m_waypointToSample;
    std::vector<engine::Quaternion> m_rotations; // per entry of `waypoints`
    std::vector<int> m_wpIndex;                  // entry of `waypoints` for each entry of wpPos
    std::vector<engine::Quaternion> m_tweenRotations;
    std::vector<Listener> m_listeners;
    int m_nextListenerId = 1;
    bool m_hasTween = false;
    bool m_builtReversed = false;    // `waypoints` runs backwards
    bool m_tweenFromCurrent = false; // the tween's point 0 is where the object stood
    bool m_ended = false;            // a `none` path ran to its end
    bool m_heldByDisable = false;
    int m_lastReported = -1; // waypoint whose event was raised last
    int m_lastShuffled = -1; // waypoint shuffled to the end
    int m_raising = 0;
    bool m_padPending = false;
    bool m_building = false;           // inside createTween
    bool m_endedWhileBuilding = false; // its end came before createTween returned
};

} // namespace game

FIELDOPS_ENUM(game::splineMove::TimeValue, {0, "time"}, {1, "speed"});
FIELDOPS_ENUM(game::splineMove::LoopType, {0, "none"}, {1, "loop"}, {2, "pingPong"}, {3, "random"},
              {4, "yoyo"});
FIELDOPS_ENUM(game::splineMove::RotationType, {0, "none"}, {1, "all"});

// "Unset", then the ease names.
template <>
struct engine::EnumNames<game::EaseType> {
    static std::span<const engine::EnumName> names();
};
