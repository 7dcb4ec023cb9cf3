/*
 * Turns a key or axis name into its code or id and feeds the device, or returns false with an
 * optional reason and leaves the device untouched.
 */
#include "engine/input/InputInjection.h"

#include <cmath>

namespace engine {

bool injectKey(InputDevice& device, std::string_view keyName, bool down, std::string* error) {
    std::optional<KeyCode> key = keyFromName(keyName);
    // "None" is an entry in the name table, so its lookup succeeds and it needs a test of its own.
    if (!key || *key == KeyCode::None) {
        if (error) *error = "unknown key name '" + std::string(keyName.substr(0, 64)) + "'";
        return false;
    }
    device.setKey(*key, down);
    return true;
}

bool injectAxis(InputDevice& device, std::string_view axisName, float value, std::string* error) {
    int id = rawAxisId(axisName);
    if (id < 0) {
        if (error) *error = "unknown axis name '" + std::string(axisName.substr(0, 64)) + "'";
        return false;
    }
    if (!std::isfinite(value)) {
        if (error) *error = "axis value is not a finite number";
        return false;
    }
    device.setAxis(id, value);
    return true;
}

} // namespace engine
