/*
 * Converts between an element's own rectangle and canvas space, and caches the sibling components
 * that layout reads. The queries use the rectangle and map stored by the last layout, so changed
 * anchors or sizes show only after the next one.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace engine {

FIELDOPS_COMPONENT(RectTransform);

void RectTransform::stretch(Vector2 insetMin, Vector2 insetMax) {
    anchorMin = Vector2::zero();
    anchorMax = Vector2::one();
    // offsetMin = insetMin, offsetMax = -insetMax
    sizeDelta = -insetMax - insetMin;
    // Insets (10, 20) and (30, 40) with a centred pivot give sizeDelta (-40, -60) and position
    // (-10, -10), which puts offsetMin back at (10, 20).
    anchoredPosition = insetMin + Vector2::scale(sizeDelta, pivot);
}

void RectTransform::canvasCorners(Vector2 out[4]) const {
    out[0] = m_toCanvas.apply({m_rect.xMin(), m_rect.yMin()});
    out[1] = m_toCanvas.apply({m_rect.xMin(), m_rect.yMax()});
    out[2] = m_toCanvas.apply({m_rect.xMax(), m_rect.yMax()});
    out[3] = m_toCanvas.apply({m_rect.xMax(), m_rect.yMin()});
}

Rect RectTransform::canvasRect() const {
    Vector2 c[4];
    canvasCorners(c);
    // Starting from a real corner keeps the origin out of the bounds.
    Vector2 lo = c[0], hi = c[0];
    for (int i = 1; i < 4; ++i) {
        lo = Vector2::min(lo, c[i]);
        hi = Vector2::max(hi, c[i]);
    }
    return Rect::fromMinMax(lo, hi);
}

bool RectTransform::toLocal(Vector2 canvasPoint, Vector2& local) const {
    Affine2D inv;
    if (!m_toCanvas.inverse(inv)) return false;
    local = inv.apply(canvasPoint);
    return true;
}

bool RectTransform::containsCanvasPoint(Vector2 canvasPoint) const {
    Vector2 local;
    // Testing in local units makes hits follow rotation; a flattened element contains no point.
    return toLocal(canvasPoint, local) && m_rect.contains(local);
}

Canvas* RectTransform::canvas() const {
    return m_canvasRef.get();
}

void RectTransform::refreshSiblings() {
    const auto& list = object().components();
    m_siblingCount = list.size();
    m_graphic.reset();
    m_selectable.reset();
    m_group.reset();
    for (const auto& c : list) {
        // The first component of each kind wins; later ones are ignored.
        if (!m_graphic)
            if (auto* g = dynamic_cast<Graphic*>(c.get())) m_graphic = g;
        if (!m_selectable)
            if (auto* s = dynamic_cast<Selectable*>(c.get())) m_selectable = s;
        if (!m_group)
            if (auto* g = dynamic_cast<CanvasGroup*>(c.get())) m_group = g;
    }
}

} // namespace engine
