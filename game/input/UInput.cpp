/*
 * Forwards each input query to one cached controller and turns a missing one into a neutral
 * answer: 0 for axes, false for buttons. Each query goes through controller(), so a handle emptied
 * by a scene change is replaced at the next query.
 */
#include "game/input/UInput.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"

namespace game {

engine::Ref<InputController> UInput::inputController;

namespace {
bool g_bound = false;
}

InputController* UInput::controller() {
    if (InputController* c = inputController.get()) return c;
    if (!g_bound) {
        // Set even when Instance() finds nothing, so Instance() is asked once and later queries
        // search the current world. Until a controller is found, each query logs the error again.
        g_bound = true;
        inputController = InputController::Instance();
    } else if (engine::World* world = engine::World::current()) {
        // The bound controller went with its scene: take the loaded scenes' own.
        inputController = world->findFirst<InputController>();
    }
    if (InputController* c = inputController.get()) return c;
    engine::Log::error("No InputController exists in the loaded scenes; input reads as neutral.");
    return nullptr;
}

float UInput::GetAxis(std::string_view n) {
    InputController* c = controller();
    return c ? c->GetAxis(n) : 0.0f;
}
float UInput::GetAxisRaw(std::string_view n) {
    InputController* c = controller();
    return c ? c->GetAxisRaw(n) : 0.0f;
}
bool UInput::GetButtonDown(std::string_view n) {
    InputController* c = controller();
    return c && c->GetButtonDown(n);
}
bool UInput::GetButton(std::string_view n) {
    InputController* c = controller();
    return c && c->GetButton(n);
}
bool UInput::GetButtonUp(std::string_view n) {
    InputController* c = controller();
    return c && c->GetButtonUp(n);
}

} // namespace game
