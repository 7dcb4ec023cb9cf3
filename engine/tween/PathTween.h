#pragma once
// Path tweens: a transform carried through waypoints, by duration or by speed, along straight or
// curved segments, with eases, loops, orientation along the path, axis locks, waypoint notices and
// playback controls. They advance in scaled game time in the frame's post-update pass.
//
//   auto tween = tweenPath(transform, points, 4.0f, {.type = PathType::CatmullRom})
//                    .setEase(Ease::InOutSine)
//                    .setLoops(-1, LoopType::Yoyo)
//                    .onWaypointChange([](int index) { ... });
//
// Waypoint notices report point indices of the tween's own path. A pass reports its start point
// (a new pass that starts by jumping back to the start reports it again), then each point as the
// target arrives there, in travel order; the return to the start of a closed path reports 0. A
// jump to a waypoint reports the waypoint it lands on; a jump to a time reports nothing.
//
// Callbacks run inside the update; they may pause, jump, kill or replace the tween that calls
// them: the update stops at that point, with the target exactly at the waypoint that was reached.
// A tween created inside a callback runs, in the same frame, the time that was left after the
// moment of the callback, so a path rebuilt at its end goes on without a stall.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Curve.h"
#include "engine/core/Ease.h"
#include "engine/core/Math.h"
#include "engine/scene/Handle.h"
#include "engine/scene/World.h"
#include "engine/tween/PathShape.h"
#include "engine/tween/Tween.h"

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
    bool local = false;      // points in the target's parent space; moves local position and rotation
    bool speedBased = false; // the duration argument is units per second
    bool fromCurrentPosition = false; // the target's position becomes point 0 of the path
    bool noticeStart = true;          // report point 0 when the first pass starts
    float lookAhead = 0.01f;          // fraction of the path length ahead that the target faces
    AxisConstraint lockPosition = AxisConstraint::None;
    AxisConstraint lockRotation = AxisConstraint::None;
};

// Where a tween is along its path.
struct PathPosition {
    float distance = 0;    // arc length from the start
    int segment = 0;       // from point `segment` to the next
    float fraction = 0;    // 0..1 of the segment's arc length
    bool backward = false; // on a yoyo's way back
};

class PathTweenSystem;
namespace detail {
struct PathTweenState;
}

// Refers to a path tween. Safe to keep and use after the tween completes, is killed or its world
// goes: controls then do nothing and queries read neutral values.
class PathTweenHandle {
public:
    PathTweenHandle() = default;

    bool empty() const { return m_index == 0; }
    void reset() { m_index = m_generation = 0; }
    // Running or paused; false once completed or killed.
    bool isActive() const;
    bool isPlaying() const;
    bool isBackwards() const;

    // Setup; each returns the handle for chaining. loops: -1 for endless, 0 is taken as 1.
    PathTweenHandle& setEase(Ease ease);
    // A curve over 0..1 in both time and progress; an empty curve falls back to linear.
    PathTweenHandle& setEase(const AnimationCurve& curve);
    PathTweenHandle& setLoops(int loops, LoopType type = LoopType::Restart);
    // Multiplies the game's time for this tween; negative or non-finite values are refused.
    PathTweenHandle& setTimeScale(float scale);
    PathTweenHandle& onWaypointChange(std::function<void(int)> fn);
    PathTweenHandle& onStepComplete(std::function<void()> fn); // end of each pass
    PathTweenHandle& onComplete(std::function<void()> fn);     // end of the last pass
    PathTweenHandle& onUpdate(std::function<void()> fn);       // after each update's movement

    void pause();
    void play();
    // With complete, the target is first sent to the end (finite loops only) and onComplete runs.
    void kill(bool complete = false);
    // Sends the target to the end of the last pass and completes; false for endless loops.
    bool complete();
    // Time over all passes. Pauses the tween unless andPlay.
    void goTo(float time, bool andPlay = false);
    // Point index of the tween's path, in the current pass. Pauses the tween unless andPlay.
    // Indices outside the path are refused with a warning.
    void goToWaypoint(int index, bool andPlay = false);

    float timeScale() const;
    float elapsed(bool includeLoops = true) const;
    float elapsedPercentage(bool includeLoops = true) const;
    // Infinite for endless loops when includeLoops.
    float duration(bool includeLoops = true) const;
    int completedLoops() const;
    int loops() const;
    int pointCount() const;
    float pathLength() const;
    PathPosition position() const;
    Transform* target() const;

    friend bool operator==(const PathTweenHandle&, const PathTweenHandle&) = default;

private:
    friend class PathTweenSystem;
    using State = detail::PathTweenState;
    State* state() const;
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

class PathTweenSystem : public WorldSystem {
public:
    PathTweenSystem();
    ~PathTweenSystem() override;

    // Tweens come after the per-frame passes and routines; before the UI.
    int order() const override { return 100; }

    // durationOrSpeed: seconds per pass, or units per second with options.speedBased. Refused
    // (empty handle, with a warning) for fewer than two points, points that are not finite, a
    // duration below 0 or a speed of 0 or less.
    PathTweenHandle create(Transform& target, std::span<const Vector3> points, float durationOrSpeed,
                           const PathOptions& options = {});
    // Every tween of the target; returns how many.
    int killAll(const Transform& target, bool complete = false);
    size_t activeCount() const;

    void onPostUpdate() override;

private:
    friend class PathTweenHandle;
    using State = detail::PathTweenState;
    void advance(State& s, double worldDelta);
    void compact();

    std::vector<std::unique_ptr<State>> m_tweens;
    double m_carry = 0; // world seconds left after the moment of the callback being run
    bool m_inPass = false;
};

// Shorthand: a path tween in the target's world.
PathTweenHandle tweenPath(Transform& target, std::span<const Vector3> points, float durationOrSpeed,
                          const PathOptions& options = {});

} // namespace engine
