#pragma once
// A panel that asks for the player's whole attention (a briefing, a pause, a results screen):
// while it is active the on-screen touch controls hide and take no touches, so every tap on the
// panel reaches the panel and nothing under it fires, jumps or looks.
#include "engine/scene/Describe.h"

namespace engine {

class ModalPanel final : public Component {
public:
    void onEnable() override;
    void onDisable() override;

    static void describe(Describe<ModalPanel>&) {}

private:
    bool m_holding = false; // counted in the touch controls
};

} // namespace engine
