#pragma once
// The world's health holders (the player, the melee AI). A scan for live targets asks only these
// few instead of every collider in its reach, which in a crowd is mostly body parts.
#include <vector>

#include "engine/scene/World.h"

namespace game {

class HealthTargets final : public engine::WorldSystem {
public:
    void add(engine::Component& health);
    void remove(engine::Component& health);
    // In no particular order; entries of destroyed components read as absent.
    const std::vector<engine::Ref<engine::Component>>& all() const { return m_all; }

private:
    std::vector<engine::Ref<engine::Component>> m_all;
};

} // namespace game
