/*
 * Hands the interface pieces held by the template to the level controller, filling only the
 * references it lacks, and passes button calls on to whichever controller is registered at the
 * time of the press.
 */
#include "game/level/LevelInterface.h"

#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/level/InGameController.h"

namespace game {

namespace {
// A reference already set wins; an empty one takes the template's, which may itself be empty.
template <class T>
void fillIn(engine::Ref<T>& field, const engine::Ref<T>& from) {
    if (!field) field = from;
}
} // namespace

void LevelInterface::fill(InGameController& c) const {
    fillIn(c.mainCanvasRig, mainCanvasRig);
    fillIn(c.basicControlsUI, basicControlsUI);
    fillIn(c.EnemyLeftText, EnemyLeftText);
    fillIn(c.Objective, Objective);
    fillIn(c.ObjectiveText, ObjectiveText);
    fillIn(c.timerVal, timerVal);
    fillIn(c.weaponSwichter, weaponSwichter);
}

// The controller is looked up on each call, not kept; with none registered the press does nothing.
void LevelInterface::StartGame() {
    if (InGameController* c = InGameController::Instance()) c->StartGame();
}

void LevelInterface::NextWeapon() {
    if (InGameController* c = InGameController::Instance()) c->NextWeapon();
}

void LevelInterface::describe(engine::Describe<LevelInterface>& d) {
    using L = LevelInterface;
    d.field("mainCanvasRig", &L::mainCanvasRig)
        .field("basicControlsUI", &L::basicControlsUI)
        .field("EnemyLeftText", &L::EnemyLeftText)
        .field("Objective", &L::Objective)
        .field("ObjectiveText", &L::ObjectiveText)
        .field("timerVal", &L::timerVal)
        .field("weaponSwichter", &L::weaponSwichter)
        .op("StartGame", &L::StartGame)
        .op("NextWeapon", &L::NextWeapon);
}

FIELDOPS_COMPONENT(LevelInterface);

} // namespace game
