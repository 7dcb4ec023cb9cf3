#pragma once
// The one way gameplay reads input: by logical name ("Fire", "Mouse X"), through the scene's
// input controller. The facade binds to a controller on first use and re-finds a living one
// if that controller has gone (a scene change); with none it logs an error and answers neutral.
#include <string_view>

#include "engine/scene/Handle.h"
#include "game/input/InputController.h"

namespace game {

class UInput {
public:
    UInput() = delete;

    static float GetAxis(std::string_view axisName);
    static float GetAxisRaw(std::string_view axisName);
    static bool GetButtonDown(std::string_view buttonName);
    static bool GetButton(std::string_view buttonName);
    static bool GetButtonUp(std::string_view buttonName);

    static engine::Ref<InputController> inputController;

private:
    static InputController* controller();
};

} // namespace game
