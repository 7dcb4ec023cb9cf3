#pragma once
// Device input as a tape: every call that feeds the device layer, in order, so that feeding the
// same calls again before the same latches gives the same frames. Recording hooks the device
// (InputDevice::recordInto); replaying applies the events through the same feeding calls.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/data/Json.h"
#include "engine/input/PlatformSensors.h"

namespace engine {

class InputDevice;

struct InputEvent {
    enum Kind : uint8_t {
        Key,               // a: key code, b: down
        ControllerButton,  // a: controller, b: button, x: down (0 or 1)
        ReleaseController, // a: controller
        Axis,              // a: raw axis id, x: value
        MouseMove,         // x, y: pixels
        MouseWheel,        // x: steps
        MousePosition,     // x, y
        MousePresent,      // b
        TouchDown,         // a: finger, x, y
        TouchMove,         // a: finger, x, y
        TouchUp,           // a: finger, x, y, b: canceled
        ReleaseAll,
        ScreenSize,     // x, y
        Acceleration,   // x, y, z, w: delta time
        Orientation,    // a: DeviceOrientation
        Text,           // text
        Composition,    // text
        TouchSupported, // b
        JoystickName,   // a: controller, text
        Gyro,           // gyro
    };
    Kind kind = Key;
    int a = 0, b = 0;
    float x = 0, y = 0, z = 0, w = 0;
    std::string text;
    GyroReading gyro;
};

// Feeds one recorded event back into the device, through the call that recorded it.
void applyInputEvent(InputDevice& device, const InputEvent& event);

// One event as a JSON array (["key", 32, 1], ["mouse_move", 1.5, -2], ...); floats keep their
// exact value. Reading refuses anything out of shape with the reason.
Json inputEventToJson(const InputEvent& event);
bool inputEventFromJson(const Json& json, InputEvent& out, std::string& error);

// The double nearest to a float's shortest text: written as JSON it reads short (0.016666668, not
// 0.01666666753590107), and read back and narrowed it is the same float.
double shortFloatNumber(float v);

} // namespace engine
