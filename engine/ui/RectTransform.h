#pragma once
// The rectangle of a UI element, laid out inside its parent's rectangle by the UI system each frame.
//
// Anchors (0..1 of the parent's rectangle) fix the corners the element follows; the pivot (0..1 of
// its own rectangle) is the point placed at the anchored position, measured from the anchors'
// reference point; sizeDelta is the size beyond the anchors' span (the plain size when both anchors
// are equal). The transform's local scale and rotation apply around the pivot; its local position is
// not used by layout. Values are in canvas units, y up (screen canvases: reference pixels).
//
// Layout results are in canvas space: screen pixels (origin bottom-left, y up) for screen canvases,
// the canvas object's local units for world canvases. They are those of the last layout (each frame's
// onPostUpdate, or UISystem::layout()).
#include "engine/scene/Describe.h"
#include "engine/ui/Rect.h"

namespace engine {

class Canvas;
class Graphic;
class Selectable;
class CanvasGroup;

class RectTransform final : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 anchoredPosition;
    Vector2 sizeDelta{100, 100};

    void setAnchors(Vector2 min, Vector2 max) {
        anchorMin = min;
        anchorMax = max;
    }
    // Stretches over the parent with the given insets (left, bottom) and (right, top).
    void stretch(Vector2 insetMin = {}, Vector2 insetMax = {});
    // Corner offsets from the anchor corners.
    Vector2 offsetMin() const { return anchoredPosition - Vector2::scale(sizeDelta, pivot); }
    Vector2 offsetMax() const { return anchoredPosition + Vector2::scale(sizeDelta, Vector2::one() - pivot); }

    // --- Results of the last layout
    // Laid out at least once (the values below are from the last layout that reached it).
    bool laidOut() const { return m_layoutPass != 0; }
    // The element's rectangle in its own units, relative to the pivot.
    Rect rect() const { return m_rect; }
    // Local rectangle units to canvas space.
    const Affine2D& toCanvas() const { return m_toCanvas; }
    // Corners in canvas space: bottom-left, top-left, top-right, bottom-right.
    void canvasCorners(Vector2 out[4]) const;
    // Axis-aligned bounds of the corners in canvas space.
    Rect canvasRect() const;
    Vector2 canvasCenter() const { return m_toCanvas.apply(m_rect.center()); }
    // A canvas-space point in the element's rectangle units; false when the element is flattened.
    bool toLocal(Vector2 canvasPoint, Vector2& local) const;
    bool containsCanvasPoint(Vector2 canvasPoint) const;
    // The canvas of the last layout that reached the element; nullptr when none or destroyed.
    Canvas* canvas() const;

    static void describe(Describe<RectTransform>& d) {
        d.field("anchorMin", &RectTransform::anchorMin)
            .field("anchorMax", &RectTransform::anchorMax)
            .field("pivot", &RectTransform::pivot)
            .field("anchoredPosition", &RectTransform::anchoredPosition)
            .field("sizeDelta", &RectTransform::sizeDelta);
    }

private:
    friend class UISystem;
    // Sibling components the layout reads, found again when the component list changes.
    void refreshSiblings();
    Rect m_rect;
    Affine2D m_toCanvas;
    Ref<Canvas> m_canvasRef;
    int64_t m_layoutPass = 0;
    size_t m_siblingCount = size_t(-1);
    Ref<Graphic> m_graphic;
    Ref<Selectable> m_selectable;
    Ref<CanvasGroup> m_group;
};

} // namespace engine
