/*
 * Fills and thins the list that live-target scans walk; adding does not check for duplicates.
 */
#include "game/player/common/HealthTargets.h"

#include <algorithm>

namespace game {

using namespace engine;

void HealthTargets::add(Component& health) {
    m_all.push_back(Ref<Component>(&health));
}

void HealthTargets::remove(Component& health) {
    auto it =
        std::find_if(m_all.begin(), m_all.end(), [&](const Ref<Component>& r) { return r.get() == &health; });
    // A holder that was never added is ignored.
    if (it == m_all.end()) return;
    *it = m_all.back();
    m_all.pop_back();
}

} // namespace game
