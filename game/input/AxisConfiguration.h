#pragma once
// One logical input ("Fire", "Horizontal") bound to keys, a mouse axis, a controller axis or a
// value set from code, with its own sensitivity, gravity, dead zone, snapping and inversion.
#include <memory>
#include <string>
#include <string_view>

#include "engine/input/InputDevice.h"
#include "game/input/InputTypes.h"

namespace game {

// What an entry reads while it updates: the device state of this frame and the clocks.
struct AxisContext {
    const engine::InputDevice* device = nullptr;
    double realtimeSinceStartup = 0;
    float deltaTime = 0; // game frame time
    bool ignoreTimescale = false;
};

class AxisConfiguration {
public:
    static constexpr float Neutral = 0.0f;
    static constexpr float Positive = 1.0f;
    static constexpr float Negative = -1.0f;
    static constexpr int MaxMouseAxes = 3;
    static constexpr int MaxJoystickAxes = 28;
    static constexpr int MaxJoysticks = 11;

    AxisConfiguration() = default;
    explicit AxisConfiguration(std::string axisName) : name(std::move(axisName)) {}

    // Configuration.
    std::string name = "New Axis";
    std::string description;
    KeyCode positive = KeyCode::None;
    KeyCode negative = KeyCode::None;
    KeyCode altPositive = KeyCode::None;
    KeyCode altNegative = KeyCode::None;
    float deadZone = 0;
    float gravity = 1;
    float sensitivity = 1;
    bool snap = false;
    bool invert = false;
    InputType type = InputType::Button;
    int axis = 0;
    int joystick = 0;

    // Runtime.
    std::string _rawAxisName;
    int _rawAxisId = -1; // the device's id for _rawAxisName, resolved when the name is built
    float _value = 0;
    int _lastAxis = 0;
    int _lastJoystick = 0;
    InputType _lastType = InputType::Button;
    double _lastUpdateTime = 0; // seconds of real time; double so long sessions keep precision
    float _deltaTime = 0;
    ButtonState _remoteButtonState = ButtonState::Released;
    ButtonState _analogButtonState = ButtonState::Released;

    // Configured fields, for scene data.
    template <class D>
    static void describe(D& d) {
        d.field("name", &AxisConfiguration::name)
            .field("description", &AxisConfiguration::description)
            .field("positive", &AxisConfiguration::positive)
            .field("altPositive", &AxisConfiguration::altPositive)
            .field("negative", &AxisConfiguration::negative)
            .field("altNegative", &AxisConfiguration::altNegative)
            .field("deadZone", &AxisConfiguration::deadZone)
            .field("gravity", &AxisConfiguration::gravity)
            .field("sensitivity", &AxisConfiguration::sensitivity)
            .field("snap", &AxisConfiguration::snap)
            .field("invert", &AxisConfiguration::invert)
            .field("type", &AxisConfiguration::type)
            .field("axis", &AxisConfiguration::axis)
            .field("joystick", &AxisConfiguration::joystick);
    }

    void Initialize(double realtimeSinceStartup);
    // The per-frame step.
    void Update(const AxisContext& context);

    float GetAxis(const engine::InputDevice& device) const;
    float GetAxisRaw(const engine::InputDevice& device) const;
    bool GetButton(const engine::InputDevice& device) const;
    bool GetButtonDown(const engine::InputDevice& device) const;
    bool GetButtonUp(const engine::InputDevice& device) const;
    bool AnyInput(const engine::InputDevice& device) const;
    bool AnyKey(const engine::InputDevice& device) const;
    bool AnyKeyDown(const engine::InputDevice& device) const;
    bool AnyKeyUp(const engine::InputDevice& device) const;

    void SetMouseAxis(int mouseAxis);
    void SetAnalogAxis(int joystickIndex, int joystickAxis);
    void SetAnalogButton(int joystickIndex, int joystickAxis);
    void SetRemoteAxisValue(float value);
    void SetRemoteButtonValue(bool down, bool justChanged);

    // Configuration fields only; runtime state is left as it is.
    void Copy(const AxisConfiguration& source);
    void Reset();
    void UpdateRawAxisName();

    static KeyCode StringToKey(std::string_view value);
    static InputType StringToInputType(std::string_view value);
    static std::shared_ptr<AxisConfiguration> Duplicate(const AxisConfiguration& source);

private:
    float deviceValue(const engine::InputDevice& device) const { return device.axis(_rawAxisId); }
    float deviceRaw(const engine::InputDevice& device) const { return device.axisRaw(_rawAxisId); }
    float result(float v) const { return invert ? -v : v; }
    void recordLast();
};

} // namespace game
