#pragma once
// Shows a panel of the on-screen touch controls while its object is active and hides it again
// when the object goes: a control that only makes sense at times (picking up a weapon in reach)
// appears with the prompt that offers it. The panel should start hidden in its layout.
#include <string>

#include "engine/scene/Describe.h"

namespace engine {

class TouchPanelToggle final : public Component {
public:
    std::string panel;

    void onEnable() override { show(true); }
    void onDisable() override { show(false); }

    static void describe(Describe<TouchPanelToggle>& d) { d.field("panel", &TouchPanelToggle::panel); }

private:
    void show(bool on);
};

} // namespace engine
