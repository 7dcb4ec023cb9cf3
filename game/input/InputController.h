#pragma once
// The scene's input controller: answers the facade's requests by logical name. At most one is
// reachable (the scene-singleton base).
#include <string_view>

#include "game/player/common/Singleton.h"

namespace game {

class InputController : public Singleton<InputController> {
public:
    virtual float GetAxis(std::string_view axisName) = 0;
    virtual float GetAxisRaw(std::string_view axisName) = 0;
    virtual bool GetButtonDown(std::string_view buttonName) = 0;
    virtual bool GetButton(std::string_view buttonName) = 0;
    virtual bool GetButtonUp(std::string_view buttonName) = 0;
};

// The game's controller: player one's configuration in InputManager.
class StandaloneController final : public InputController {
public:
    float GetAxis(std::string_view axisName) override;
    float GetAxisRaw(std::string_view axisName) override;
    bool GetButtonDown(std::string_view buttonName) override;
    bool GetButton(std::string_view buttonName) override;
    bool GetButtonUp(std::string_view buttonName) override;
};

// Scenes may carry it; nothing reads it.
class TPController final : public engine::Component {};

} // namespace game
