/*
 * Builds tweens for single values of UI components. Each function hands the world's TweenSystem
 * the owning component, a getter, a setter, the end value and the duration.
 */
#include "engine/ui/UITweens.h"

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace engine {

// The getters and setters run only while the tween's component lives, so they may hold it.

namespace {
TweenSystem& tweensOf(Component& c) {
    return c.world().system<TweenSystem>();
}
} // namespace

// Writes the offset from the anchors, which the next layout turns into a place on the canvas.
Tween tweenAnchoredPosition(RectTransform& target, Vector2 to, float duration) {
    RectTransform* t = &target;
    return tweensOf(target).value<Vector2>(
        target, [t] { return t->anchoredPosition; }, [t](const Vector2& v) { t->anchoredPosition = v; }, to,
        duration);
}

// The end value is a sizeDelta, not a final size. With anchors 200 apart, a target of -20 ends at
// a width of 180.
Tween tweenSizeDelta(RectTransform& target, Vector2 to, float duration) {
    RectTransform* t = &target;
    return tweensOf(target).value<Vector2>(
        target, [t] { return t->sizeDelta; }, [t](const Vector2& v) { t->sizeDelta = v; }, to, duration);
}

Tween tweenColor(Graphic& target, Color to, float duration) {
    Graphic* g = &target;
    return tweensOf(target).value<Color>(
        target, [g] { return g->color; }, [g](const Color& c) { g->color = c; }, to, duration);
}

// Writes into the current colour, so red, green and blue may be changed elsewhere while it runs. A
// tweenColor on the same graphic would write the alpha too.
Tween tweenAlpha(Graphic& target, float to, float duration) {
    Graphic* g = &target;
    return tweensOf(target).value<float>(
        target, [g] { return g->color.a; }, [g](const float& a) { g->color.a = a; }, to, duration);
}

// Fades everything the group covers, because layout multiplies this value into the graphics below
// it; their own colours stay untouched.
Tween tweenAlpha(CanvasGroup& target, float to, float duration) {
    CanvasGroup* g = &target;
    return tweensOf(target).value<float>(
        target, [g] { return g->alpha; }, [g](const float& a) { g->alpha = a; }, to, duration);
}

Tween tweenFillAmount(Image& target, float to, float duration) {
    Image* i = &target;
    return tweensOf(target).value<float>(
        target, [i] { return i->fillAmount(); }, [i](const float& f) { i->setFillAmount(f); }, to, duration);
}

} // namespace engine
