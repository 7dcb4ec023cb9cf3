/*
 * Answers the five input queries by passing the name on to InputManager with PlayerID::One fixed,
 * and registers both controller components. The controller keeps no state of its own, so answers
 * come straight from InputManager at the time of the call.
 */
#include "game/input/InputController.h"

#include "game/input/InputManager.h"

namespace game {

FIELDOPS_COMPONENT(StandaloneController);
FIELDOPS_COMPONENT(TPController);

float StandaloneController::GetAxis(std::string_view n) {
    return InputManager::GetAxis(n, PlayerID::One);
}
float StandaloneController::GetAxisRaw(std::string_view n) {
    return InputManager::GetAxisRaw(n, PlayerID::One);
}
bool StandaloneController::GetButtonDown(std::string_view n) {
    return InputManager::GetButtonDown(n, PlayerID::One);
}
bool StandaloneController::GetButton(std::string_view n) {
    return InputManager::GetButton(n, PlayerID::One);
}
bool StandaloneController::GetButtonUp(std::string_view n) {
    return InputManager::GetButtonUp(n, PlayerID::One);
}

} // namespace game
