/*
 * Turns one configured binding into axis values and button states. Update measures the time step,
 * resolves the raw axis id again when type, axis or joystick has changed, and advances the two
 * kinds that need memory: the digital axis value and the analog button state. The getters change
 * nothing; they read the device for some kinds and the stored state for others. Remote kinds take
 * their state from the SetRemote methods instead of the device. Initialize sets the id, the clock
 * and the neutral state that the first Update builds on.
 */
#include "game/input/AxisConfiguration.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace game {

using engine::InputDevice;
using engine::Log;

void AxisConfiguration::Initialize(double realtimeSinceStartup) {
    UpdateRawAxisName();
    recordLast();
    _value = Neutral;
    // Starting from the current time keeps the first unscaled step from covering everything since
    // startup.
    _lastUpdateTime = realtimeSinceStartup;
    _remoteButtonState = ButtonState::Released;
    _analogButtonState = ButtonState::Released;
}

// Takes the snapshot that Update compares with to notice fields changed from outside.
void AxisConfiguration::recordLast() {
    _lastType = type;
    _lastAxis = axis;
    _lastJoystick = joystick;
}

void AxisConfiguration::UpdateRawAxisName() {
    if (type == InputType::AnalogAxis || type == InputType::AnalogButton) {
        // Only the local copies are clamped; the configured fields keep their values, so the
        // warning returns whenever the id is resolved again with the same numbers.
        int j = std::clamp(joystick, 0, MaxJoysticks - 1);
        int a = std::clamp(axis, 0, MaxJoystickAxes - 1);
        if (joystick < 0 || joystick >= MaxJoysticks)
            Log::warning("Desired joystick is out of range. Joystick has been clamped to " +
                         std::to_string(j) + ".");
        if (axis >= MaxJoystickAxes)
            Log::warning("Desired joystick axis is out of range. Joystick axis will be clamped to " +
                         std::to_string(a) + ".");
        _rawAxisId = engine::joystickAxisId(j, a);
    } else if (type == InputType::MouseAxis) {
        int a = std::clamp(axis, 0, MaxMouseAxes - 1);
        if (axis < 0 || axis >= MaxMouseAxes)
            Log::warning("Desired mouse axis is out of range. Mouse axis will be clamped to " +
                         std::to_string(a) + ".");
        _rawAxisId = engine::mouseAxisId(a);
    } else {
        // A negative id means there is no raw axis; the axis getters then give Neutral.
        _rawAxisId = -1;
    }
    _rawAxisName = engine::rawAxisName(_rawAxisId);
}

void AxisConfiguration::Update(const AxisContext& ctx) {
    double dt = ctx.ignoreTimescale ? ctx.realtimeSinceStartup - _lastUpdateTime : double(ctx.deltaTime);
    // A step that is zero, negative or not finite counts as 0, so a clock that jumps back cannot
    // move the value.
    _deltaTime = std::isfinite(dt) && dt > 0 ? float(dt) : 0.0f;
    // Kept current in scaled mode too, so switching ignoreTimescale on later does not produce one
    // huge step.
    _lastUpdateTime = ctx.realtimeSinceStartup;

    if (type != _lastType) {
        // These two types read _value, which may still hold a number left by the previous type.
        if (type == InputType::RemoteAxis || type == InputType::DigitalAxis) _value = Neutral;
        UpdateRawAxisName();
        recordLast();
    } else if (axis != _lastAxis || joystick != _lastJoystick) {
        UpdateRawAxisName();
        recordLast();
    }
    // Without a device, the time and axis bookkeeping above is still done while value and button
    // state hold.
    if (!ctx.device) return;
    const InputDevice& d = *ctx.device;

    bool up = d.getKey(positive) || d.getKey(altPositive);
    bool down = d.getKey(negative) || d.getKey(altNegative);
    // With both directions held the value freezes: it neither moves nor falls back.
    if (type == InputType::DigitalAxis && !(up && down)) {
        float step = sensitivity * _deltaTime;
        if (up) {
            // Snap drops the opposite side first. With a step of 0.3, a value of -0.5 goes to -0.2
            // without snap and to Neutral + 0.3 with it.
            if (_value < Neutral && snap) _value = Neutral;
            _value = std::min(_value + step, Positive);
        } else if (down) {
            if (_value > Neutral && snap) _value = Neutral;
            _value = std::max(_value - step, Negative);
        } else {
            // With no key held the value returns at the rate of gravity, and min and max stop it
            // exactly at Neutral instead of swinging past.
            float back = gravity * _deltaTime;
            if (_value < Neutral) _value = std::min(_value + back, Neutral);
            if (_value > Neutral) _value = std::max(_value - back, Neutral);
        }
        if (!std::isfinite(_value)) _value = Neutral; // a NaN sensitivity must not stick
    }
    if (type == InputType::AnalogButton) {
        float r = deviceRaw(d);
        // Inverted before the test, so an inverted axis presses at -1.
        if (invert) r = -r;
        // Counts as pressed only at full deflection. Readings of 1, 1, 0, 0 over four updates give
        // JustPressed, Pressed, JustReleased, Released, so each edge lasts one update.
        if (r >= 1.0f) {
            if (_analogButtonState == ButtonState::Released ||
                _analogButtonState == ButtonState::JustReleased)
                _analogButtonState = ButtonState::JustPressed;
            else if (_analogButtonState == ButtonState::JustPressed)
                _analogButtonState = ButtonState::Pressed;
        } else {
            if (_analogButtonState == ButtonState::Pressed || _analogButtonState == ButtonState::JustPressed)
                _analogButtonState = ButtonState::JustReleased;
            else if (_analogButtonState == ButtonState::JustReleased)
                _analogButtonState = ButtonState::Released;
        }
    }
}

float AxisConfiguration::GetAxis(const InputDevice& d) const {
    float v = Neutral;
    switch (type) {
    case InputType::MouseAxis:
        // Mouse movement is scaled but not clamped, unlike the analog axis below.
        v = _rawAxisId < 0 ? Neutral : deviceValue(d) * sensitivity;
        break;
    case InputType::DigitalAxis:
    case InputType::RemoteAxis:
        v = _value;
        break;
    case InputType::AnalogAxis:
        if (_rawAxisId >= 0) {
            float raw = deviceValue(d);
            // The dead zone is tested on the reading before sensitivity, and the rest is not
            // rescaled: with a dead zone of 0.25 and sensitivity 1, 0.2 gives Neutral and 0.25
            // gives 0.25.
            v = std::fabs(raw) < deadZone ? Neutral : std::clamp(sensitivity * raw, Negative, Positive);
        }
        break;
    default:
        break;
    }
    return result(v);
}

// Leaves out sensitivity, dead zone and the gradual ramp of the digital axis.
float AxisConfiguration::GetAxisRaw(const InputDevice& d) const {
    float v = Neutral;
    switch (type) {
    case InputType::MouseAxis:
    case InputType::AnalogAxis:
        v = _rawAxisId < 0 ? Neutral : deviceRaw(d);
        break;
    case InputType::DigitalAxis:
        // The positive keys win when both directions are held, whereas the value in Update
        // freezes.
        if (d.getKey(positive) || d.getKey(altPositive))
            v = Positive;
        else if (d.getKey(negative) || d.getKey(altNegative))
            v = Negative;
        break;
    default:
        break;
    }
    return result(v);
}

bool AxisConfiguration::GetButton(const InputDevice& d) const {
    switch (type) {
    case InputType::Button:
        return d.getKey(positive) || d.getKey(altPositive);
    case InputType::RemoteButton:
        return isHeld(_remoteButtonState);
    case InputType::AnalogButton:
        return isHeld(_analogButtonState);
    default:
        return false;
    }
}

bool AxisConfiguration::GetButtonDown(const InputDevice& d) const {
    switch (type) {
    case InputType::Button:
        return d.getKeyDown(positive) || d.getKeyDown(altPositive);
    case InputType::RemoteButton:
        return _remoteButtonState == ButtonState::JustPressed;
    case InputType::AnalogButton:
        return _analogButtonState == ButtonState::JustPressed;
    default:
        return false;
    }
}

bool AxisConfiguration::GetButtonUp(const InputDevice& d) const {
    switch (type) {
    case InputType::Button:
        return d.getKeyUp(positive) || d.getKeyUp(altPositive);
    case InputType::RemoteButton:
        return _remoteButtonState == ButtonState::JustReleased;
    case InputType::AnalogButton:
        return _analogButtonState == ButtonState::JustReleased;
    default:
        return false;
    }
}

bool AxisConfiguration::AnyInput(const InputDevice& d) const {
    switch (type) {
    case InputType::Button:
        return d.getKey(positive) || d.getKey(altPositive);
    case InputType::MouseAxis:
    case InputType::AnalogAxis:
        // Asks for full deflection, so a stick pushed halfway does not count as input.
        return _rawAxisId >= 0 && std::fabs(deviceRaw(d)) >= 1.0f;
    case InputType::DigitalAxis:
    case InputType::RemoteAxis:
        // Tests the ramped value, so a digital axis counts only once it has climbed to 1: half a
        // second from 0 at sensitivity 2.
        return std::fabs(_value) >= 1.0f;
    case InputType::RemoteButton:
        return isHeld(_remoteButtonState);
    case InputType::AnalogButton:
        return isHeld(_analogButtonState);
    }
    return false;
}

// The three AnyKey queries look at all four keys whatever the type, so keys left set on an analog
// binding count too.
bool AxisConfiguration::AnyKey(const InputDevice& d) const {
    return d.getKey(positive) || d.getKey(altPositive) || d.getKey(negative) || d.getKey(altNegative);
}
bool AxisConfiguration::AnyKeyDown(const InputDevice& d) const {
    return d.getKeyDown(positive) || d.getKeyDown(altPositive) || d.getKeyDown(negative) ||
           d.getKeyDown(altNegative);
}
bool AxisConfiguration::AnyKeyUp(const InputDevice& d) const {
    return d.getKeyUp(positive) || d.getKeyUp(altPositive) || d.getKeyUp(negative) || d.getKeyUp(altNegative);
}

void AxisConfiguration::SetMouseAxis(int mouseAxis) {
    if (type != InputType::MouseAxis) return;
    axis = mouseAxis;
    // Recording the new fields and resolving the id at once makes the getters right before the
    // next Update, which then sees no change. The two analog setters below do the same.
    recordLast();
    UpdateRawAxisName();
}

void AxisConfiguration::SetAnalogAxis(int joystickIndex, int joystickAxis) {
    if (type != InputType::AnalogAxis) return;
    joystick = joystickIndex;
    axis = joystickAxis;
    recordLast();
    UpdateRawAxisName();
}

void AxisConfiguration::SetAnalogButton(int joystickIndex, int joystickAxis) {
    if (type != InputType::AnalogButton) return;
    joystick = joystickIndex;
    axis = joystickAxis;
    recordLast();
    UpdateRawAxisName();
}

void AxisConfiguration::SetRemoteAxisValue(float value) {
    if (type == InputType::RemoteAxis)
        _value = value;
    else
        Log::warning("You are trying to manually change the value of axis '" + name +
                     "' which is not of type 'RemoteAxis'");
}

// Update does not advance the remote state, so the caller has to end the edge. After (true, true)
// the button stays JustPressed until a call with (true, false) makes it Pressed.
void AxisConfiguration::SetRemoteButtonValue(bool down, bool justChanged) {
    if (type != InputType::RemoteButton) {
        Log::warning("You are trying to manually change the value of button '" + name +
                     "' which is not of type 'RemoteButton'");
        return;
    }
    if (down)
        _remoteButtonState = justChanged ? ButtonState::JustPressed : ButtonState::Pressed;
    else
        _remoteButtonState = justChanged ? ButtonState::JustReleased : ButtonState::Released;
}

// Copies the configuration and leaves the live state alone: value, button states, raw axis id and
// last-seen fields stay those of the target.
void AxisConfiguration::Copy(const AxisConfiguration& s) {
    name = s.name;
    description = s.description;
    positive = s.positive;
    altPositive = s.altPositive;
    negative = s.negative;
    altNegative = s.altNegative;
    deadZone = s.deadZone;
    gravity = s.gravity;
    sensitivity = s.sensitivity;
    snap = s.snap;
    invert = s.invert;
    type = s.type;
    axis = s.axis;
    joystick = s.joystick;
}

// Clears the live state and keeps the configuration. An analog button still held down is reported
// as JustPressed again by the next Update.
void AxisConfiguration::Reset() {
    _value = Neutral;
    _remoteButtonState = ButtonState::Released;
    _analogButtonState = ButtonState::Released;
}

// An empty or unknown name gives None, so a bad entry leaves the key unbound.
KeyCode AxisConfiguration::StringToKey(std::string_view value) {
    if (value.empty()) return KeyCode::None;
    return engine::keyFromName(value).value_or(KeyCode::None);
}

InputType AxisConfiguration::StringToInputType(std::string_view value) {
    // An unknown type name falls back to Button.
    return inputTypeFromName(value).value_or(InputType::Button);
}

// The new object has the configuration only; call Initialize on it before use to resolve its axis
// id and start its clock.
std::shared_ptr<AxisConfiguration> AxisConfiguration::Duplicate(const AxisConfiguration& source) {
    auto copy = std::make_shared<AxisConfiguration>();
    copy->Copy(source);
    return copy;
}

} // namespace game
