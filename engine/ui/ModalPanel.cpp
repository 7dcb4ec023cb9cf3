/*
 * Pushes a modal onto the touch controls when enabled and pops it when disabled.
 */
#include "engine/ui/ModalPanel.h"

#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"

namespace engine {

void ModalPanel::onEnable() {
    auto* input = world().findSystem<InputSystem>();
    if (!input || m_holding) return;
    input->device().touchControls().pushModal();
    m_holding = true;
}

void ModalPanel::onDisable() {
    // If no input system was found on enable, nothing was pushed, so nothing is popped.
    if (!m_holding) return;
    m_holding = false;
    if (auto* input = world().findSystem<InputSystem>()) input->device().touchControls().popModal();
}

FIELDOPS_COMPONENT(ModalPanel);

} // namespace engine
