/*
 * Turns presses and drags along a track into a value from 0 to 1 and places the handle to match.
 * Pointer events go through setFromPointer to setValue, which stores the constrained value and
 * raises onValueChanged on a change; onLayout later reads value() and size() to set the handle's
 * anchors.
 */
#include "engine/ui/Scrollbar.h"

#include <cmath>

#include "engine/core/Numbers.h"
#include "engine/scene/SceneObject.h"

namespace engine {

FIELDOPS_COMPONENT(Scrollbar);

namespace {
bool horizontal(SlideDirection d) {
    return d == SlideDirection::LeftToRight || d == SlideDirection::RightToLeft;
}
bool reversed(SlideDirection d) {
    return d == SlideDirection::RightToLeft || d == SlideDirection::TopToBottom;
}
float clean01(float v) {
    return std::isnan(v) ? 0.0f : mathf::clamp01(v);
}
} // namespace

float Scrollbar::constrain(float v) const {
    v = clean01(v);
    // With 5 steps, 0.6 * 4 = 2.4 rounds to 2 and gives 0.5. Counts of 0 and 1 skip this, as 1
    // would divide by zero.
    if (numberOfSteps > 1) v = roundHalfEven(v * float(numberOfSteps - 1)) / float(numberOfSteps - 1);
    return v;
}

float Scrollbar::value() const {
    return constrain(m_value);
}

float Scrollbar::size() const {
    return clean01(m_size);
}

void Scrollbar::setSize(float s) {
    m_size = clean01(s);
}

void Scrollbar::set(float v, bool notify) {
    float before = value();
    m_value = constrain(v);
    if (notify && m_value != before) onValueChanged.invoke(m_value);
}

void Scrollbar::setValue(float v) {
    set(v, true);
}

void Scrollbar::setValueWithoutNotify(float v) {
    set(v, false);
}

void Scrollbar::setFromPointer(const PointerEvent& e) {
    RectTransform* track = nullptr;
    if (RectTransform* h = handleRect.get())
        if (Transform* p = h->transform().parent()) track = p->object().getComponent<RectTransform>();
    if (!track) track = object().getComponent<RectTransform>();
    Vector2 local;
    if (!track || !track->toLocal(e.position, local)) return;
    Rect r = track->rect();
    int axis = horizontal(direction) ? 0 : 1;
    float length = axis == 0 ? r.width : r.height;
    // The share of the track left for the handle to travel. With size 0.2, a pointer at 0.3 gives
    // (0.3 - 0.1) / 0.8 = 0.25.
    float room = 1 - size();
    // The negated test also rejects a NaN length. A handle as long as the track has no room, which
    // would be a zero divisor.
    if (!(length > 0) || room <= 0) return;
    float t = ((axis == 0 ? local.x : local.y) - (axis == 0 ? r.xMin() : r.yMin())) / length;
    if (reversed(direction)) t = 1 - t;
    // The handle's centre follows the pointer.
    setValue((t - size() * 0.5f) / room);
}

void Scrollbar::onPointerDown(PointerEvent& e) {
    Selectable::onPointerDown(e);
    if (isInteractable()) setFromPointer(e);
}

void Scrollbar::onDrag(PointerEvent& e) {
    if (isInteractable()) setFromPointer(e);
}

void Scrollbar::onLayout() {
    RectTransform* handle = handleRect.get();
    if (!handle) return;
    int axis = horizontal(direction) ? 0 : 1;
    // Size 0.2 and value 0.5 span 0.4 to 0.6 of the track.
    float s = size(), start = value() * (1 - s);
    Vector2 lo = Vector2::zero(), hi = Vector2::one();
    if (reversed(direction)) {
        lo[axis] = 1 - start - s;
        hi[axis] = 1 - start;
    } else {
        lo[axis] = start;
        hi[axis] = start + s;
    }
    handle->setAnchors(lo, hi);
}

} // namespace engine
