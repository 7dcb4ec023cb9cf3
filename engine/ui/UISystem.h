#pragma once
// Lays out every canvas and delivers pointer events, in onPostUpdate after the tweens.
//
// Pointer input: when the world has an InputSystem, each frame the device's mouse (pointer 0, left
// button) and touches (pointer kTouchPointerBase + finger id) are fed in, and the screen size is
// the device's. Code may also report pointers with setPointer, in screen pixels with the origin at
// the bottom-left, y up, between frames or from an onFrameBegin that runs before this one. Every
// call is a sample; samples are taken in order when the frame begins, so a press and a release
// within one frame still make a click.
// Screen canvases take the pointer; world canvases are drawn but take none.
//
// Hit testing walks the draw list from the top: the first graphic that is a raycast target, is
// enabled on an active object, lies under no canvas group that stops blocking, and contains the
// point, is the element under the pointer.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/World.h"
#include "engine/ui/Gui.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/Rect.h"

namespace engine {

class Canvas;
class Graphic;
class RectTransform;

// One graphic as drawn this frame, bottom first. Items whose canvas, graphic or rectangle is
// destroyed are dropped as the frame ends (onFrameEnd), so a renderer running after the UI system
// (order above kOrder) reads live pointers.
struct UIDrawItem {
    const Canvas* canvas = nullptr;
    Graphic* graphic = nullptr;
    RectTransform* rect = nullptr;
    bool raycast = false; // takes the pointer
    HandleId canvasId, graphicId, rectId;
    bool alive() const;
};

class UISystem final : public WorldSystem {
public:
    static constexpr int kOrder = 200; // after the tweens
    // Pointer id of the clicks made by click().
    static constexpr int kScriptedPointer = -1000;
    static constexpr int kTouchPointerBase = 1;

    int order() const override { return kOrder; }
    void onFrameBegin() override;
    void onPostUpdate() override;
    void onFrameEnd() override;

    // The screen in pixels (1280x720 until the window says otherwise).
    void setScreenSize(Vector2 size);
    Vector2 screenSize() const { return m_screen; }
    // Pixels a pressed pointer moves before a drag begins.
    float dragThreshold = 10;

    struct PointerInput {
        int id = 0; // mouse 0, touches by finger
        Vector2 position;
        bool pressed = false;
    };
    void setPointer(const PointerInput& p) { setPointer(p.id, p.position, p.pressed); }
    void setPointer(int id, Vector2 position, bool down);
    // The pointer is gone (a touch ended); a press still held is released where it was.
    void removePointer(int id);
    bool pointerDown(int id) const;

    // Lays out now (each frame does it anyway); results are in the RectTransforms.
    void layout();
    // The element under a screen point, as of the last layout; nullptr over nothing.
    SceneObject* raycast(Vector2 screenPosition);
    // A press and a release at the centre of the element, through the same hit testing as the
    // pointer. Refused (false, with a warning naming the reason) when the element is not active,
    // not on a screen canvas, covered by another element, or nothing there takes a click, or the
    // control that would take it is not interactable.
    bool click(SceneObject& element);

    Gui& gui() { return m_gui; }
    const std::vector<UIDrawItem>& drawList() const { return m_draw; }
    int64_t layoutCount() const { return m_pass; }

private:
    friend class Canvas;
    void addCanvas(Canvas& canvas);
    void removeCanvas(Canvas& canvas);

    struct Group {
        float alpha = 1;
        bool interactable = true;
        bool blocks = true;
    };
    void layoutCanvas(Canvas& canvas);
    void visit(SceneObject& object, Canvas& canvas, const Rect& parentRect, const Affine2D& parentToCanvas,
               Group group, bool root);
    void place(RectTransform& rt, Canvas& canvas, const Rect& rect, const Affine2D& toCanvas);

    enum class EdgeKind { Move, Down, Up };
    struct Edge {
        int id;
        EdgeKind kind;
        Vector2 position;
    };
    struct Sample {
        int id;
        Vector2 position;
        bool down;
        bool remove;
    };
    struct Latched {
        int id;
        Vector2 position;
        bool down;
        Vector2 pressPosition;
    };
    struct PointerState {
        int id = 0;
        Vector2 position;
        Vector2 pressPosition;
        bool down = false;
        bool dragging = false;
        Ref<SceneObject> pressTarget, clickTarget, dragTarget;
    };
    void handleEdge(const Edge& edge);
    SceneObject* hitTest(Vector2 p) const; // on a fresh draw list
    void pruneDestroyed();
    PointerState& stateOf(int id);
    Vector2 topLeft(Vector2 p) const { return {p.x, m_screen.y - p.y}; }
    void feedFromDevice();
    struct DevicePointer {
        int id;
        Vector2 position;
        bool down;
    };
    std::vector<DevicePointer> m_devicePointers; // as last fed, to feed only changes

    struct CanvasEntry {
        Ref<Canvas> canvas;
        uint64_t sequence;
    };
    std::vector<CanvasEntry> m_canvases;
    std::vector<Canvas*> m_sorted;
    uint64_t m_canvasSequence = 0;
    std::vector<UIDrawItem> m_draw;
    Vector2 m_screen{1280, 720};
    int64_t m_pass = 0;
    bool m_dirty = false; // a handler ran since the last layout

    std::vector<Sample> m_samples;
    std::vector<Latched> m_latched;
    std::vector<Edge> m_edges;
    std::vector<PointerState> m_states;
    Gui m_gui;
};

} // namespace engine
