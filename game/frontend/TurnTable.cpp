#include "game/frontend/TurnTable.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/Time.h"

namespace game {

void TurnTable::onUpdate() {
    // About the parent's up axis, so a tilted model keeps its tilt.
    engine::Transform& t = transform();
    float step = degreesPerSecond * time().unscaledDeltaTime();
    t.setLocalRotation(engine::Quaternion::euler(0, step, 0) * t.localRotation());
}

FIELDOPS_COMPONENT(TurnTable);

} // namespace game
