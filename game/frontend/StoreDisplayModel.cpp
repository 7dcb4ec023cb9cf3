/*
 * Walks each hidden-part path down the child names once at creation and switches off the object it
 * ends at, then turns the model every frame.
 */
#include "game/frontend/StoreDisplayModel.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/Time.h"

namespace game {

void StoreDisplayModel::onCreate() {
    for (const std::string& path : hiddenParts) {
        engine::Transform* t = &transform();
        size_t start = 0;
        while (t && start <= path.size()) {
            size_t end = path.find('/', start);
            // For "Model/Rig" the first pass takes "Model" and moves start to 6; the second takes
            // "Rig" and stops.
            std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            engine::Transform* next = nullptr;
            for (engine::Transform* child : t->children())
                if (child->object().name() == name) {
                    next = child;
                    break;
                }
            // A name without a match leaves t null, which ends the walk.
            t = next;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (t && t != &transform()) t->object().setActive(false);
    }
}

void StoreDisplayModel::onUpdate() {
    // About the parent's up axis, so a tilted model keeps its tilt.
    engine::Transform& t = transform();
    // At 30 degrees per second, a frame of 0.02 s turns 0.6 degrees.
    float step = degreesPerSecond * time().unscaledDeltaTime();
    t.setLocalRotation(engine::Quaternion::euler(0, step, 0) * t.localRotation());
}

FIELDOPS_COMPONENT(StoreDisplayModel);

} // namespace game
