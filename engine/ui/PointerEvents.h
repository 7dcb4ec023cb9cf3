#pragma once
// Pointer events of the UI. A component takes an event by implementing its interface; the event
// goes to the first object, from the element under the pointer up through its parents, that has an
// active, enabled component implementing it (to each such component on that object).
//
// Press: down on the element under the pointer. Release: up to the object that took the press.
// Click: when the release happens over the object that would take a click at the press.
// Drag: begins once the pointer has moved dragThreshold pixels while pressed, on the object that
// would take a drag at the press; then a drag per move and an end at the release.
#include "engine/core/Math.h"
#include "engine/scene/Handle.h"

namespace engine {

class SceneObject;

struct PointerEvent {
    int pointerId = 0;
    Vector2 position;      // screen pixels, origin bottom-left, y up
    Vector2 pressPosition; // where the press began
    Vector2 delta;         // movement since the last event of this pointer
    Ref<SceneObject> hit;  // element under the pointer (nullptr over nothing)
    bool dragging = false;
};

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void onPointerDown(PointerEvent& e) = 0;
};

class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void onPointerUp(PointerEvent& e) = 0;
};

class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void onPointerClick(PointerEvent& e) = 0;
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void onBeginDrag(PointerEvent& /*e*/) {}
    virtual void onDrag(PointerEvent& e) = 0;
    virtual void onEndDrag(PointerEvent& /*e*/) {}
};

} // namespace engine
