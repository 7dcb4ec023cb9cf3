#pragma once
// A weapon shown in the store: turns slowly about the vertical axis in real time, and hides the
// parts of the model that do not belong on a stand (a first-person model's arms).
#include <string>
#include <vector>

#include "engine/scene/Describe.h"

namespace game {

class StoreDisplayModel final : public engine::Component {
public:
    float degreesPerSecond = 30;
    // Paths below this object ("Model/Rig/LeftArm"); a path that names nothing is skipped.
    std::vector<std::string> hiddenParts;

    void onCreate() override;
    void onUpdate() override;

    static void describe(engine::Describe<StoreDisplayModel>& d) {
        d.field("degreesPerSecond", &StoreDisplayModel::degreesPerSecond)
            .field("hiddenParts", &StoreDisplayModel::hiddenParts);
    }
};

} // namespace game
