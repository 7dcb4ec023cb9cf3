#pragma once
// A button: a click while interactable raises onClick (bound in data to named operations, or
// listened to in code).
#include "engine/scene/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Button final : public Selectable, public PointerClickHandler {
public:
    Event<> onClick;

    void onPointerClick(PointerEvent& e) override;
    // Raises onClick when interactable, as a click would.
    void Press();

    static void describe(Describe<Button>& d) {
        Selectable::describe(d);
        d.field("onClick", &Button::onClick).op("Press", &Button::Press);
    }
};

} // namespace engine
