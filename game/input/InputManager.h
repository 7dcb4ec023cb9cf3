/*
 * Joins an engine component and the input model in one class and offers it in three ways: static
 * functions for game code, instance accessors, and private helpers with plain argument types for
 * calls by name. The static functions act on the current manager, whichever object they are called
 * through, while the accessors and helpers act on their own object. The lifecycle hooks decide
 * which manager is current, so static calls give real answers from the moment onCreate registers
 * one until onDestroy clears it.
 */
#pragma once
// The scene's input manager: the component that owns the input configuration model, advances it
// every frame before gameplay reads it, and answers the static operations for the current
// instance. Without a living manager the static operations log an error and answer neutral.
#include "engine/scene/Describe.h"
#include "engine/scene/Handle.h"
#include "game/input/InputModel.h"

namespace game {

// The static functions hide the InputModel methods of the same name, including overloads not
// repeated here. To reach this object's own method, write InputModel:: in front; a new overload in
// the model needs a matching static one to be callable through this class.
class InputManager final : public engine::Component, public InputModel {
public:
    static void describe(engine::Describe<InputManager>& d);

    // A file under the data folder ("input/input_config.xml") whose configurations and defaults
    // replace the configured ones at creation. With it, the player's own saved file in the
    // persistent data folder overrides them when it loads; one that does not load is set aside.
    std::string defaultConfigurations;

    // Returns a plain pointer that may be null. Fetch it again when needed instead of storing it,
    // as the manager can be destroyed with its scene unless it is kept across loads.
    static InputManager* Instance();

    // Queries by logical name.
    static float GetAxis(std::string_view name, PlayerID playerID = PlayerID::One);
    static float GetAxisRaw(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButton(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButtonDown(std::string_view name, PlayerID playerID = PlayerID::One);
    static bool GetButtonUp(std::string_view name, PlayerID playerID = PlayerID::One);
    // The three overloads differ by argument alone: none, a player, or a configuration name.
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
    // Without a second key, None is passed on, so the model receives two key arguments in either
    // case.
    static AxisPtr CreateButton(std::string_view inputConfigName, std::string_view buttonName,
                                KeyCode primaryKey, KeyCode secondaryKey = KeyCode::None);
    // Gravity comes before sensitivity, and both are floats, so swapped arguments compile without
    // a warning. The overload below puts two alternative keys ahead of them.
    static AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName,
                                     KeyCode positive, KeyCode negative, float gravity, float sensitivity);
    static AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName,
                                     KeyCode positive, KeyCode negative, KeyCode altPositive,
                                     KeyCode altNegative, float gravity, float sensitivity);
    static AxisPtr CreateMouseAxis(std::string_view inputConfigName, std::string_view axisName, int axis,
                                   float sensitivity);
    // Joystick and axis are neighbouring ints, and sensitivity and dead zone neighbouring floats,
    // so their order at the call site needs care.
    static AxisPtr CreateAnalogAxis(std::string_view inputConfigName, std::string_view axisName, int joystick,
                                    int axis, float sensitivity, float deadZone);
    static AxisPtr CreateRemoteAxis(std::string_view inputConfigName, std::string_view axisName);
    static AxisPtr CreateRemoteButton(std::string_view inputConfigName, std::string_view buttonName);
    static AxisPtr CreateAnalogButton(std::string_view inputConfigName, std::string_view buttonName,
                                      int joystick, int axis);
    static AxisPtr CreateEmptyAxis(std::string_view inputConfigName, std::string_view axisName);
    static bool DeleteAxisConfiguration(std::string_view inputConfigName, std::string_view axisName);
    // Unlike the queries above, this has no default player, so the caller must say whose
    // configuration is reset.
    static void ResetInputConfiguration(PlayerID playerID);
    static void Reinitialize();
    static void SetRemoteAxisValue(std::string_view axisName, float value);
    static void SetRemoteAxisValue(std::string_view inputConfigName, std::string_view axisName, float value);
    // The caller supplies both the state and whether it has just changed; nothing is worked out in
    // this class. The overload below names a configuration as well.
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
    // Differs from the instance accessor ignoreTimescale by its capital letter: this one asks the
    // current manager and answers false without one.
    static bool IgnoreTimescale();

    // The configuration file (in the persistent data folder by default).
    static bool Save();
    static bool Save(const std::filesystem::path& filename);
    static bool Save(IInputSaver* inputSaver);
    static bool Load();
    static bool Load(const std::filesystem::path& filename);
    // The loader is borrowed for the call; this class neither keeps nor deletes it.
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
    // Safe to compare with IsScanning, which reads false when no manager exists.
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
    // Writes to the device directly, while the queries above go through the model.
    static void ResetInputAxes();
    // Straight from the platform; neutral values where the device has no such sensor.
    static engine::Vector3 acceleration();
    static int accelerationEventCount();
    static std::vector<engine::AccelerationEvent> accelerationEvents();
    static engine::AccelerationEvent GetAccelerationEvent(int index);
    static engine::CompassReading compass();
    static engine::GyroReading gyro();
    static engine::LocationReading location();
    static engine::DeviceOrientation deviceOrientation();
    static std::string compositionString();
    static std::string inputString();
    static bool imeIsSelected();
    static engine::Vector2 compositionCursorPos();
    // The setters in this group, here and below, need a current manager to find the device;
    // without one the value is dropped and an error is logged.
    static void compositionCursorPos(engine::Vector2 position);
    static engine::IMECompositionMode imeCompositionMode();
    static void imeCompositionMode(engine::IMECompositionMode mode);
    static bool compensateSensors();
    static void compensateSensors(bool on);
    static bool multiTouchEnabled();
    static void multiTouchEnabled(bool on);

    // Instance accessors (also callable by name).
    std::vector<ConfigurationPtr>& inputConfigurations() { return _inputConfigurations; }
    // These getters return references to the stored strings, so a kept reference shows a later
    // change by the matching setter. Copy the string to hold on to the old name.
    const std::string& playerOneDefault() const { return _playerOneDefault; }
    const std::string& playerTwoDefault() const { return _playerTwoDefault; }
    const std::string& playerThreeDefault() const { return _playerThreeDefault; }
    const std::string& playerFourDefault() const { return _playerFourDefault; }
    // The setters store the name and do nothing else: no configuration is looked up or switched,
    // and an unknown name is not reported here.
    void playerOneDefault(std::string name) { _playerOneDefault = std::move(name); }
    void playerTwoDefault(std::string name) { _playerTwoDefault = std::move(name); }
    void playerThreeDefault(std::string name) { _playerThreeDefault = std::move(name); }
    void playerFourDefault(std::string name) { _playerFourDefault = std::move(name); }
    // There is a getter but no setter, because onCreate reads the field once and a later change
    // would have no effect.
    bool dontDestroyOnLoad() const { return _dontDestroyOnLoad; }
    bool ignoreTimescale() const { return _ignoreTimescale; }
    void ignoreTimescale(bool value) { _ignoreTimescale = value; }

    // Registers this manager or rejects it as a duplicate, so the other two hooks must cope with
    // both outcomes.
    void onCreate() override;
    void onUpdate() override;
    void onDestroy() override;

protected:
    void resetPlatformAxes() override;

private:
    // The one place that holds the current manager. No lock guards it, so creation, destruction
    // and static calls belong on the same thread.
    static engine::Ref<InputManager>& _instance();
    static engine::InputDevice* writableDevice();
    // Both loaders run from onCreate, this one before Awake and the next one after it, and just
    // when defaultConfigurations is not empty.
    void loadShippedConfigurations();
    void loadPlayerConfigurations();
    // The forms called by name.
    bool saveNamed() { return InputModel::Save(); }
    // Takes a string and builds the path here, so callers by name need no filesystem type. The
    // InputModel:: call keeps the work on this object instead of the current manager.
    bool saveNamedTo(std::string filename) { return InputModel::Save(std::filesystem::path(filename)); }
    bool loadNamed() { return InputModel::Load(); }
    bool loadNamedFrom(std::string filename) { return InputModel::Load(std::filesystem::path(filename)); }
    // Takes the player as a number from 0 to 3, and anything else is logged and ignored.
    void setConfigurationFor(std::string name, int playerID);
    std::string configurationNames() const;
    bool m_rejected = false; // a second manager, removed at the end of its first frame
};

} // namespace game
