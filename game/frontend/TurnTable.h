#pragma once
// Turns its object slowly about the vertical axis in real time: the store's display models.
#include "engine/scene/Describe.h"

namespace game {

class TurnTable final : public engine::Component {
public:
    float degreesPerSecond = 30;

    void onUpdate() override;

    static void describe(engine::Describe<TurnTable>& d) {
        d.field("degreesPerSecond", &TurnTable::degreesPerSecond);
    }
};

} // namespace game
