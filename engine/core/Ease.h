#pragma once
// Standard ease curves over t in 0..1, each going from 0 at t = 0 to 1 at t = 1.
#include <string_view>

namespace engine {

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
    Flash,
    InFlash,
    OutFlash,
    InOutFlash,
};

inline constexpr int kEaseCount = static_cast<int>(Ease::InOutFlash) + 1;

// t is clamped to 0..1. Back eases overshoot by overshootOrAmplitude; elastic eases use it as the
// amplitude and period as the period (0 picks 0.3, or 0.45 for InOutElastic). Flash eases blink
// round(overshootOrAmplitude) times (at least once) and end on 1; In/Out/InOut shape the blink
// height by the quadratic ease of the same name.
float evaluateEase(Ease e, float t, float overshootOrAmplitude = 1.70158f, float period = 0.0f);

// Names are the enumerator names, matched case-sensitively.
std::string_view easeName(Ease e);
bool easeFromName(std::string_view name, Ease& out);

} // namespace engine
