#pragma once
// Tweens of UI values; each ends when its component is destroyed.
#include "engine/tween/TweenSystem.h"

namespace engine {

class RectTransform;
class Graphic;
class Image;
class CanvasGroup;

Tween tweenAnchoredPosition(RectTransform& target, Vector2 to, float duration);
Tween tweenSizeDelta(RectTransform& target, Vector2 to, float duration);
Tween tweenColor(Graphic& target, Color to, float duration);
// The colour's alpha only; red, green and blue stay as they are.
Tween tweenAlpha(Graphic& target, float to, float duration);
Tween tweenAlpha(CanvasGroup& target, float to, float duration);
Tween tweenFillAmount(Image& target, float to, float duration);

} // namespace engine
