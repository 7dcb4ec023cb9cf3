#pragma once
// Base of the controls (buttons, sliders, scroll bars): interactable state, the press and disabled
// colours applied to the target graphic (the graphic on the same object when not set).
#include "engine/scene/Describe.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class Selectable : public Component, public PointerDownHandler, public PointerUpHandler {
public:
    bool interactable = true;
    Ref<Graphic> targetGraphic;
    Color normalColor = Color::white();
    Color pressedColor{0.784f, 0.784f, 0.784f, 1};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.5f};

    // Interactable, active and enabled, and no canvas group above switches interaction off.
    bool isInteractable() const;
    bool isPressed() const { return m_pressed; }

    void onPointerDown(PointerEvent& e) override;
    void onPointerUp(PointerEvent& e) override;
    void onDisable() override;

    template <class D>
    static void describe(D& d) {
        d.field("interactable", &Selectable::interactable)
            .field("targetGraphic", &Selectable::targetGraphic)
            .field("normalColor", &Selectable::normalColor)
            .field("pressedColor", &Selectable::pressedColor)
            .field("disabledColor", &Selectable::disabledColor);
    }

protected:
    // Called by layout before the children are laid out (controls place their parts here).
    virtual void onLayout() {}
    // Pointer position in this element's rectangle units (false when it cannot be mapped).
    bool localPoint(const PointerEvent& e, Vector2& out) const;

private:
    friend class UISystem;
    Graphic* resolveTarget() const;
    bool m_pressed = false;
    bool m_groupsAllow = true; // from the last layout
};

} // namespace engine
