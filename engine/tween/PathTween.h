#pragma once
// Path tweens: a transform carried through waypoints, by duration or by speed, along straight or
// curved segments, with orientation along the path, axis locks and waypoint notices. They are
// tweens of the TweenSystem (a driver tween), so timing, eases, loops, delays, callbacks, time
// scales, pausing, killing and the handle's safety are the general tweens' own. A path tween starts
// linear rather than with the general default ease.
//
//   PathTween tween = tweenPath(transform, points, 4.0f, {.type = PathType::CatmullRom});
//   tween.setEase(Ease::InOutSine).setLoops(-1, LoopType::Yoyo);
//   tween.onWaypointChange([](int index) { ... });
//
// Waypoint notices give point indices of the tween's own path. A pass reports its start point
// (a restart pass, which jumps back to the start, reports it again unless the path is closed and
// already there), then each point as the target arrives at it, in travel order; the return to the
// start of a closed path reports 0. A jump to a waypoint reports that waypoint at the tween's next
// update; a jump to a time reports nothing.
//
// A notice callback may pause, jump, kill or replace the tween: the target is left exactly at the
// waypoint, and a pause takes the tween's clock back to the moment of arrival, so that playing on
// continues from there.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/core/Ease.h"
#include "engine/core/Math.h"
#include "engine/tween/PathShape.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenSystem.h"

namespace engine {

enum class PathMode {
    Ignore = 0,    // position only
    Full3D = 1,    // face along the path
    TopDown2D = 2, // face along the path, turning about the up axis only
};

// Axes the tween leaves alone (bit flags).
enum class AxisConstraint : uint8_t { None = 0, X = 1, Y = 2, Z = 4, XY = 3, XZ = 5, YZ = 6, XYZ = 7 };
inline bool hasAxis(AxisConstraint set, AxisConstraint axis) {
    return (uint8_t(set) & uint8_t(axis)) != 0;
}

struct PathOptions {
    PathType type = PathType::CatmullRom;
    PathMode mode = PathMode::Full3D;
    int resolution = 10; // samples per curved segment, for arc lengths
    bool closed = false;
    bool local = false;               // points in the target's parent space; moves local values
    bool speedBased = false;          // the duration argument is units per second
    bool fromCurrentPosition = false; // the target's position when the tween is made is point 0
    bool noticeStart = true;          // report point 0 when the first pass starts
    float lookAhead = 0.01f;          // fraction of the path length ahead that the target faces
    AxisConstraint lockPosition = AxisConstraint::None;
    AxisConstraint lockRotation = AxisConstraint::None;
};

// Where a path tween has put its target.
struct PathPosition {
    float distance = 0;    // arc length from the start
    int segment = 0;       // from point `segment` to the next
    float fraction = 0;    // 0..1 of the segment's arc length
    bool backward = false; // on a yoyo's way back
};

namespace detail {
struct PathTweenState;
}

// A Tween with the path's own controls. Set the ease through this handle (not through a plain Tween
// copy) so that jumps to waypoints land on the right time; the position is exact either way.
class PathTween : public Tween {
public:
    PathTween() = default;

    // Chaining that keeps the path handle; the same meaning as on Tween.
    PathTween& setEase(Ease ease, float overshootOrAmplitude = 1.70158f, float period = 0.0f);
    // An empty curve is refused with a warning (the tween keeps its ease).
    PathTween& setEase(const AnimationCurve& curve);
    PathTween& setDelay(float seconds);
    PathTween& setLoops(int loops, LoopType type = LoopType::Restart);
    PathTween& setUnscaledTime(bool unscaled = true);
    PathTween& setTimeScale(float scale);
    PathTween& onStart(std::function<void()> fn);
    PathTween& onUpdate(std::function<void()> fn);
    PathTween& onStepComplete(std::function<void()> fn);
    PathTween& onComplete(std::function<void()> fn);
    PathTween& onKill(std::function<void()> fn);

    PathTween& onWaypointChange(std::function<void(int)> fn);
    // Point index of the tween's path, in the current pass; plays when andPlay. Indices outside
    // the path are refused with a warning.
    void goToWaypoint(int index, bool andPlay = false);

    // 0 for an ended tween.
    int pointCount() const;
    float pathLength() const;
    PathPosition position() const;

private:
    friend PathTween tweenPath(TweenSystem&, Transform&, std::span<const Vector3>, float, const PathOptions&);
    PathTween(Tween tween, std::shared_ptr<detail::PathTweenState> state)
        : Tween(tween), m_path(std::move(state)) {}
    detail::PathTweenState* path() const;
    std::shared_ptr<detail::PathTweenState> m_path;
};

// durationOrSpeed: seconds per pass, or units per second with options.speedBased. Refused (an
// ended handle, with a warning) for fewer than two points, points that are not finite, a duration
// below 0 or a speed of 0 or less. The points are fixed when the tween is made.
PathTween tweenPath(TweenSystem& tweens, Transform& target, std::span<const Vector3> points,
                    float durationOrSpeed, const PathOptions& options = {});
// The same in the target's world.
PathTween tweenPath(Transform& target, std::span<const Vector3> points, float durationOrSpeed,
                    const PathOptions& options = {});

} // namespace engine

FIELDOPS_ENUM(engine::PathType, {0, "Linear"}, {1, "CatmullRom"});
FIELDOPS_ENUM(engine::PathMode, {0, "Ignore"}, {1, "Full3D"}, {2, "TopDown2D"});
FIELDOPS_ENUM(engine::AxisConstraint, {0, "None"}, {1, "X"}, {2, "Y"}, {4, "Z"}, {3, "XY"}, {5, "XZ"},
              {6, "YZ"}, {7, "XYZ"});
