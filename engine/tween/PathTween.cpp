#include "engine/tween/PathTween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace engine {

struct detail::PathTweenState {
    uint32_t slot = 0;
    Ref<Transform> target;
    PathShape shape;
    PathOptions options;
    double passDuration = 0;
    Ease ease = Ease::Linear;
    AnimationCurve curve;
    bool useCurve = false;
    int loops = 1; // -1: endless
    LoopType loopType = LoopType::Restart;
    double timeScale = 1;

    int pass = 0;
    double passTime = 0;
    int nextNotice = 1;        // next point to report in the pass's direction
    int pendingNotice = -1;    // reported at the next update (a start, or a jump's landing)
    float pendingDistance = 0; // where that point lies
    bool playing = true;
    bool dead = false;
    uint32_t version = 0;   // bumped by every control that changes playback
    double firstDelta = -1; // world seconds of the first update, for tweens made in a callback

    // Shared so that a callback may replace itself while it runs.
    std::shared_ptr<const std::function<void(int)>> waypointFn;
    std::shared_ptr<const std::function<void()>> stepFn, completeFn, updateFn;

    bool backward(int p) const { return loopType == LoopType::Yoyo && (p % 2) == 1; }
    bool lastPass() const { return passDuration <= 0 || (loops >= 0 && pass + 1 >= loops); }
    double totalDuration() const {
        if (passDuration <= 0) return 0;
        return loops < 0 ? std::numeric_limits<double>::infinity() : passDuration * loops;
    }
    float easedAt(double u) const {
        if (u >= 1) return 1;
        if (u <= 0) return 0;
        return useCurve ? curve.evaluate(float(u)) : evaluateEase(ease, float(u));
    }
    // Arc length at a time of the given pass; eases that overshoot are held at the path's ends.
    float distanceAt(int p, double tau) const {
        double u = passDuration > 0 ? tau / passDuration : 1.0;
        float e = backward(p) ? easedAt(1.0 - u) : easedAt(u);
        return mathf::clamp01(e) * shape.length();
    }
    float distance() const { return distanceAt(pass, passTime); }
    bool hasNotice(int k) const { return backward(pass) ? k >= 0 : k <= shape.segmentCount(); }
    bool reached(int k, float dist) const {
        float at = shape.waypointDistance(k);
        return backward(pass) ? dist <= at : dist >= at;
    }
    int reportedIndex(int k) const { return k >= shape.pointCount() ? 0 : k; }
    // First time in [lo, hi] of the current pass at which point k is reached (reached at hi).
    double crossing(int k, double lo, double hi) const {
        if (reached(k, distanceAt(pass, lo))) return lo;
        if (!useCurve && ease == Ease::Linear && shape.length() > 0) {
            double f = double(shape.waypointDistance(k)) / shape.length();
            double tau = (backward(pass) ? 1.0 - f : f) * passDuration;
            if (tau > lo && tau <= hi && reached(k, distanceAt(pass, tau))) return tau;
        }
        for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
            double mid = 0.5 * (lo + hi);
            if (reached(k, distanceAt(pass, mid)))
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }
    // The next point to report for the target standing at `dist` in the current pass.
    void noticeFrom(float dist) {
        const int segs = shape.segmentCount();
        if (backward(pass)) {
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
    // Time in the current pass at which the target stands at `dist` (first such time).
    double timeAtDistance(float dist) const {
        if (passDuration <= 0 || shape.length() <= 0) return 0;
        const bool back = backward(pass);
        auto reachedAt = [&](double tau) {
            float d = distanceAt(pass, tau);
            return back ? d <= dist : d >= dist;
        };
        if (reachedAt(0)) return 0;
        double lo = 0, hi = passDuration;
        for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
            double mid = 0.5 * (lo + hi);
            if (reachedAt(mid))
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }
};

namespace {

// Process-wide slots so that a handle never outlives what it points at.
struct Slot {
    detail::PathTweenState* state = nullptr;
    uint32_t generation = 1;
};
std::vector<Slot>& slots() {
    static std::vector<Slot> table(1); // slot 0 is the empty handle
    return table;
}
std::vector<uint32_t>& freeSlots() {
    static std::vector<uint32_t> list;
    return list;
}
uint32_t allocateSlot(detail::PathTweenState* s) {
    auto& table = slots();
    auto& free = freeSlots();
    uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = uint32_t(table.size());
        table.emplace_back();
    }
    table[index].state = s;
    return index;
}
void releaseSlot(uint32_t index) {
    if (index == 0) return;
    Slot& slot = slots()[index];
    slot.state = nullptr;
    ++slot.generation;
    freeSlots().push_back(index);
}

bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vector3 lockAxes(Vector3 value, const Vector3& kept, AxisConstraint locks) {
    if (hasAxis(locks, AxisConstraint::X)) value.x = kept.x;
    if (hasAxis(locks, AxisConstraint::Y)) value.y = kept.y;
    if (hasAxis(locks, AxisConstraint::Z)) value.z = kept.z;
    return value;
}

// Places the target at an arc length; false when the target is gone.
bool apply(detail::PathTweenState& s, float dist) {
    Transform* t = s.target.get();
    if (!t) return false;
    const PathOptions& o = s.options;
    const Vector3 onPath = s.shape.pointAt(dist);
    Vector3 position = onPath;
    if (o.lockPosition != AxisConstraint::None)
        position = lockAxes(position, o.local ? t->localPosition() : t->position(), o.lockPosition);

    bool turn = false;
    Quaternion rotation;
    const float length = s.shape.length();
    if (o.mode != PathMode::Ignore && length > 0) {
        const float ahead = std::max(o.lookAhead, 1e-4f) * length;
        const bool back = s.backward(s.pass);
        Vector3 direction;
        if (s.shape.closed()) {
            float a = back ? dist - ahead : dist + ahead;
            a = mathf::repeat(a, length);
            direction = s.shape.pointAt(a) - onPath;
        } else if (!back) {
            float a = dist + ahead;
            direction = a <= length ? s.shape.pointAt(a) - onPath
                                    : s.shape.pointAt(length) - s.shape.pointAt(length - ahead);
        } else {
            float a = dist - ahead;
            direction = a >= 0 ? s.shape.pointAt(a) - onPath : s.shape.pointAt(0) - s.shape.pointAt(ahead);
        }
        if (o.mode == PathMode::TopDown2D) direction.y = 0;
        if (direction.sqrMagnitude() > 1e-12f) {
            rotation = Quaternion::lookRotation(direction);
            if (o.lockRotation != AxisConstraint::None) {
                Quaternion current = o.local ? t->localRotation() : t->rotation();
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
    return true;
}

void markDead(detail::PathTweenState& s) {
    if (s.dead) return;
    s.dead = true;
    s.playing = false;
    ++s.version;
    releaseSlot(s.slot);
    s.slot = 0;
}

// Puts the target at the end of the last pass and runs onComplete; the tween dies.
void finish(detail::PathTweenState& s) {
    if (s.dead) return;
    const double total = s.totalDuration();
    if (std::isfinite(total)) {
        s.pass = std::max(0, (s.loops < 0 ? 1 : std::max(s.loops, 1)) - 1);
        s.passTime = s.passDuration;
        apply(s, s.distance());
    }
    auto fn = s.completeFn;
    markDead(s);
    if (fn && *fn) (*fn)();
}

} // namespace

// ------------------------------------------------------------------ handle

detail::PathTweenState* PathTweenHandle::state() const {
    if (m_index == 0) return nullptr;
    auto& table = slots();
    if (m_index >= table.size()) return nullptr;
    const Slot& slot = table[m_index];
    return slot.generation == m_generation ? slot.state : nullptr;
}

bool PathTweenHandle::isActive() const {
    return state() != nullptr;
}
bool PathTweenHandle::isPlaying() const {
    State* s = state();
    return s && s->playing;
}
bool PathTweenHandle::isBackwards() const {
    State* s = state();
    return s && s->backward(s->pass);
}

PathTweenHandle& PathTweenHandle::setEase(Ease ease) {
    if (State* s = state()) {
        s->ease = ease;
        s->useCurve = false;
    }
    return *this;
}
PathTweenHandle& PathTweenHandle::setEase(const AnimationCurve& curve) {
    if (State* s = state()) {
        if (curve.keys.empty()) {
            Log::warning("path tween: an empty ease curve; moving linearly instead");
            s->ease = Ease::Linear;
            s->useCurve = false;
        } else {
            s->curve = curve;
            s->useCurve = true;
        }
    }
    return *this;
}
PathTweenHandle& PathTweenHandle::setLoops(int loops, LoopType type) {
    if (State* s = state()) {
        s->loops = loops < 0 ? -1 : std::max(loops, 1);
        s->loopType = type;
        if (s->loops >= 0 && s->pass >= s->loops) s->pass = s->loops - 1;
    }
    return *this;
}
PathTweenHandle& PathTweenHandle::setTimeScale(float scale) {
    if (State* s = state()) {
        if (!(scale >= 0) || !std::isfinite(scale))
            Log::warning("path tween: time scale " + std::to_string(scale) + " refused");
        else
            s->timeScale = scale;
    }
    return *this;
}
PathTweenHandle& PathTweenHandle::onWaypointChange(std::function<void(int)> fn) {
    if (State* s = state()) s->waypointFn = std::make_shared<const std::function<void(int)>>(std::move(fn));
    return *this;
}
PathTweenHandle& PathTweenHandle::onStepComplete(std::function<void()> fn) {
    if (State* s = state()) s->stepFn = std::make_shared<const std::function<void()>>(std::move(fn));
    return *this;
}
PathTweenHandle& PathTweenHandle::onComplete(std::function<void()> fn) {
    if (State* s = state()) s->completeFn = std::make_shared<const std::function<void()>>(std::move(fn));
    return *this;
}
PathTweenHandle& PathTweenHandle::onUpdate(std::function<void()> fn) {
    if (State* s = state()) s->updateFn = std::make_shared<const std::function<void()>>(std::move(fn));
    return *this;
}

void PathTweenHandle::pause() {
    State* s = state();
    if (!s || !s->playing) return;
    s->playing = false;
    ++s->version;
}
void PathTweenHandle::play() {
    State* s = state();
    if (!s || s->playing) return;
    s->playing = true;
    ++s->version;
}
void PathTweenHandle::kill(bool complete) {
    State* s = state();
    if (!s) return;
    if (complete && std::isfinite(s->totalDuration()))
        finish(*s);
    else
        markDead(*s);
}
bool PathTweenHandle::complete() {
    State* s = state();
    if (!s || !std::isfinite(s->totalDuration())) return false;
    finish(*s);
    return true;
}

void PathTweenHandle::goTo(float time, bool andPlay) {
    State* s = state();
    if (!s) return;
    double t = std::isnan(time) ? 0.0 : std::max(0.0, double(time));
    const double total = s->totalDuration();
    if (t > total) t = total;
    if (s->passDuration > 0) {
        double p = std::floor(t / s->passDuration);
        if (s->loops >= 0) p = std::min(p, double(s->loops - 1));
        p = std::min(p, double(std::numeric_limits<int>::max() - 1));
        s->pass = int(p);
        s->passTime = std::clamp(t - p * s->passDuration, 0.0, s->passDuration);
    } else {
        s->pass = 0;
        s->passTime = 0;
    }
    s->pendingNotice = -1;
    s->noticeFrom(s->distance());
    ++s->version;
    s->playing = andPlay;
    if (!apply(*s, s->distance())) markDead(*s);
}

void PathTweenHandle::goToWaypoint(int index, bool andPlay) {
    State* s = state();
    if (!s) return;
    if (index < 0 || index >= s->shape.pointCount()) {
        Log::warning("path tween: waypoint " + std::to_string(index) + " is not on a path of " +
                     std::to_string(s->shape.pointCount()) + " points");
        return;
    }
    const float at = s->shape.waypointDistance(index);
    s->passTime = s->timeAtDistance(at);
    s->nextNotice = s->backward(s->pass) ? index - 1 : index + 1;
    s->pendingNotice = index;
    s->pendingDistance = at;
    ++s->version;
    s->playing = andPlay;
    if (!apply(*s, at)) markDead(*s);
}

float PathTweenHandle::timeScale() const {
    State* s = state();
    return s ? float(s->timeScale) : 0.0f;
}
float PathTweenHandle::elapsed(bool includeLoops) const {
    State* s = state();
    if (!s) return 0;
    return float(includeLoops ? s->pass * s->passDuration + s->passTime : s->passTime);
}
float PathTweenHandle::elapsedPercentage(bool includeLoops) const {
    State* s = state();
    if (!s) return 0;
    if (s->passDuration <= 0) return 0;
    if (includeLoops && s->loops >= 0)
        return float((s->pass * s->passDuration + s->passTime) / s->totalDuration());
    return float(s->passTime / s->passDuration);
}
float PathTweenHandle::duration(bool includeLoops) const {
    State* s = state();
    if (!s) return 0;
    return float(includeLoops ? s->totalDuration() : s->passDuration);
}
int PathTweenHandle::completedLoops() const {
    State* s = state();
    return s ? s->pass : 0;
}
int PathTweenHandle::loops() const {
    State* s = state();
    return s ? s->loops : 0;
}
int PathTweenHandle::pointCount() const {
    State* s = state();
    return s ? s->shape.pointCount() : 0;
}
float PathTweenHandle::pathLength() const {
    State* s = state();
    return s ? s->shape.length() : 0.0f;
}
PathPosition PathTweenHandle::position() const {
    PathPosition out;
    State* s = state();
    if (!s) return out;
    out.distance = s->distance();
    out.backward = s->backward(s->pass);
    float t;
    s->shape.locate(out.distance, out.segment, t);
    const float start = s->shape.waypointDistance(out.segment);
    const float span = s->shape.waypointDistance(out.segment + 1) - start;
    out.fraction = span > 0 ? mathf::clamp01((out.distance - start) / span) : 0.0f;
    return out;
}
Transform* PathTweenHandle::target() const {
    State* s = state();
    return s ? s->target.get() : nullptr;
}

// ------------------------------------------------------------------ system

PathTweenSystem::PathTweenSystem() = default;

PathTweenSystem::~PathTweenSystem() {
    for (auto& s : m_tweens)
        markDead(*s);
}

PathTweenHandle PathTweenSystem::create(Transform& target, std::span<const Vector3> points,
                                        float durationOrSpeed, const PathOptions& options) {
    const std::string& who = target.object().name();
    std::vector<Vector3> path;
    path.reserve(points.size() + 1);
    if (options.fromCurrentPosition)
        path.push_back(options.local ? target.localPosition() : target.position());
    path.insert(path.end(), points.begin(), points.end());
    if (path.size() < 2) {
        Log::warning("path tween: a path needs at least two points", who);
        return {};
    }
    for (const Vector3& p : path)
        if (!finite(p)) {
            Log::warning("path tween: a path point is not a finite number", who);
            return {};
        }
    if (!std::isfinite(durationOrSpeed) ||
        (options.speedBased ? durationOrSpeed <= 0 : durationOrSpeed < 0)) {
        Log::warning(std::string("path tween: ") + (options.speedBased ? "speed " : "duration ") +
                         std::to_string(durationOrSpeed) + " refused",
                     who);
        return {};
    }

    auto owned = std::make_unique<State>();
    State& s = *owned;
    s.target = Ref<Transform>(target);
    s.options = options;
    s.options.lookAhead = std::isfinite(options.lookAhead) ? mathf::clamp01(options.lookAhead) : 0.0f;
    s.shape = PathShape(path, options.type, options.closed, options.resolution);
    s.passDuration =
        options.speedBased ? double(s.shape.length()) / durationOrSpeed : double(durationOrSpeed);
    s.pendingNotice = options.noticeStart ? 0 : -1;
    s.firstDelta = m_inPass ? m_carry : -1.0;
    s.slot = allocateSlot(&s);
    PathTweenHandle h;
    h.m_index = s.slot;
    h.m_generation = slots()[s.slot].generation;
    m_tweens.push_back(std::move(owned));
    return h;
}

int PathTweenSystem::killAll(const Transform& target, bool complete) {
    int n = 0;
    for (size_t i = 0; i < m_tweens.size(); ++i) {
        State& s = *m_tweens[i];
        if (s.dead || s.target.get() != &target) continue;
        ++n;
        if (complete && std::isfinite(s.totalDuration()))
            finish(s);
        else
            markDead(s);
    }
    return n;
}

size_t PathTweenSystem::activeCount() const {
    size_t n = 0;
    for (auto& s : m_tweens)
        n += s->dead ? 0 : 1;
    return n;
}

void PathTweenSystem::compact() {
    std::erase_if(m_tweens, [](const std::unique_ptr<State>& s) { return s->dead; });
}

void PathTweenSystem::onPostUpdate() {
    const double dt = world().time().deltaTime();
    m_inPass = true;
    // Tweens created by callbacks during the pass are appended and run in it too.
    for (size_t i = 0; i < m_tweens.size(); ++i) {
        State& s = *m_tweens[i];
        if (s.dead) continue;
        double delta = s.firstDelta >= 0 ? s.firstDelta : dt;
        s.firstDelta = -1;
        advance(s, delta);
    }
    m_inPass = false;
    m_carry = 0;
    compact();
}

void PathTweenSystem::advance(State& s, double remaining) {
    if (!s.target) {
        markDead(s); // the target was destroyed
        return;
    }
    if (!s.playing) return;
    const uint32_t v = s.version;
    auto still = [&] { return !s.dead && s.version == v; };
    auto notify = [&](int k) {
        auto fn = s.waypointFn;
        if (!fn || !*fn) return true;
        m_carry = std::max(remaining, 0.0);
        (*fn)(s.reportedIndex(k));
        return still();
    };
    auto call = [&](const std::shared_ptr<const std::function<void()>>& held) {
        auto fn = held;
        if (!fn || !*fn) return true;
        m_carry = std::max(remaining, 0.0);
        (*fn)();
        return still();
    };
    auto place = [&](float dist) {
        if (apply(s, dist)) return true;
        markDead(s);
        return false;
    };

    if (s.pendingNotice >= 0) {
        const int k = s.pendingNotice;
        s.pendingNotice = -1;
        if (!place(s.pendingDistance) || !notify(k)) return;
    }

    // A very short pass with endless loops could spin; the rest of such a frame is dropped.
    for (int passes = 0; passes < 10000;) {
        const double scale = s.timeScale;
        const double d = s.passDuration;
        const double tau0 = s.passTime;
        const double tauEnd = std::min(d, tau0 + (scale > 0 ? remaining * scale : 0.0));
        auto consume = [&](double tweenTime) {
            if (scale > 0) remaining = std::max(0.0, remaining - tweenTime / scale);
        };

        const int k = s.nextNotice;
        if (s.hasNotice(k) && s.reached(k, s.distanceAt(s.pass, tauEnd))) {
            const double at = s.crossing(k, tau0, tauEnd);
            consume(at - tau0);
            s.passTime = at;
            s.nextNotice += s.backward(s.pass) ? -1 : 1;
            if (!place(s.shape.waypointDistance(k)) || !notify(k)) return;
            continue;
        }

        consume(tauEnd - tau0);
        s.passTime = tauEnd;
        if (!place(s.distance())) return;
        if (tauEnd < d) break;

        // End of a pass.
        ++passes;
        if (s.lastPass()) {
            if (!call(s.stepFn) || !call(s.updateFn)) return;
            m_carry = std::max(remaining, 0.0);
            finish(s);
            return;
        }
        if (!call(s.stepFn)) return;
        ++s.pass;
        s.passTime = 0;
        if (s.backward(s.pass)) {
            s.nextNotice = s.shape.segmentCount() - 1;
        } else {
            s.nextNotice = 1;
            // Jumping back to the start is an arrival there, unless a closed path is already there.
            const bool jumpedBack = s.loopType == LoopType::Restart && !s.shape.closed();
            if (jumpedBack && (!place(0) || !notify(0))) return;
        }
    }
    call(s.updateFn);
}

PathTweenHandle tweenPath(Transform& target, std::span<const Vector3> points, float durationOrSpeed,
                          const PathOptions& options) {
    return target.object().world().system<PathTweenSystem>().create(target, points, durationOrSpeed, options);
}

} // namespace engine
