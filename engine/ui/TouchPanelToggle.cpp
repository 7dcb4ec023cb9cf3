#include "engine/ui/TouchPanelToggle.h"

#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/World.h"

namespace engine {

void TouchPanelToggle::show(bool on) {
    auto* input = world().findSystem<InputSystem>();
    if (!input) return;
    TouchControls& controls = input->device().touchControls();
    // No layout loaded at all (a scene without touch controls) is fine; a layout without the panel
    // is a data mistake worth a line.
    if (!controls.setPanelVisible(panel, on) && !controls.panels().empty())
        Log::warning("touch controls: no panel \"" + panel + "\"", object().path());
}

FIELDOPS_COMPONENT(TouchPanelToggle);

} // namespace engine
