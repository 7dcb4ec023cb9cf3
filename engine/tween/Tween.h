#pragma once
// Tween handles. A Tween is a small value (slot, generation, system) that stays safe to use after the
// tween has ended: every call on an ended tween does nothing and every query reads as "not active".
//
//   Tween t = tweenScale(panel.transform(), Vector3::one(), 0.5f).setEase(Ease::OutBack);
//   t.onComplete([] { ... });
//
// Time: a tween advances in every onPostUpdate of the frames that begin after it was made, by the
// scaled frame time (held while the time scale is 0) or, with setUnscaledTime, by the real frame time;
// either is multiplied by the tween's own time scale. Start values are taken when the delay ends.
//
// Callbacks may kill, complete or restart the tween that calls them, and make new tweens.
#include <cstdint>
#include <functional>

#include "engine/core/Curve.h"
#include "engine/core/Ease.h"

namespace engine {

class TweenSystem;

enum class LoopType : uint8_t {
    Restart, // each pass runs from the start value again
    Yoyo,    // every other pass runs back
};

class Tween {
public:
    Tween() = default;

    // True until the tween completes or is killed.
    bool isActive() const;
    // Active, not paused (a tween still in its delay counts as playing).
    bool isPlaying() const;

    // --- Settings (each returns the tween for chaining; no effect on an ended tween)
    Tween& setEase(Ease ease, float overshootOrAmplitude = 1.70158f, float period = 0.0f);
    // A custom curve evaluated over 0..1 in place of the ease.
    Tween& setEase(const AnimationCurve& curve);
    Tween& setDelay(float seconds);
    // loops: the number of passes, -1 for endless. 0 counts as 1.
    Tween& setLoops(int loops, LoopType type = LoopType::Restart);
    Tween& setUnscaledTime(bool unscaled = true);
    // Multiplies the tween's clock; negative and non-finite values are refused.
    Tween& setTimeScale(float scale);
    // The end value is taken as an offset from the start value.
    Tween& setRelative(bool relative = true);

    // Replaces the callback. onUpdate runs after each advance that moved the value; onStepComplete
    // after each finished pass; onComplete when the last pass ends (or on complete()); onKill whenever
    // the tween ends, completed or not.
    Tween& onStart(std::function<void()> fn);
    Tween& onUpdate(std::function<void()> fn);
    Tween& onStepComplete(std::function<void()> fn);
    Tween& onComplete(std::function<void()> fn);
    Tween& onKill(std::function<void()> fn);

    // --- Control
    void play();
    void pause();
    // Back to the start (the delay runs again) and playing.
    void restart();
    // Ends the tween; with complete, first jumps to the end and runs onComplete.
    void kill(bool complete = false);
    // Jumps to the end of the last pass (of the current pass when endless), runs onComplete and ends.
    void complete();
    // Jumps to a time from the start (loops included, delay excluded); a time at or past the end
    // completes the tween.
    void goTo(float seconds, bool andPlay = false);

    // --- Queries (0 for an ended tween)
    float duration(bool includeLoops = false) const; // infinity for endless loops with includeLoops
    float elapsed(bool includeLoops = true) const;
    // 0..1 of one pass, or of all passes with includeLoops (of the current pass when endless).
    float elapsedPercentage(bool includeLoops = true) const;
    int completedLoops() const;
    float delay() const;
    float timeScale() const;

    friend bool operator==(const Tween&, const Tween&) = default;

private:
    friend class TweenSystem;
    Tween(uint32_t system, uint32_t slot, uint32_t generation)
        : m_system(system), m_slot(slot), m_generation(generation) {}
    TweenSystem* system() const;
    uint32_t m_system = 0; // 0: no system
    uint32_t m_slot = 0;
    uint32_t m_generation = 0;
};

// Where a tween stands when it is applied, for drivers.
struct TweenStep {
    float eased = 0;       // eased position in the pass; may leave 0..1 with overshooting eases
    float linear = 0;      // position in the pass before easing, 0..1, already mirrored when backward
    int loop = 0;          // index of the current pass
    bool backward = false; // a yoyo pass running back
    bool jump = false;     // reached by a jump (first apply, restart, goTo, a restart loop's rewind)
};

// Tweens whose value is not a blend of two values (path tweens) implement a driver. The driver
// belongs to the tween and is destroyed after the tween ends, never while one of its calls runs.
// Everything else is the tween's own: delay, ease or curve, loops (a restart loop's rewind comes as a
// jump, every pass end as a step with linear 1, or 0 when backward), time scale, goTo and
// callbacks. A path tween, for example, measures its path when it is made (a duration from a speed
// is length / speed), maps step.eased to a point on the path, reports the waypoints passed between
// two steps (none across a jump), and jumps to a waypoint with goTo(its time).
class TweenDriver {
public:
    virtual ~TweenDriver() = default;
    // When the delay ends and on restart: take start values. `self` may be killed from here.
    virtual void begin(Tween /*self*/) {}
    // Sets the target for a step; may call back into game code, which may kill or restart `self`.
    virtual void apply(Tween self, const TweenStep& step) = 0;
};

} // namespace engine
