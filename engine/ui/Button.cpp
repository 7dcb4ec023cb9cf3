/*
 * Pointer clicks go through Press, so one isInteractable check gates onClick.
 */
#include "engine/ui/Button.h"

namespace engine {

FIELDOPS_COMPONENT(Button);

void Button::onPointerClick(PointerEvent&) {
    Press();
}

void Button::Press() {
    if (isInteractable()) onClick.invoke();
}

} // namespace engine
