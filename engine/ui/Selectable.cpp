/*
 * Keeps the pressed flag shared by the controls and answers whether they may react to input.
 * Derived controls call the base onPointerDown first, then test isInteractable() themselves.
 */
#include "engine/ui/Selectable.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

bool Selectable::isInteractable() const {
    return interactable && m_groupsAllow && isActiveAndEnabled();
}

Graphic* Selectable::resolveTarget() const {
    if (Graphic* g = targetGraphic.get()) return g;
    return object().getComponent<Graphic>();
}

void Selectable::onPointerDown(PointerEvent&) {
    if (isInteractable()) m_pressed = true;
}

void Selectable::onPointerUp(PointerEvent&) {
    m_pressed = false;
}

// A control disabled during a press must not still read as pressed when enabled again.
void Selectable::onDisable() {
    m_pressed = false;
}

bool Selectable::localPoint(const PointerEvent& e, Vector2& out) const {
    auto* rt = object().getComponent<RectTransform>();
    return rt && rt->toLocal(e.position, out);
}

} // namespace engine
