#pragma once
// Feeding the device layer by name: the injection backend of tests and of the headless runner's
// script steps ("key" with a key name, "axis" with a raw axis name).
#include <string>
#include <string_view>

#include "engine/input/InputDevice.h"

namespace engine {

// Press or release the key named `keyName` (names as in KeyCode.h, any letter case).
// Unknown names and "None" are refused with a reason in `error`.
bool injectKey(InputDevice& device, std::string_view keyName, bool down, std::string* error = nullptr);
// Set the raw axis named `axisName` ("mouse_axis_1", "joy_0_axis_3"); non-finite values refused.
bool injectAxis(InputDevice& device, std::string_view axisName, float value, std::string* error = nullptr);

} // namespace engine
