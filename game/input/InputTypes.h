#pragma once
// Enumerations shared by the input configuration model, its file and scanning.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/input/KeyCode.h"

namespace game {

using engine::KeyCode;

enum class InputType : int {
    Button = 0,
    MouseAxis = 1,
    DigitalAxis = 2,
    AnalogAxis = 3,
    RemoteAxis = 4,
    RemoteButton = 5,
    AnalogButton = 6,
};

enum class ButtonState : int { Pressed = 0, JustPressed = 1, Released = 2, JustReleased = 3 };
inline bool isHeld(ButtonState s) {
    return int(s) < 2;
}

enum class PlayerID : int { One = 0, Two = 1, Three = 2, Four = 3 };

std::string_view toString(InputType type);
std::string_view toString(PlayerID id);
// Enumeration name ignoring letter case.
std::optional<InputType> inputTypeFromName(std::string_view name);

// Heterogeneous lookup for maps keyed by string, so a query by string_view allocates nothing.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

} // namespace game
