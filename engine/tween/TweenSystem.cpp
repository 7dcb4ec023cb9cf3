/*
 * Runs tweens from a pool of slots that handles reach by system id, slot index and generation.
 * Creating a tween fills a slot and appends it to the update order. onPostUpdate then walks that
 * order: advance uses up the delay, moveTo splits the elapsed time at pass ends, applyStep writes
 * the value and fire calls back into game code. That code may kill, restart or jump the same
 * tween, so these steps return false when the caller must stop. A kill only marks the slot;
 * compact recycles it once no callback or loop is running.
 */
#include "engine/tween/TweenSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"

namespace engine {

namespace {
// Indexed by system id; ids are never reused, so a handle from a gone world finds nothing.
// Never destroyed: handles may be used by objects that outlive static destruction.
std::vector<TweenSystem*>& systems() {
    // Entry 0 stays null, so a default handle, whose system id is 0, finds no system.
    static auto* list = new std::vector<TweenSystem*>{nullptr};
    return *list;
}

// A pass crossing more loop ends than this in one advance reports only this many.
constexpr int kMaxStepsPerAdvance = 1000;

// A negative value becomes 0 without a message. A duration of 0 makes the tween complete on its
// first advance after the delay.
float sanitizeDuration(float d, const char* what) {
    if (!std::isfinite(d)) {
        Log::error(std::string("tween ") + what + " is not finite; 0 is used");
        return 0;
    }
    return d < 0 ? 0 : d;
}

// Works on four floats whatever the kind; unused ones are 0. t is not clamped, so overshooting
// eases go past the end: from 2 to 4 with t = 1.1 gives 4.2.
void blend(TweenValueKind kind, const float* a, const float* b, float t, float* out) {
    if (kind == TweenValueKind::Quaternion) {
        Quaternion q = Quaternion::slerpUnclamped({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, t);
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

Vector3 v3(const float* f) {
    return {f[0], f[1], f[2]};
}
void put(const Vector3& v, float* f) {
    f[0] = v.x, f[1] = v.y, f[2] = v.z, f[3] = 0;
}
void put(const Quaternion& q, float* f) {
    f[0] = q.x, f[1] = q.y, f[2] = q.z, f[3] = q.w;
}
} // namespace

// The state of one tween. Slots are held by pointer, so a Slot& stays valid when a callback makes
// new tweens and the pool grows. Recycling resets everything except the generation.
struct TweenSystem::Slot {
    // Raised by each kill, so handles to the earlier tween stop matching even after the slot is
    // reused.
    uint32_t generation = 1;
    uint32_t epoch = 0; // bumped by restart and goTo, so a running advance knows to stop
    bool alive = false;
    bool paused = false;
    // Goes back to false when a restart has a delay to run again, while captured stays true.
    bool started = false;  // the delay has ended
    bool captured = false; // start values taken
    // Not cleared by restart, so onStart runs once in the tween's life.
    bool startFired = false;
    bool completing = false; // inside its onComplete
    bool unscaled = false;
    bool relative = false;
    bool useCurve = false;
    TweenProperty property = TweenProperty::Value;
    TweenValueKind kind = TweenValueKind::Float;
    LoopType loopType = LoopType::Restart;
    int loops = 1;
    // Also the index of the current pass while the tween runs; elapsed() subtracts this many
    // durations.
    int completed = 0;
    Ease ease = Ease::OutQuad;
    float overshoot = 1.70158f;
    float period = 0;
    AnimationCurve curve;
    float duration = 0;
    float delay = 0;
    float delayLeft = 0;
    float timeScale = 1;
    // A double, so that small frame steps still add up in an endless tween that has run for a long
    // time.
    double position = 0; // seconds since the start, loops included
    float start[4] = {0, 0, 0, 0};
    float end[4] = {0, 0, 0, 0};
    float target[4] = {0, 0, 0, 0}; // as given; end is derived from it when relative
    HandleId object;
    HandleId component;
    // The tween is skipped for the rest of this frame, wherever in the frame it was made.
    int64_t createdFrame = 0;
    std::function<void(float*)> get;
    std::function<void(const float*)> set;
    std::unique_ptr<TweenDriver> driver;
    // Shared pointers let a running callback be replaced through the handle without being
    // destroyed under itself.
    std::shared_ptr<std::function<void()>> onStart, onUpdate, onStep, onComplete, onKill;

    // Infinite for endless loops, so the position never reaches it. Three passes of 2 s give 6.
    double total() const {
        return loops < 0 ? std::numeric_limits<double>::infinity() : double(duration) * loops;
    }
};

// ---------------------------------------------------------------- handles

TweenSystem* TweenSystem::find(uint32_t id) {
    auto& list = systems();
    return id < list.size() ? list[id] : nullptr;
}

TweenSystem* Tween::system() const {
    return TweenSystem::find(m_system);
}

// The id is the index in the list, so the first system gets 1.
TweenSystem::TweenSystem() {
    auto& list = systems();
    m_id = uint32_t(list.size());
    list.push_back(this);
}

TweenSystem::~TweenSystem() {
    // The entry is cleared, not erased: erasing would shift later systems and make their handles
    // point to the wrong one.
    systems()[m_id] = nullptr;
}

// Does not compare the system id; Tween's methods have already used that id to find this system.
TweenSystem::Slot* TweenSystem::slotOf(const Tween& t) {
    if (t.m_slot >= m_slots.size()) return nullptr;
    Slot& s = *m_slots[t.m_slot];
    return s.alive && s.generation == t.m_generation ? &s : nullptr;
}

const TweenSystem::Slot* TweenSystem::slotOf(const Tween& t) const {
    return const_cast<TweenSystem*>(this)->slotOf(t);
}

Tween TweenSystem::handleOf(uint32_t index) const {
    return Tween(m_id, index, m_slots[index]->generation);
}

// Asked after any call into game code: is this the same tween on the same run? A kill changes the
// generation, a restart or goTo changes the epoch.
bool TweenSystem::still(uint32_t index, uint32_t generation, uint32_t epoch) const {
    const Slot& s = *m_slots[index];
    return s.alive && s.generation == generation && s.epoch == epoch;
}

// An unset handle counts as alive, so a tween without an owner is not ended here.
bool TweenSystem::targetAlive(const Slot& s) const {
    if (s.object && !detail::lookupHandle(s.object, HandleKind::Object)) return false;
    if (s.component && !detail::lookupHandle(s.component, HandleKind::Component)) return false;
    return true;
}

// ---------------------------------------------------------------- creation

Tween TweenSystem::create(TweenTarget owner, TweenProperty property, TweenValueKind kind, const float* end,
                          float duration) {
    // Released slots are reclaimed here only when nothing is running. Otherwise callers up the
    // stack may still refer to them, and the pool grows instead.
    if (m_depth == 0 && m_iterating == 0) compact();
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        index = uint32_t(m_slots.size());
        m_slots.push_back(std::make_unique<Slot>());
    }
    Slot& s = *m_slots[index];
    uint32_t generation = s.generation;
    // Clears what the last tween left behind. The generation is carried across the reset, or old
    // handles could match the new tween.
    s = Slot();
    s.generation = generation;
    s.alive = true;
    s.property = property;
    s.kind = kind;
    s.duration = sanitizeDuration(duration, "duration");
    // Four floats are read whatever the kind, so callers must pass a full array.
    std::copy(end, end + 4, s.target);
    s.object = owner.object;
    s.component = owner.component;
    s.createdFrame = world().time().frameCount();
    // Appending makes tweens update in creation order, even when a low slot index is reused.
    m_order.push_back(index);
    return handleOf(index);
}

// Without a getter the start value stays at zeros.
Tween TweenSystem::makeValue(TweenTarget owner, TweenValueKind kind, const float* end, float duration,
                             std::function<void(float*)> get, std::function<void(const float*)> set) {
    Tween t = create(owner, TweenProperty::Value, kind, end, duration);
    Slot& s = *m_slots[t.m_slot];
    s.get = std::move(get);
    s.set = std::move(set);
    return t;
}

Tween TweenSystem::transformTween(Transform& target, TweenProperty property, TweenValueKind kind,
                                  const float* end, float duration) {
    return create(TweenTarget(target), property, kind, end, duration);
}

Tween TweenSystem::position(Transform& target, const Vector3& to, float duration) {
    float e[4];
    put(to, e);
    return transformTween(target, TweenProperty::Position, TweenValueKind::Vector3, e, duration);
}
Tween TweenSystem::localPosition(Transform& target, const Vector3& to, float duration) {
    float e[4];
    put(to, e);
    return transformTween(target, TweenProperty::LocalPosition, TweenValueKind::Vector3, e, duration);
}
Tween TweenSystem::scale(Transform& target, const Vector3& to, float duration) {
    float e[4];
    put(to, e);
    return transformTween(target, TweenProperty::LocalScale, TweenValueKind::Vector3, e, duration);
}
Tween TweenSystem::rotation(Transform& target, const Quaternion& to, float duration) {
    float e[4];
    // Normalized so that the slerp gets a unit quaternion as its end.
    put(to.normalized(), e);
    return transformTween(target, TweenProperty::Rotation, TweenValueKind::Quaternion, e, duration);
}
Tween TweenSystem::localRotation(Transform& target, const Quaternion& to, float duration) {
    float e[4];
    put(to.normalized(), e);
    return transformTween(target, TweenProperty::LocalRotation, TweenValueKind::Quaternion, e, duration);
}
// The three angles are blended as plain numbers, so a full turn is possible: 0 to 360 passes 180
// at the middle. A quaternion tween would see the same orientation at both ends.
Tween TweenSystem::eulerAngles(Transform& target, const Vector3& to, float duration) {
    float e[4];
    put(to, e);
    return transformTween(target, TweenProperty::EulerAngles, TweenValueKind::Vector3, e, duration);
}
Tween TweenSystem::localEulerAngles(Transform& target, const Vector3& to, float duration) {
    float e[4];
    put(to, e);
    return transformTween(target, TweenProperty::LocalEulerAngles, TweenValueKind::Vector3, e, duration);
}

Tween TweenSystem::custom(TweenTarget owner, float duration, std::unique_ptr<TweenDriver> driver) {
    float none[4] = {0, 0, 0, 0};
    Tween t = create(owner, TweenProperty::Driver, TweenValueKind::Float, none, duration);
    m_slots[t.m_slot]->driver = std::move(driver);
    // Checked after creation, so the slot just taken has to be released again; the caller gets an
    // ended handle.
    if (!m_slots[t.m_slot]->driver) {
        Log::error("a custom tween needs a driver");
        killSlot(t.m_slot);
        return {};
    }
    return t;
}

// ---------------------------------------------------------------- running

bool TweenSystem::fire(uint32_t index, const std::shared_ptr<std::function<void()>>& fn) {
    if (!fn || !*fn) return true;
    const Slot& s = *m_slots[index];
    uint32_t generation = s.generation, epoch = s.epoch;
    auto keep = fn; // the callback may replace itself
    // While the depth is above 0 no slot is recycled, so the caller's Slot& survives a kill from
    // inside the callback.
    ++m_depth;
    (*keep)();
    --m_depth;
    return still(index, generation, epoch);
}

// Takes start values and derives the end from them. Returns false if the tween ended or was sent
// elsewhere meanwhile.
bool TweenSystem::capture(uint32_t index) {
    Slot& s = *m_slots[index];
    uint32_t generation = s.generation, epoch = s.epoch;
    if (!targetAlive(s)) {
        killSlot(index);
        return false;
    }
    s.captured = true;
    SceneObject* object = static_cast<SceneObject*>(detail::lookupHandle(s.object, HandleKind::Object));
    Transform* t = object ? &object->transform() : nullptr;
    switch (s.property) {
    case TweenProperty::Position:
    case TweenProperty::LocalPosition:
    case TweenProperty::LocalScale:
    case TweenProperty::Rotation:
    case TweenProperty::LocalRotation:
    case TweenProperty::EulerAngles:
    case TweenProperty::LocalEulerAngles:
        // Transform properties cannot work without an object, so the tween ends. Value and Driver
        // tweens go on without one.
        if (!t) {
            killSlot(index);
            return false;
        }
        break;
    default:
        break;
    }
    switch (s.property) {
    case TweenProperty::Position:
        put(t->position(), s.start);
        break;
    case TweenProperty::LocalPosition:
        put(t->localPosition(), s.start);
        break;
    case TweenProperty::LocalScale:
        put(t->localScale(), s.start);
        break;
    case TweenProperty::Rotation:
        put(t->rotation(), s.start);
        break;
    case TweenProperty::LocalRotation:
        put(t->localRotation(), s.start);
        break;
    case TweenProperty::EulerAngles:
        put(t->eulerAngles(), s.start);
        break;
    case TweenProperty::LocalEulerAngles:
        put(t->localEulerAngles(), s.start);
        break;
    case TweenProperty::Value:
        if (s.get) {
            ++m_depth;
            s.get(s.start);
            --m_depth;
            if (!still(index, generation, epoch)) return false;
        }
        break;
    case TweenProperty::Driver: {
        // The driver takes its own start values. The depth keeps it from being destroyed while
        // begin runs, even if begin kills the tween.
        ++m_depth;
        s.driver->begin(handleOf(index));
        --m_depth;
        if (!still(index, generation, epoch)) return false;
        break;
    }
    }
    std::copy(s.target, s.target + 4, s.end);
    // A relative target is an offset: start 3 and target 2 give end 5. Rotations are combined by a
    // product instead, in the order start * target, which matters because quaternion products do
    // not commute. Drivers have no end value to shift.
    if (s.relative && s.property != TweenProperty::Driver) {
        if (s.kind == TweenValueKind::Quaternion) {
            Quaternion q = Quaternion(s.start[0], s.start[1], s.start[2], s.start[3]) *
                           Quaternion(s.target[0], s.target[1], s.target[2], s.target[3]);
            put(q.normalized(), s.end);
        } else {
            for (int i = 0; i < 4; ++i)
                s.end[i] = s.start[i] + s.target[i];
        }
    }
    return true;
}

bool TweenSystem::startSlot(uint32_t index) {
    Slot& s = *m_slots[index];
    // Set before any callback, so a goTo or complete called from onStart does not start the tween
    // a second time.
    s.started = true;
    s.delayLeft = 0;
    // After a restart the first start values are kept; they are not read again from a target that
    // has since moved.
    if (!s.captured && !capture(index)) return false;
    if (s.startFired) return true;
    s.startFired = true;
    return fire(index, s.onStart);
}

// Turns a pass index and the seconds into that pass into an eased step. In a yoyo of 2 s, 0.5 s
// into pass 1 gives a fraction of 0.25, mirrored to 0.75. Mirroring comes before the ease, so the
// way back retraces the same values.
TweenStep TweenSystem::stepAt(const Slot& s, int loop, double inPass, bool jump) const {
    TweenStep step;
    step.loop = loop;
    step.jump = jump;
    // A zero duration has no inside, so it counts as the end of the pass, and the division is
    // avoided.
    float frac = s.duration > 0 ? float(inPass / s.duration) : 1.0f;
    frac = mathf::clamp01(frac);
    step.backward = s.loopType == LoopType::Yoyo && (loop % 2) == 1;
    step.linear = step.backward ? 1.0f - frac : frac;
    if (s.useCurve)
        step.eased = s.curve.evaluate(step.linear);
    else
        step.eased = evaluateEase(s.ease, step.linear, s.overshoot, s.period);
    return step;
}

// Writes the step to the target. False means that the tween ended or changed course, and that the
// caller must not go on with it.
bool TweenSystem::applyStep(uint32_t index, const TweenStep& step) {
    Slot& s = *m_slots[index];
    uint32_t generation = s.generation, epoch = s.epoch;
    // Setters may hold their target: never run them once it is gone (goTo, complete between frames).
    if (!targetAlive(s)) {
        killSlot(index);
        return false;
    }
    if (s.property == TweenProperty::Driver) {
        ++m_depth;
        s.driver->apply(handleOf(index), step);
        --m_depth;
        return still(index, generation, epoch);
    }
    float v[4];
    // Blended from start and end each time, not from the target's current value, so errors do not
    // add up and other writes to the property are overwritten.
    blend(s.kind, s.start, s.end, step.eased, v);
    if (s.property == TweenProperty::Value) {
        if (s.set) {
            // Holds off recycling, which would destroy the setter while it is still running.
            ++m_depth;
            s.set(v);
            --m_depth;
        }
        return still(index, generation, epoch);
    }
    auto* object = static_cast<SceneObject*>(detail::lookupHandle(s.object, HandleKind::Object));
    if (!object) {
        killSlot(index);
        return false;
    }
    Transform& t = object->transform();
    switch (s.property) {
    case TweenProperty::Position:
        t.setPosition(v3(v));
        break;
    case TweenProperty::LocalPosition:
        t.setLocalPosition(v3(v));
        break;
    case TweenProperty::LocalScale:
        t.setLocalScale(v3(v));
        break;
    case TweenProperty::Rotation:
        t.setRotation({v[0], v[1], v[2], v[3]});
        break;
    case TweenProperty::LocalRotation:
        t.setLocalRotation({v[0], v[1], v[2], v[3]});
        break;
    case TweenProperty::EulerAngles:
        // The angles are turned into a quaternion only after blending.
        t.setRotation(Quaternion::euler(v3(v)));
        break;
    case TweenProperty::LocalEulerAngles:
        t.setLocalRotation(Quaternion::euler(v3(v)));
        break;
    default:
        break;
    }
    return true;
}

// Moves the clock forward and passes each loop end on the way. With 2 s passes, going from 1.5 to
// 4.5 finishes passes 0 and 1, then applies 0.5 s of pass 2.
void TweenSystem::moveTo(uint32_t index, double position) {
    Slot& s = *m_slots[index];
    const uint32_t generation = s.generation, epoch = s.epoch;
    // This also guards the divisions below against a zero duration.
    if (s.duration <= 0 || position >= s.total()) {
        completeSlot(index, true);
        return;
    }
    const double d = s.duration;
    int previous = int(std::floor(s.position / d));
    int now = int(std::floor(position / d));
    // Drops the oldest passes: of 1500 crossed, the last 1000 are reported. The final position is
    // not affected.
    if (now - previous > kMaxStepsPerAdvance) previous = now - kMaxStepsPerAdvance;
    for (int loop = previous; loop < now; ++loop) {
        // End the pass that was left, then rewind for a restart loop.
        s.position = (loop + 1) * d;
        // Position and count are updated before the callbacks, so an onStepComplete handler sees
        // the finished pass counted.
        s.completed = loop + 1;
        if (!applyStep(index, stepAt(s, loop, d, false))) return;
        if (!fire(index, s.onStep)) return;
        // The rewind is marked as a jump, so a driver does not take it for travel back along its
        // path. A yoyo needs none, as its next pass begins where this one ended.
        if (s.loopType == LoopType::Restart && !applyStep(index, stepAt(s, loop + 1, 0, true))) return;
    }
    if (!still(index, generation, epoch)) return;
    s.position = position;
    s.completed = now;
    if (!applyStep(index, stepAt(s, now, position - now * d, false))) return;
    // Runs last, once per advance however many passes were crossed.
    fire(index, s.onUpdate);
}

// byPlaying tells the clock reaching the end from a call such as complete() or goTo(). Only the
// clock runs onUpdate and onStepComplete here; a call makes the last step a jump and goes on to
// onComplete.
void TweenSystem::completeSlot(uint32_t index, bool byPlaying) {
    Slot& s = *m_slots[index];
    const uint32_t generation = s.generation;
    if (s.completing) { // completed again from its own callbacks: just end
        killSlot(index);
        return;
    }
    // A tween still in its delay is started first, since the end step needs start values.
    if (!s.started && !startSlot(index)) return;
    if (s.generation != generation || !s.alive) return;
    int lastLoop;
    // An endless tween ends with its current pass: at 5 s with 2 s passes that is pass 2, and the
    // position becomes 6.
    if (s.loops < 0)
        lastLoop = s.duration > 0 ? int(std::floor(s.position / s.duration)) : 0;
    else
        lastLoop = s.loops - 1;
    s.position = double(s.duration) * (lastLoop + 1);
    s.completed = lastLoop + 1;
    if (!applyStep(index, stepAt(s, lastLoop, s.duration, !byPlaying))) return;
    if (byPlaying) {
        if (!fire(index, s.onUpdate)) return;
        if (!fire(index, s.onStep)) return;
    }
    s.completing = true;
    bool kept = fire(index, s.onComplete);
    // A changed generation means that onComplete killed the tween, so there is nothing left to
    // end.
    if (s.generation != generation) return;
    s.completing = false;
    // A restart or goTo inside onComplete changes the epoch, which makes kept false, and the tween
    // lives on. This is how a tween can restart itself on completion.
    if (kept) killSlot(index);
}

// Ends the tween at once for all handles but leaves the slot's contents in place, since callers
// may still be using them. Killing twice does nothing, so onKill runs once.
void TweenSystem::killSlot(uint32_t index) {
    Slot& s = *m_slots[index];
    if (!s.alive) return;
    s.alive = false;
    // Raised before onKill, so inside that callback the tween's own handle already reads as not
    // active.
    ++s.generation;
    // Skips 0 on wrap-around, the generation of a default handle.
    if (s.generation == 0) s.generation = 1;
    m_released.push_back(index);
    if (s.onKill && *s.onKill) {
        auto keep = s.onKill;
        ++m_depth;
        (*keep)();
        --m_depth;
    }
}

// Spends the frame's time on the delay first, then on the tween.
void TweenSystem::advance(uint32_t index, float dt) {
    Slot& s = *m_slots[index];
    const uint32_t generation = s.generation;
    bool justStarted = false;
    if (!s.started) {
        s.delayLeft -= dt;
        if (s.delayLeft > 0) return;
        // The time left over goes into the first pass: 0.1 s of delay and a 0.25 s frame leave
        // 0.15 s. It is read before startSlot, which sets delayLeft to 0.
        dt = -s.delayLeft;
        if (!startSlot(index)) return;
        if (s.generation != generation || !s.alive) return;
        justStarted = true;
    }
    // A tween that has just started goes on even with no time left over, so its first step is
    // applied in the frame its delay ends.
    if (dt <= 0 && !justStarted) return; // a held clock changes nothing
    moveTo(index, s.position + dt);
}

void TweenSystem::onPostUpdate() {
    const Time& time = world().time();
    const int64_t frame = time.frameCount();
    const float scaled = time.deltaTime();
    const float unscaled = time.unscaledDeltaTime();
    ++m_iterating;
    // The count is taken once, so tweens made by callbacks are not visited in this run. The loop
    // goes by index because such tweens may reallocate m_order.
    const size_t n = m_order.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t index = m_order[i];
        Slot& s = *m_slots[index];
        if (!s.alive || s.paused || s.createdFrame >= frame) continue;
        // The owner was destroyed: the tween ends without a last step, though onKill still runs.
        if (!targetAlive(s)) {
            killSlot(index);
            continue;
        }
        advance(index, (s.unscaled ? unscaled : scaled) * s.timeScale);
    }
    --m_iterating;
    if (m_depth == 0 && m_iterating == 0) compact();
}

// Callers must first check that both counters are 0, as this resets slots that running code could
// still refer to.
void TweenSystem::compact() {
    if (m_released.empty()) return;
    // Dead entries leave the order before their slots become free. A reused slot with an old entry
    // would be advanced twice a frame.
    std::erase_if(m_order, [this](uint32_t i) { return !m_slots[i]->alive; });
    for (uint32_t i : m_released) {
        Slot& s = *m_slots[i];
        uint32_t generation = s.generation;
        s = Slot(); // drops callbacks and the driver
        s.generation = generation;
        m_free.push_back(i);
    }
    m_released.clear();
}

// ---------------------------------------------------------------- groups

int TweenSystem::killTweensOf(const SceneObject& object, bool complete) {
    int n = 0;
    HandleId id = object.handle();
    ++m_iterating;
    const size_t count = m_order.size();
    for (size_t i = 0; i < count; ++i) {
        uint32_t index = m_order[i];
        Slot& s = *m_slots[index];
        if (!s.alive || s.object != id) continue;
        ++n;
        if (complete)
            completeSlot(index, false);
        else
            killSlot(index);
    }
    --m_iterating;
    if (m_depth == 0 && m_iterating == 0) compact();
    return n;
}

// Returns how many tweens changed state, so those already paused are not counted. No callback runs
// here, so the order cannot change during the loop.
int TweenSystem::pauseTweensOf(const SceneObject& object) {
    int n = 0;
    for (uint32_t index : m_order) {
        Slot& s = *m_slots[index];
        if (s.alive && s.object == object.handle() && !s.paused) {
            s.paused = true;
            ++n;
        }
    }
    return n;
}

int TweenSystem::playTweensOf(const SceneObject& object) {
    int n = 0;
    for (uint32_t index : m_order) {
        Slot& s = *m_slots[index];
        if (s.alive && s.object == object.handle() && s.paused) {
            s.paused = false;
            ++n;
        }
    }
    return n;
}

int TweenSystem::killAll(bool complete) {
    int n = 0;
    ++m_iterating;
    const size_t count = m_order.size();
    for (size_t i = 0; i < count; ++i) {
        uint32_t index = m_order[i];
        if (!m_slots[index]->alive) continue;
        ++n;
        if (complete)
            completeSlot(index, false);
        else
            killSlot(index);
    }
    --m_iterating;
    if (m_depth == 0 && m_iterating == 0) compact();
    return n;
}

int TweenSystem::activeCount() const {
    int n = 0;
    // Killed tweens stay in the order until the next compact, so the flags are summed instead of
    // taking the size.
    for (uint32_t index : m_order)
        n += m_slots[index]->alive;
    return n;
}

// Paused and delayed tweens count as well.
bool TweenSystem::isTweening(const SceneObject& object) const {
    for (uint32_t index : m_order) {
        const Slot& s = *m_slots[index];
        if (s.alive && s.object == object.handle()) return true;
    }
    return false;
}

// ---------------------------------------------------------------- Tween

#define TWEEN_SLOT_OR(ret)                                                                                   \
    TweenSystem* sys = system();                                                                             \
    TweenSystem::Slot* s = sys ? sys->slotOf(*this) : nullptr;                                               \
    if (!s) return ret

bool Tween::isActive() const {
    // The macro does the work: it looks up sys and s and returns its argument when the handle no
    // longer matches a live slot. The methods below rely on it in the same way.
    TWEEN_SLOT_OR(false);
    return true;
}

bool Tween::isPlaying() const {
    TWEEN_SLOT_OR(false);
    return !s->paused;
}

Tween& Tween::setEase(Ease ease, float overshootOrAmplitude, float period) {
    TWEEN_SLOT_OR(*this);
    s->ease = ease;
    s->overshoot = overshootOrAmplitude;
    s->period = period;
    // The last setEase wins, whichever form it takes. On a running tween the value may leap at the
    // next step, because it is worked out afresh from the position.
    s->useCurve = false;
    return *this;
}

Tween& Tween::setEase(const AnimationCurve& curve) {
    TWEEN_SLOT_OR(*this);
    s->curve = curve;
    s->useCurve = true;
    return *this;
}

Tween& Tween::setDelay(float seconds) {
    TWEEN_SLOT_OR(*this);
    s->delay = sanitizeDuration(seconds, "delay");
    // During the delay the full new time replaces what was left. Once the tween has started, the
    // new delay matters only to a restart.
    if (!s->started) s->delayLeft = s->delay;
    return *this;
}

Tween& Tween::setLoops(int loops, LoopType type) {
    TWEEN_SLOT_OR(*this);
    // -5 becomes -1 and 0 becomes 1, so loops is never 0 and total() is 0 only for a zero
    // duration.
    s->loops = loops < 0 ? -1 : std::max(loops, 1);
    s->loopType = type;
    return *this;
}

Tween& Tween::setUnscaledTime(bool unscaled) {
    TWEEN_SLOT_OR(*this);
    s->unscaled = unscaled;
    return *this;
}

Tween& Tween::setTimeScale(float scale) {
    TWEEN_SLOT_OR(*this);
    // 0 is accepted and holds the clock.
    if (!std::isfinite(scale) || scale < 0) {
        Log::error("refused a tween time scale that is negative or not finite");
        return *this;
    }
    s->timeScale = scale;
    return *this;
}

// Read only when start values are captured; later changes do not move the end.
Tween& Tween::setRelative(bool relative) {
    TWEEN_SLOT_OR(*this);
    s->relative = relative;
    return *this;
}

namespace {
// An empty function becomes null, so passing one removes the callback.
std::shared_ptr<std::function<void()>> wrap(std::function<void()> fn) {
    return fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
}
} // namespace

Tween& Tween::onStart(std::function<void()> fn) {
    TWEEN_SLOT_OR(*this);
    s->onStart = wrap(std::move(fn));
    return *this;
}
Tween& Tween::onUpdate(std::function<void()> fn) {
    TWEEN_SLOT_OR(*this);
    s->onUpdate = wrap(std::move(fn));
    return *this;
}
Tween& Tween::onStepComplete(std::function<void()> fn) {
    TWEEN_SLOT_OR(*this);
    s->onStep = wrap(std::move(fn));
    return *this;
}
Tween& Tween::onComplete(std::function<void()> fn) {
    TWEEN_SLOT_OR(*this);
    s->onComplete = wrap(std::move(fn));
    return *this;
}
Tween& Tween::onKill(std::function<void()> fn) {
    TWEEN_SLOT_OR(*this);
    s->onKill = wrap(std::move(fn));
    return *this;
}

void Tween::play() {
    TWEEN_SLOT_OR();
    s->paused = false;
}

// The epoch is left alone, so a pause from a callback does not cut short the advance in progress;
// it takes effect from the next update.
void Tween::pause() {
    TWEEN_SLOT_OR();
    s->paused = true;
}

// Puts the target back at the start at once if start values were taken. A tween still in its first
// delay only has its clock and delay reset.
void Tween::restart() {
    TWEEN_SLOT_OR();
    // Makes an advance further up the stack stop, or it would overwrite the rewound position when
    // the callback returns.
    ++s->epoch;
    const uint32_t epoch = s->epoch;
    s->paused = false;
    s->position = 0;
    s->completed = 0;
    if (s->captured) {
        // A driver takes fresh start values, while other tweens reuse the captured ones.
        if (s->property == TweenProperty::Driver) {
            ++sys->m_depth;
            s->driver->begin(*this);
            --sys->m_depth;
            // begin may have killed or restarted the tween itself; the inner call has then done
            // the rest.
            if (!sys->still(m_slot, m_generation, epoch)) return;
        }
        if (!sys->applyStep(m_slot, sys->stepAt(*s, 0, 0, true))) return;
    }
    // Comes after the start step, so the target waits at its start value while the delay runs
    // again.
    if (s->delay > 0) {
        s->started = false;
        s->delayLeft = s->delay;
    }
}

void Tween::kill(bool complete) {
    TWEEN_SLOT_OR();
    if (complete)
        sys->completeSlot(m_slot, false);
    else
        sys->killSlot(m_slot);
    // From inside a callback or an update loop the slot has to wait for a later compact.
    if (sys->m_depth == 0 && sys->m_iterating == 0) sys->compact();
}

void Tween::complete() {
    kill(true);
}

void Tween::goTo(float seconds, bool andPlay) {
    TWEEN_SLOT_OR();
    if (!std::isfinite(seconds)) {
        Log::error("refused a tween time that is not finite");
        return;
    }
    // Raised before startSlot, whose callbacks are checked against the new epoch; raised later, it
    // would not show a goTo made from onStart.
    ++s->epoch;
    // A jump during the delay skips what is left of it.
    if (!s->started && !sys->startSlot(m_slot)) return;
    if (!sys->slotOf(*this)) return;
    if (andPlay) s->paused = false;
    double t = std::max(0.0, double(seconds));
    if (s->duration <= 0 || t >= s->total()) {
        sys->completeSlot(m_slot, false);
        return;
    }
    // 5 s with 2 s passes lands 1 s into pass 2. Skipped passes run no onStepComplete, and the
    // jump runs no onUpdate.
    int loop = int(std::floor(t / s->duration));
    s->position = t;
    s->completed = loop;
    sys->applyStep(m_slot, sys->stepAt(*s, loop, t - loop * double(s->duration), true));
}

// Neither the delay nor the time scale is counted.
float Tween::duration(bool includeLoops) const {
    TWEEN_SLOT_OR(0.0f);
    if (!includeLoops) return s->duration;
    return s->loops < 0 ? std::numeric_limits<float>::infinity() : s->duration * s->loops;
}

float Tween::elapsed(bool includeLoops) const {
    TWEEN_SLOT_OR(0.0f);
    if (includeLoops) return float(s->position);
    // With 2 s passes, a position of 5 and two passes completed, this gives 1.
    return float(s->position - double(s->duration) * s->completed);
}

float Tween::elapsedPercentage(bool includeLoops) const {
    TWEEN_SLOT_OR(0.0f);
    if (s->duration <= 0) return 0;
    // At 4.5 s of three 2 s passes this gives 0.75, while the current pass alone gives 0.25.
    // Endless tweens have no total to divide by and use the current pass.
    if (includeLoops && s->loops > 0) return float(s->position / s->total());
    return float((s->position - double(s->duration) * s->completed) / s->duration);
}

int Tween::completedLoops() const {
    TWEEN_SLOT_OR(0);
    return s->completed;
}

float Tween::delay() const {
    TWEEN_SLOT_OR(0.0f);
    return s->delay;
}

float Tween::timeScale() const {
    TWEEN_SLOT_OR(0.0f);
    return s->timeScale;
}

#undef TWEEN_SLOT_OR

// ---------------------------------------------------------------- shorthands

namespace {
// Chosen by the target's own world, so the tween runs on that world's clock.
TweenSystem& tweensOf(Transform& t) {
    return t.object().world().system<TweenSystem>();
}
} // namespace

Tween tweenPosition(Transform& target, const Vector3& to, float duration) {
    return tweensOf(target).position(target, to, duration);
}
Tween tweenLocalPosition(Transform& target, const Vector3& to, float duration) {
    return tweensOf(target).localPosition(target, to, duration);
}
Tween tweenScale(Transform& target, const Vector3& to, float duration) {
    return tweensOf(target).scale(target, to, duration);
}
Tween tweenRotation(Transform& target, const Quaternion& to, float duration) {
    return tweensOf(target).rotation(target, to, duration);
}
Tween tweenLocalRotation(Transform& target, const Quaternion& to, float duration) {
    return tweensOf(target).localRotation(target, to, duration);
}
Tween tweenEulerAngles(Transform& target, const Vector3& to, float duration) {
    return tweensOf(target).eulerAngles(target, to, duration);
}
Tween tweenLocalEulerAngles(Transform& target, const Vector3& to, float duration) {
    return tweensOf(target).localEulerAngles(target, to, duration);
}
int killTweens(const SceneObject& object, bool complete) {
    // A world without a tween system has nothing to kill, which counts as 0.
    if (auto* sys = object.world().findSystem<TweenSystem>()) return sys->killTweensOf(object, complete);
    return 0;
}

} // namespace engine
