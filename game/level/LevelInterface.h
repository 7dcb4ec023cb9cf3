#pragma once
// The in-game interface template's link to the level scene's controller: the interface pieces the
// controller drives (it takes each one it was not given from here when it is created) and the
// buttons' relays to the controller, since a template cannot refer to objects of the scene.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Text;
class Image;
} // namespace engine

namespace game {

class InGameController;

class LevelInterface final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> mainCanvasRig;
    engine::Ref<engine::SceneObject> basicControlsUI;
    engine::Ref<engine::Text> EnemyLeftText;
    engine::Ref<engine::Image> Objective;
    engine::Ref<engine::Text> ObjectiveText;
    engine::Ref<engine::Text> timerVal;
    engine::Ref<engine::SceneObject> weaponSwichter;

    // Fills the controller's interface references that are not configured.
    void fill(InGameController& controller) const;

    void StartGame();
    void NextWeapon();

    static void describe(engine::Describe<LevelInterface>& d);
};

} // namespace game
