#pragma once
// Press feedback for a menu button: it sinks a little while held and springs back on release, so a
// thumb on a phone sees the press under it (the button's own tint darkens it too).
#include "engine/scene/Describe.h"
#include "engine/ui/PointerEvents.h"

namespace game {

class PressFeedback final : public engine::Component,
                            public engine::PointerDownHandler,
                            public engine::PointerUpHandler {
public:
    float pressedScale = 0.94f;

    void onPointerDown(engine::PointerEvent& e) override;
    void onPointerUp(engine::PointerEvent& e) override;
    void onDisable() override;

    static void describe(engine::Describe<PressFeedback>& d) {
        d.field("pressedScale", &PressFeedback::pressedScale);
    }
};

} // namespace game
