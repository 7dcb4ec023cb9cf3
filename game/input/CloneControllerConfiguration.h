#pragma once
// Extends a configuration written for the first controller to further players at scene start:
// every entry named "..._P1" gets "..._P2", "..._P3", ... bound to the same buttons of the next
// controllers.
#include <string>

#include "engine/scene/Describe.h"

namespace game {

class CloneControllerConfiguration final : public engine::Component {
public:
    std::string _inputConfiguration;
    int _numberOfClones = 1;

    void onStart() override;

    static void describe(engine::Describe<CloneControllerConfiguration>& d);
};

} // namespace game
