/*
 * Maps a pointer position on a track to a value between two limits, and maps the value back to
 * anchors for the fill and the handle. Pointer input becomes a 0 to 1 fraction, passes through
 * setNormalizedValue to setValue, and is constrained before it is stored. onLayout works from
 * normalizedValue(), so both parts show the constrained value.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/Numbers.h"
#include "engine/scene/SceneObject.h"

namespace engine {

FIELDOPS_COMPONENT(Slider);

namespace {
bool horizontal(SlideDirection d) {
    return d == SlideDirection::LeftToRight || d == SlideDirection::RightToLeft;
}
bool reversed(SlideDirection d) {
    return d == SlideDirection::RightToLeft || d == SlideDirection::TopToBottom;
}
} // namespace

float Slider::constrain(float v) const {
    // Limits given in the wrong order still form a valid range here, while normalizedValue() keeps
    // their direction.
    float lo = std::fmin(minValue, maxValue), hi = std::fmax(minValue, maxValue);
    if (std::isnan(v)) v = lo;
    v = mathf::clamp(v, lo, hi);
    if (wholeNumbers) v = roundHalfEven(v);
    return v;
}

float Slider::value() const {
    return constrain(m_value);
}

void Slider::set(float v, bool notify) {
    // Compares constrained values, so a stored value that was out of range raises no event if the
    // result reads the same.
    float before = value();
    m_value = constrain(v);
    if (notify && m_value != before) onValueChanged.invoke(m_value);
}

void Slider::setValue(float v) {
    set(v, true);
}

void Slider::setValueWithoutNotify(float v) {
    set(v, false);
}

float Slider::normalizedValue() const {
    // Equal limits leave no span to divide by.
    if (minValue == maxValue) return 0;
    return mathf::inverseLerp(minValue, maxValue, value());
}

void Slider::setNormalizedValue(float n) {
    // Limits 10 and 20 with n = 0.25 give 12.5, which wholeNumbers then rounds to the even 12.
    setValue(mathf::lerpUnclamped(minValue, maxValue, mathf::clamp01(n)));
}

void Slider::setFromPointer(const PointerEvent& e) {
    // The handle moves within its parent's rectangle, else the fill's, else the slider's own.
    RectTransform* track = nullptr;
    // A handle without a usable parent falls through to the slider's own rectangle; the fill is
    // tried only when no handle is set.
    if (RectTransform* h = handleRect.get()) {
        if (Transform* p = h->transform().parent()) track = p->object().getComponent<RectTransform>();
    } else if (RectTransform* f = fillRect.get()) {
        if (Transform* p = f->transform().parent()) track = p->object().getComponent<RectTransform>();
    }
    if (!track) track = object().getComponent<RectTransform>();
    Vector2 local;
    if (!track || !track->toLocal(e.position, local)) return;
    Rect r = track->rect();
    int axis = horizontal(direction) ? 0 : 1;
    float length = axis == 0 ? r.width : r.height;
    if (!(length > 0)) return;
    float t = ((axis == 0 ? local.x : local.y) - (axis == 0 ? r.xMin() : r.yMin())) / length;
    t = mathf::clamp01(t);
    if (reversed(direction)) t = 1 - t;
    setNormalizedValue(t);
}

void Slider::onPointerDown(PointerEvent& e) {
    Selectable::onPointerDown(e);
    if (isInteractable()) setFromPointer(e);
}

void Slider::onDrag(PointerEvent& e) {
    if (isInteractable()) setFromPointer(e);
}

void Slider::onLayout() {
    float n = normalizedValue();
    int axis = horizontal(direction) ? 0 : 1;
    bool rev = reversed(direction);
    if (RectTransform* fill = fillRect.get()) {
        Vector2 lo = Vector2::zero(), hi = Vector2::one();
        if (rev)
            lo[axis] = 1 - n;
        else
            hi[axis] = n;
        fill->setAnchors(lo, hi);
    }
    if (RectTransform* handle = handleRect.get()) {
        Vector2 lo = Vector2::zero(), hi = Vector2::one();
        // Equal anchors pin the handle to one point along the axis, while it still spans the full
        // track across it.
        lo[axis] = hi[axis] = rev ? 1 - n : n;
        handle->setAnchors(lo, hi);
    }
}

} // namespace engine
