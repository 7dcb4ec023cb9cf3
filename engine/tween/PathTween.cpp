/*
 * Moves a transform along a path at the pace of a tween and reports the waypoints it passes.
 * tweenPath builds one state object shared by the driver, which the tween system runs, and by the
 * returned handle. The driver turns each eased step into an arc length and stops at the crossed
 * waypoints for their callbacks before taking the final position. Going to a waypoint, or pausing
 * in a callback, inverts the ease to find a clock time and then calls goTo. The landing and
 * rewinding fields are set around that call to tell apply what the jump means.
 */
#include "engine/tween/PathTween.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace engine {

struct detail::PathTweenState {
    Ref<Transform> target;
    PathShape shape;
    PathOptions options;

    // The ease as this path knows it, to find the time at which a waypoint is reached.
    Ease ease = Ease::Linear;
    float overshoot = 1.70158f;
    float period = 0;
    AnimationCurve curve;
    bool useCurve = false;

    std::shared_ptr<const std::function<void(int)>> waypointFn;

    // Where the last step put the target.
    int loop = 0;
    bool backward = false;
    float distance = 0;
    // Ease input and output at the end of the last full step. They form the near end of the
    // interval in which rewind looks for a crossing, and a backward pass starts them at 1.
    float lastLinear = 0, lastEased = 0;
    int nextNotice = 1;     // next point to report in the pass's direction
    int pendingNotice = -1; // reported at the next step: a start, or a jump's landing
    float pendingDistance = 0;
    int jumps = 0;    // steps reached by a jump, so that a callback that jumped is noticed
    int landing = -1; // the waypoint a goToWaypoint is landing on
    bool rewinding = false;
    float rewindDistance = 0;
    bool begun = false;
    bool startPending = false; // the pending notice is the start's, set by begin

    float evaluate(float linear) const {
        return useCurve ? curve.evaluate(linear) : evaluateEase(ease, linear, overshoot, period);
    }
    // Whether the steps seen so far follow this path's idea of the ease.
    bool easeKnown() const { return std::fabs(evaluate(lastLinear) - lastEased) <= 1e-5f; }
    // On a path of zero length all waypoints count as progress 0, which avoids a division by zero.
    float progressAt(int k) const {
        return shape.length() > 0 ? shape.waypointDistance(k) / shape.length() : 0.0f;
    }
    // A pass does not list the point it starts from. With 4 open points a forward pass reports 1,
    // 2, 3 and a backward one 2, 1, 0.
    bool hasNotice(int k) const { return backward ? k >= 0 : k <= shape.segmentCount(); }
    bool reached(int k, float dist) const {
        const float at = shape.waypointDistance(k);
        return backward ? dist <= at : dist >= at;
    }
    // On a closed path of 4 points, waypoint 4 is the return to the start and is reported as 0.
    int reportedIndex(int k) const { return k >= shape.pointCount() ? 0 : k; }
    void beginPass(int newLoop, bool isBackward) {
        loop = newLoop;
        backward = isBackward;
        nextNotice = backward ? shape.segmentCount() - 1 : 1;
        lastLinear = lastEased = backward ? 1.0f : 0.0f;
    }
    // The next point to report for a target standing at `dist`.
    void noticeFrom(float dist) {
        // A waypoint exactly at the distance counts as passed. For waypoints at 0, 2 and 5, a
        // forward target at 2 has waypoint 2 next, and a backward target at 3 has waypoint 1 next.
        const int segs = shape.segmentCount();
        if (backward) {
            int k = segs - 1;
            while (k >= 0 && shape.waypointDistance(k) >= dist)
                --k;
            nextNotice = k;
        } else {
            int k = 1;
            while (k <= segs && shape.waypointDistance(k) <= dist)
                ++k;
            nextNotice = k;
        }
    }
    // The unmirrored ease input at which the eased progress reaches `progress`, between lo (not
    // reached) and hi (reached); by bisection when the ease is known, else by interpolating the steps.
    float linearAt(float progress, float lo, float loEased, float hi, float hiEased) const {
        // On a backward pass the eased value falls, so the comparison turns round.
        auto isReached = [&](float e) { return backward ? e <= progress : e >= progress; };
        if (isReached(loEased)) return lo;
        if (easeKnown()) {
            // Forty halvings exhaust the precision of a float. The result is hi, the side where
            // the waypoint already counts as reached.
            for (int i = 0; i < 40; ++i) {
                float mid = 0.5f * (lo + hi);
                if (isReached(evaluate(mid)))
                    hi = mid;
                else
                    lo = mid;
            }
            return hi;
        }
        // Between steps (0.4, eased 0.3) and (0.5, eased 0.5), progress 0.4 is halfway, giving
        // about 0.45. Equal eased values would divide by zero, so the later step is taken.
        const float span = hiEased - loEased;
        const float f = span != 0 ? mathf::clamp01((progress - loEased) / span) : 1.0f;
        return mathf::lerpUnclamped(lo, hi, f);
    }
};

namespace {

using State = detail::PathTweenState;

// Serves positions and Euler angles alike, since both are locked one axis at a time.
Vector3 lockAxes(Vector3 value, const Vector3& kept, AxisConstraint locks) {
    if (hasAxis(locks, AxisConstraint::X)) value.x = kept.x;
    if (hasAxis(locks, AxisConstraint::Y)) value.y = kept.y;
    if (hasAxis(locks, AxisConstraint::Z)) value.z = kept.z;
    return value;
}

// Puts the target at an arc length, facing the way it travels.
void place(State& s, float dist) {
    // Stored before the target is looked up, so position() keeps following the path even when the
    // transform is gone.
    s.distance = dist;
    Transform* t = s.target.get();
    if (!t) return;
    const PathOptions& o = s.options;
    const Vector3 onPath = s.shape.pointAt(dist);
    Vector3 position = onPath;
    // The kept value is read afresh on each call, so other code may still move the target along a
    // locked axis.
    if (o.lockPosition != AxisConstraint::None)
        position = lockAxes(position, o.local ? t->localPosition() : t->position(), o.lockPosition);

    bool turn = false;
    Quaternion rotation;
    const float length = s.shape.length();
    if (o.mode != PathMode::Ignore && length > 0) {
        // Look-ahead is a fraction of the whole length: 0.01 on a path of 50 looks 0.5 ahead. The
        // floor keeps the two points apart when the option is 0.
        const float ahead = std::max(o.lookAhead, 1e-4f) * length;
        Vector3 direction;
        if (s.shape.closed()) {
            // Wraps past the seam: at 9.8 on a loop of length 10, looking 0.5 ahead samples
            // distance 0.3.
            const float a = mathf::repeat(s.backward ? dist - ahead : dist + ahead, length);
            direction = s.shape.pointAt(a) - onPath;
        } else if (!s.backward) {
            const float a = dist + ahead;
            // Past an open end there is nothing to look at, so the direction of the last stretch
            // is used. Otherwise the direction would shrink to zero on arrival.
            direction = a <= length ? s.shape.pointAt(a) - onPath
                                    : s.shape.pointAt(length) - s.shape.pointAt(length - ahead);
        } else {
            const float a = dist - ahead;
            // The same at the start of the path for a target travelling backward.
            direction = a >= 0 ? s.shape.pointAt(a) - onPath : s.shape.pointAt(0) - s.shape.pointAt(ahead);
        }
        if (o.mode == PathMode::TopDown2D) direction.y = 0;
        // Too short a direction gives no usable heading, so turn stays false and the target keeps
        // its rotation. This also covers a vertical path in TopDown2D mode once y is cleared.
        if (direction.sqrMagnitude() > 1e-12f) {
            rotation = Quaternion::lookRotation(direction);
            if (o.lockRotation != AxisConstraint::None) {
                const Quaternion current = o.local ? t->localRotation() : t->rotation();
                rotation = Quaternion::euler(
                    lockAxes(rotation.eulerAngles(), current.eulerAngles(), o.lockRotation));
            }
            turn = true;
        }
    }
    if (o.local) {
        t->setLocalPosition(position);
        if (turn) t->setLocalRotation(rotation);
    } else if (turn) {
        t->setPositionAndRotation(position, rotation);
    } else {
        t->setPosition(position);
    }
}

class PathDriver final : public TweenDriver {
public:
    // Holds the state jointly with the handle, so a callback or ease set on the handle later is
    // seen at the next step.
    explicit PathDriver(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Only prepares the notices and moves nothing; the first apply places the target.
    void begin(Tween /*self*/) override {
        State& s = *m_state;
        s.beginPass(0, false);
        s.distance = 0;
        // The first start reports point 0 if asked; a restart jumps back there, which is an arrival.
        s.pendingNotice = (!s.begun && !s.options.noticeStart) ? -1 : 0;
        s.pendingDistance = 0;
        // Marks the pending notice as the start's, so that a jump landing on the start keeps it,
        // while a jump elsewhere discards it.
        s.startPending = s.pendingNotice >= 0;
        s.begun = true;
    }

    void apply(Tween self, const TweenStep& step) override {
        State& s = *m_state;
        const float length = s.shape.length();
        // An ease may overshoot below 0 or above 1. The path has nothing beyond its ends, so the
        // target waits there.
        const float dist = mathf::clamp01(step.eased) * length;

        // Handled ahead of the jump branch, so the goTo made by rewind is not counted as a jump
        // and does not disturb nextNotice or the pass.
        if (s.rewinding) { // the clock went back to an arrival; the target stays at the waypoint
            place(s, s.rewindDistance);
            s.lastLinear = step.linear;
            s.lastEased = step.eased;
            return;
        }
        const bool startPending = s.startPending;
        s.startPending = false;
        if (step.jump) {
            // Counted before anything else so that notify can tell, after its callback returns,
            // that the state was changed under it.
            ++s.jumps;
            const bool newPass = step.loop != s.loop || step.backward != s.backward;
            if (newPass) s.beginPass(step.loop, step.backward);
            if (s.landing >= 0) {
                const int k = s.landing;
                // Used up here, so one goToWaypoint marks one landing. The arrival is left pending
                // and reported by the next ordinary step.
                s.landing = -1;
                s.pendingNotice = k;
                s.pendingDistance = s.shape.waypointDistance(k);
                s.nextNotice = s.backward ? k - 1 : k + 1;
                // Uses the waypoint's own distance rather than the step's, so rounding in the
                // inverted ease cannot leave the target beside the point.
                place(s, s.pendingDistance);
            } else if (newPass && !s.backward && step.linear <= 0) {
                // A restart pass rewinding to the start: an arrival there, unless a closed path is
                // already standing on it.
                s.pendingNotice = s.shape.closed() ? -1 : 0;
                s.pendingDistance = 0;
                place(s, 0);
            } else if (startPending && step.loop == 0 && !step.backward && step.linear <= 0) {
                place(s, 0); // a start (or a restart) that lands on the start: reported as one
            } else {
                // Waypoints jumped over are not reported; noticeFrom picks the first one still to
                // come.
                s.pendingNotice = -1;
                s.noticeFrom(dist);
                place(s, dist);
            }
            s.lastLinear = step.linear;
            s.lastEased = step.eased;
            return;
        }

        // Must precede the notices, as hasNotice and reached both depend on the direction of the
        // pass.
        if (step.loop != s.loop || step.backward != s.backward) s.beginPass(step.loop, step.backward);
        if (s.pendingNotice >= 0) {
            const int k = s.pendingNotice;
            // Cleared before the callback runs, because the callback may jump and leave a new
            // pending notice.
            s.pendingNotice = -1;
            place(s, s.pendingDistance);
            if (!notify(self, step, k)) return;
        }
        // One long step can cross several waypoints. With points at 0, 2, 5 and 9, a step from 1
        // to 6 stops at 2 and at 5, reports 1 and 2, and then places the target at 6.
        while (s.hasNotice(s.nextNotice) && s.reached(s.nextNotice, dist)) {
            const int k = s.nextNotice;
            // Advanced before the callback, so a jump made inside it can set its own value, and a
            // pause resumes after this point instead of repeating it.
            s.nextNotice += s.backward ? -1 : 1;
            place(s, s.shape.waypointDistance(k));
            if (!notify(self, step, k)) return;
        }
        place(s, dist);
        // Updated only when the step runs to its end, so during a callback these still describe
        // the previous step, as rewind needs.
        s.lastLinear = step.linear;
        s.lastEased = step.eased;
    }

private:
    // Runs the notice; false when the callback ended, jumped or paused the tween (the update stops).
    bool notify(Tween& self, const TweenStep& step, int k) {
        State& s = *m_state;
        // This copy keeps the function alive while it runs, even if it replaces itself through
        // onWaypointChange.
        auto fn = s.waypointFn;
        if (!fn || !*fn) return true;
        const int jumps = s.jumps;
        (*fn)(s.reportedIndex(k));
        // After a kill or a jump the rest of the step describes a position that no longer applies,
        // so the caller must not touch the target again.
        if (!self.isActive() || s.jumps != jumps) return false;
        if (self.isPlaying()) return true;
        rewind(self, step, k);
        return false;
    }

    // Paused on arrival: the clock goes back to the moment the waypoint was reached, just short of
    // the pass's end so that the pass (and the tween) end when it plays on.
    void rewind(Tween& self, const TweenStep& step, int k) {
        State& s = *m_state;
        const double d = self.duration(false);
        // Without a duration there is no earlier moment to go back to, so the clock is left alone.
        if (!(d > 0)) return;
        const float progress = s.progressAt(k);
        const float linear = s.linearAt(progress, s.lastLinear, s.lastEased, step.linear, step.eased);
        // A backward pass plays the ease from 1 down to 0, so linear 0.3 lies 70 percent into its
        // time.
        const double frac = s.backward ? 1.0 - linear : linear;
        // With a duration of 2 in loop 1, the pass ends at 4. Linear 0.25 gives time 2.5 going
        // forward and 3.5 going backward.
        const double passEnd = d * (step.loop + 1);
        float time = float(std::min(d * step.loop + frac * d, passEnd));
        // Rounding to float may land on the pass's end, so the time is moved down to the next
        // smaller float until it lies before it.
        while (time > 0 && double(time) >= passEnd)
            time = std::nextafter(time, 0.0f);
        s.rewinding = true;
        s.rewindDistance = s.shape.waypointDistance(k);
        // The flag must surround this call, since it tells apply to hold the waypoint. The false
        // argument keeps the tween paused.
        self.goTo(time, false);
        s.rewinding = false;
        s.distance = s.rewindDistance;
        // Replaces the values apply took from the goTo step with the crossing itself, so the next
        // search starts exactly at this waypoint.
        s.lastLinear = linear;
        s.lastEased = progress;
    }

    std::shared_ptr<State> m_state;
};

} // namespace

// ------------------------------------------------------------------ handle

detail::PathTweenState* PathTween::path() const {
    // Null once the tween has ended, which turns the path setters into no-ops and makes the
    // queries return empty values.
    return isActive() ? m_path.get() : nullptr;
}

PathTween& PathTween::setEase(Ease ease, float overshootOrAmplitude, float period) {
    if (State* s = path()) {
        // The tween eases the steps and the state's copy is used to invert them, so both must
        // change together. If they differ, easeKnown notices at the next step and linearAt
        // interpolates instead.
        Tween::setEase(ease, overshootOrAmplitude, period);
        s->ease = ease;
        s->overshoot = overshootOrAmplitude;
        s->period = period;
        s->useCurve = false;
    }
    return *this;
}
PathTween& PathTween::setEase(const AnimationCurve& curve) {
    if (State* s = path()) {
        if (curve.keys.empty()) {
            Log::warning("path tween: an empty ease curve is refused");
            return *this;
        }
        Tween::setEase(curve);
        s->curve = curve;
        s->useCurve = true;
    }
    return *this;
}
// This and the setters after it forward to Tween but return PathTween, so a chain of calls can
// still reach onWaypointChange.
PathTween& PathTween::setDelay(float seconds) {
    Tween::setDelay(seconds);
    return *this;
}
PathTween& PathTween::setLoops(int loops, LoopType type) {
    Tween::setLoops(loops, type);
    return *this;
}
PathTween& PathTween::setUnscaledTime(bool unscaled) {
    Tween::setUnscaledTime(unscaled);
    return *this;
}
PathTween& PathTween::setTimeScale(float scale) {
    Tween::setTimeScale(scale);
    return *this;
}
PathTween& PathTween::onStart(std::function<void()> fn) {
    Tween::onStart(std::move(fn));
    return *this;
}
PathTween& PathTween::onUpdate(std::function<void()> fn) {
    Tween::onUpdate(std::move(fn));
    return *this;
}
PathTween& PathTween::onStepComplete(std::function<void()> fn) {
    Tween::onStepComplete(std::move(fn));
    return *this;
}
PathTween& PathTween::onComplete(std::function<void()> fn) {
    Tween::onComplete(std::move(fn));
    return *this;
}
PathTween& PathTween::onKill(std::function<void()> fn) {
    Tween::onKill(std::move(fn));
    return *this;
}
// An empty function removes the callback.
PathTween& PathTween::onWaypointChange(std::function<void(int)> fn) {
    if (State* s = path())
        s->waypointFn = fn ? std::make_shared<const std::function<void(int)>>(std::move(fn)) : nullptr;
    return *this;
}

// Stays in the current loop and direction; only the time within the pass changes.
void PathTween::goToWaypoint(int index, bool andPlay) {
    State* s = path();
    if (!s) return;
    if (index < 0 || index >= s->shape.pointCount()) {
        Log::warning("path tween: waypoint " + std::to_string(index) + " is not on a path of " +
                     std::to_string(s->shape.pointCount()) + " points");
        return;
    }
    const double d = duration(false);
    float time = 0;
    if (d > 0) {
        const float progress = s->progressAt(index);
        // Searches the whole range 0 to 1 for an input at which the ease reaches the progress.
        // With an unknown ease the progress itself serves as a guess; the clock may then be off,
        // but landing still puts the target on the waypoint.
        const float linear = s->easeKnown() ? [&] {
            float lo = 0, hi = 1;
            if (s->evaluate(0) >= progress) return 0.0f;
            for (int i = 0; i < 40; ++i) {
                float mid = 0.5f * (lo + hi);
                if (s->evaluate(mid) >= progress)
                    hi = mid;
                else
                    lo = mid;
            }
            return hi;
        }()
                                            : progress;
        // With a duration of 4 and a linear ease, a waypoint at progress 0.25 is at time 1 in a
        // forward loop 0 and at 4 + 3 = 7 in a backward loop 1.
        const double frac = s->backward ? 1.0 - linear : linear;
        const double passEnd = d * (s->loop + 1);
        // Short of the pass's end, so that landing on the last point reports it before the pass ends.
        time = float(std::min(d * s->loop + frac * d, passEnd));
        while (time > 0 && double(time) >= passEnd)
            time = std::nextafter(time, 0.0f);
    }
    // Set before goTo so that the jump it causes in apply is taken as a landing.
    s->landing = index;
    goTo(time, andPlay);
    // Looked up again because goTo may have ended the tween. Clearing covers the case where no
    // jump step took the landing, which would otherwise mark some later jump.
    if (State* still = path()) still->landing = -1;
}

int PathTween::pointCount() const {
    State* s = path();
    return s ? s->shape.pointCount() : 0;
}
float PathTween::pathLength() const {
    State* s = path();
    return s ? s->shape.length() : 0.0f;
}
PathPosition PathTween::position() const {
    PathPosition out;
    State* s = path();
    if (!s) return out;
    out.distance = s->distance;
    out.backward = s->backward;
    float t;
    // Only the segment is wanted here. The curve parameter in t is ignored because the fraction
    // below is measured by arc length.
    s->shape.locate(out.distance, out.segment, t);
    const float start = s->shape.waypointDistance(out.segment);
    const float span = s->shape.waypointDistance(out.segment + 1) - start;
    // For a segment from 2 to 5, a distance of 3.5 gives 0.5. A segment of zero length gives 0.
    out.fraction = span > 0 ? mathf::clamp01((out.distance - start) / span) : 0.0f;
    return out;
}

// ------------------------------------------------------------------ creation

PathTween tweenPath(TweenSystem& tweens, Transform& target, std::span<const Vector3> points,
                    float durationOrSpeed, const PathOptions& options) {
    const std::string& who = target.object().name();
    std::vector<Vector3> path;
    path.reserve(points.size() + 1);
    // The current position becomes point 0, so the caller's first point is index 1 in waypoint
    // callbacks and goToWaypoint.
    if (options.fromCurrentPosition)
        path.push_back(options.local ? target.localPosition() : target.position());
    path.insert(path.end(), points.begin(), points.end());
    if (path.size() < 2) {
        Log::warning("path tween: a path needs at least two points", who);
        return {};
    }
    PathShape shape(path, options.type, options.closed, options.resolution);
    // The count was checked above, so an invalid shape can only mean a coordinate that is not
    // finite.
    if (!shape.valid()) {
        Log::warning("path tween: a path point is not a finite number", who);
        return {};
    }
    // A speed of 0 is refused because the length is divided by it, while a duration of 0 is
    // allowed.
    if (!std::isfinite(durationOrSpeed) ||
        (options.speedBased ? durationOrSpeed <= 0 : durationOrSpeed < 0)) {
        Log::warning(std::string("path tween: ") + (options.speedBased ? "speed " : "duration ") +
                         std::to_string(durationOrSpeed) + " refused",
                     who);
        return {};
    }

    auto state = std::make_shared<State>();
    state->target = Ref<Transform>(target);
    state->options = options;
    // A look-ahead that is not finite becomes 0, which place then raises to its small minimum.
    state->options.lookAhead = std::isfinite(options.lookAhead) ? mathf::clamp01(options.lookAhead) : 0.0f;
    state->shape = std::move(shape);
    // A path of length 30 at speed 5 gets a duration of 6.
    const float duration = options.speedBased ? state->shape.length() / durationOrSpeed : durationOrSpeed;
    // The driver receives its own share of the state, so the handle may be dropped while the tween
    // runs on.
    Tween tween = tweens.custom(TweenTarget(target), duration, std::make_unique<PathDriver>(state));
    if (!tween.isActive()) return {};
    PathTween out(tween, std::move(state));
    // Goes through the path's own setter, so the tween and the state start with the same ease;
    // linear keeps the speed along the path even.
    out.setEase(Ease::Linear);
    return out;
}

PathTween tweenPath(Transform& target, std::span<const Vector3> points, float durationOrSpeed,
                    const PathOptions& options) {
    // Uses the tween system of the world the target lives in.
    return tweenPath(target.object().world().system<TweenSystem>(), target, points, durationOrSpeed, options);
}

} // namespace engine
