#pragma once
// The scene's input manager: the component that owns the input configuration model, advances it
// every frame before gameplay reads it, and answers the static operations for the current
// instance. Without a living manager the static operations log an error and answer neutral.
#include "engine/scene/Describe.h"
#include "engine/scene/Handle.h"
#include "game/input/InputModel.h"

namespace game {

class InputManager final : public engine::Component, public InputModel {
public:
    static void describe(engine::Describe<InputManager>& d);

    static InputManager* Instance();

    // Queries by logical name.
    static float GetAxis(std::string_view name, PlayerID playerID = PlayerID::One);
    static float GetAxisRaw(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButton(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButtonDown(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButtonUp(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool AnyInput();
    static bool AnyInput(PlayerID playerID);
    static bool AnyInput(std::string_view inputConfigName);

    // Configurations and entries.
    static void SetInputConfiguration(std::string_view name, PlayerID playerID = PlayerID::One);
    static ConfigurationPtr GetInputConfiguration(std::string_view name);
    static ConfigurationPtr GetInputConfiguration(PlayerID playerID);
    static AxisPtr GetAxisConfiguration(std::string_view inputConfigName, std::string_view axisName);
    static AxisPtr GetAxisConfiguration(PlayerID playerID, std::string_view axisName);
    static ConfigurationPtr CreateInputConfiguration(std::string_view name);
    static bool DeleteInputConfiguration(std::string_view name);
    static AxisPtr CreateButton(std::string_view inputConfigName, std::string_view buttonName,
                                KeyCode primaryKey, KeyCode secondaryKey = KeyCode::None);
    static AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName,
                                     KeyCode positive, KeyCode negative, float gravity, float sensitivity);
    static AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName,
                                     KeyCode positive, KeyCode negative, KeyCode altPositive,
                                     KeyCode altNegative, float gravity, float sensitivity);
    static AxisPtr CreateMouseAxis(std::string_view inputConfigName, std::string_view axisName, int axis,
                                   float sensitivity);
    static AxisPtr CreateAnalogAxis(std::string_view inputConfigName, std::string_view axisName, int joystick,
                                    int axis, float sensitivity, float deadZone);
    static AxisPtr CreateRemoteAxis(std::string_view inputConfigName, std::string_view axisName);
    static AxisPtr CreateRemoteButton(std::string_view inputConfigName, std::string_view buttonName);
    static AxisPtr CreateAnalogButton(std::string_view inputConfigName, std::string_view buttonName,
                                      int joystick, int axis);
    static AxisPtr CreateEmptyAxis(std::string_view inputConfigName, std::string_view axisName);
    static bool DeleteAxisConfiguration(std::string_view inputConfigName, std::string_view axisName);
    static void ResetInputConfiguration(PlayerID playerID);
    static void Reinitialize();
    static void SetRemoteAxisValue(std::string_view axisName, float value);
    static void SetRemoteAxisValue(std::string_view inputConfigName, std::string_view axisName, float value);
    static void SetRemoteButtonValue(std::string_view buttonName, bool down, bool justChanged);
    static void SetRemoteButtonValue(std::string_view inputConfigName, std::string_view buttonName, bool down,
                                     bool justChanged);
    static void SetConfigurationDirty(std::string_view inputConfigName);

    static ConfigurationPtr CurrentConfiguration();
    static ConfigurationPtr PlayerOneConfiguration();
    static ConfigurationPtr PlayerTwoConfiguration();
    static ConfigurationPtr PlayerThreeConfiguration();
    static ConfigurationPtr PlayerFourConfiguration();
    static bool IsScanning();
    static bool IgnoreTimescale();

    // The configuration file (in the persistent data folder by default).
    static bool Save();
    static bool Save(const std::filesystem::path& filename);
    static bool Save(IInputSaver* inputSaver);
    static bool Load();
    static bool Load(const std::filesystem::path& filename);
    static bool Load(IInputLoader* inputLoader);

    // Scanning.
    static void StartKeyScan(KeyScanHandler scanHandler, float timeout, std::string_view cancelScanButton,
                             std::vector<std::any> userData = {});
    static void StartKeyboardButtonScan(KeyScanHandler scanHandler, float timeout,
                                        std::string_view cancelScanButton,
                                        std::vector<std::any> userData = {});
    static void StartMouseAxisScan(AxisScanHandler scanHandler, float timeout,
                                   std::string_view cancelScanButton, std::vector<std::any> userData = {});
    static void StartJoystickButtonScan(KeyScanHandler scanHandler, std::optional<int> joystick,
                                        float timeout, std::string_view cancelScanButton,
                                        std::vector<std::any> userData = {});
    static void StartJoystickAxisScan(AxisScanHandler scanHandler, std::optional<int> joystick, float timeout,
                                      std::string_view cancelScanButton, std::vector<std::any> userData = {});
    static void StartScan(const ScanSettings& settings, ScanHandler scanHandler);
    static void CancelScan();

    // Device pass-throughs (the frame's latched device state; neutral without a manager).
    static bool anyKey();
    static bool anyKeyDown();
    static engine::Vector2 mousePosition();
    static int touchCount();
    static engine::Touch GetTouch(int index);
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool GetMouseButton(int index);
    static bool GetMouseButtonDown(int index);
    static bool GetMouseButtonUp(int index);
    static bool mousePresent();
    static bool touchSupported();
    static std::vector<std::string> GetJoystickNames();
    static void ResetInputAxes();

    void onCreate() override;
    void onUpdate() override;
    void onDestroy() override;

protected:
    void resetPlatformAxes() override;

private:
    static engine::Ref<InputManager>& _instance();
    bool m_rejected = false; // a second manager, removed at the end of its first frame
};

} // namespace game
