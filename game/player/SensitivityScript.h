#pragma once
// The look sensitivity shared by the mouse look and the settings screens, in degrees per unit of
// look input on both axes. Loaded from the "Sensitivity" preference by NGMouseLook::Init.
namespace game {

struct SensitivityScript {
    static inline float Sensitivity = 2;
};

} // namespace game
