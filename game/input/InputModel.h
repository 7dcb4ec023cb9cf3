/*
 * Holds the data and operations that sit between game code asking for names and a device supplied
 * through attach. Scene data or a load fills the public list and default names, and Awake or
 * Reinitialize turns them into private tables and slots. Update then has to run regularly so that
 * entries and scans advance, while the const queries can be made in between. The device
 * pass-throughs skip configurations altogether and answer neutrally without a device.
 */
#pragma once
// The input configuration model: named configurations of axis entries, four player slots, the
// per-frame update, queries by logical name, remote values, the configuration file and scans.
// A plain class so it runs without a scene; the InputManager component owns one and answers
// its static operations from it.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/input/InputDevice.h"
#include "game/input/InputConfiguration.h"
#include "game/input/InputEvent.h"
#include "game/input/InputScan.h"
#include "game/input/SaveLoadParameters.h"

namespace game {

// One reading of time, taken as a whole so that its values belong to the same moment. The zero
// defaults are what the model works with when no clock source is attached.
struct InputClock {
    // Used to initialise and update entries whatever the time scale, and for scan timeouts when
    // _ignoreTimescale is set.
    double realtimeSinceStartup = 0;
    double time = 0;     // scaled game time
    float deltaTime = 0; // scaled frame time
};

// Configurations and entries are shared pointers because the list, the tables, the slots and
// callers can all hold the same object. Removing one from the model therefore does not invalidate
// a pointer that a caller still has.
class InputModel {
public:
    using ConfigurationPtr = std::shared_ptr<InputConfiguration>;
    using AxisPtr = std::shared_ptr<AxisConfiguration>;

    InputModel();
    virtual ~InputModel() = default;
    // Copying is disabled: a copy would share the same configurations and entries, and two models
    // would then advance the same state.
    InputModel(const InputModel&) = delete;
    InputModel& operator=(const InputModel&) = delete;

    // Where device state and time come from. The device must outlive the model's use of it.
    void attach(const engine::InputDevice* device, std::function<InputClock()> clock);
    // May be null, unlike dev(), which falls back to a neutral device.
    const engine::InputDevice* device() const { return m_device; }

    // Configuration (scene data).
    std::vector<ConfigurationPtr> _inputConfigurations;
    // Names, not pointers, looked up during initialisation. Changing one later has no effect on
    // the slots until Reinitialize.
    std::string _playerOneDefault, _playerTwoDefault, _playerThreeDefault, _playerFourDefault;
    bool _dontDestroyOnLoad = false;
    // Passed to the entries at each update and also selects the clock for scan timeouts, so it
    // should stay unchanged while a scan runs.
    bool _ignoreTimescale = false;
    // Folder of the default configuration file.
    std::filesystem::path persistentDataPath = ".";

    // Raised when SetInputConfiguration really changes a slot, with the player concerned.
    // Initialisation and deletion also alter slots but do not raise it.
    InputEvent<PlayerID> ConfigurationChanged;
    // Carries the name given to SetConfigurationDirty, which may be one that no configuration has.
    InputEvent<const std::string&> ConfigurationDirty;
    InputEvent<> Loaded;
    InputEvent<> Saved;
    // Raised in Update once for each filled slot, after that slot's entries have advanced and
    // before the next slot is handled.
    InputEvent<PlayerID> RemoteUpdate; // RemoteUpdateDelegate

    // Creation steps after the instance check: key list, lookup tables, raw names, Initialise.
    void Awake();
    // To be called after editing _inputConfigurations or the default names directly. It also puts
    // every slot back to its default.
    void Reinitialize() { Initialize(); }
    // The per-frame update: every active slot's entries, then the running scan.
    void Update();

    // Queries by logical name (log an error and answer neutral for an unknown name).
    float GetAxis(std::string_view name, PlayerID playerID) const;
    float GetAxisRaw(std::string_view name, PlayerID playerID) const;
    bool GetButton(std::string_view name, PlayerID playerID) const;
    bool GetButtonDown(std::string_view name, PlayerID playerID) const;
    bool GetButtonUp(std::string_view name, PlayerID playerID) const;
    bool AnyInput() const;
    bool AnyInput(PlayerID playerID) const;
    bool AnyInput(std::string_view inputConfigName) const;

    // Configurations and entries.
    void SetInputConfiguration(std::string_view name) { SetInputConfiguration(name, PlayerID::One); }
    // Refuses a configuration that another player holds, so to swap two configurations between
    // players a third one has to be assigned in between.
    void SetInputConfiguration(std::string_view name, PlayerID playerID);
    ConfigurationPtr GetInputConfiguration(std::string_view name) const;
    ConfigurationPtr GetInputConfiguration(PlayerID playerID) const;
    AxisPtr GetAxisConfiguration(std::string_view inputConfigName, std::string_view axisName) const;
    AxisPtr GetAxisConfiguration(PlayerID playerID, std::string_view axisName) const;
    // Returns null when the name is taken; the existing configuration is left untouched.
    ConfigurationPtr CreateInputConfiguration(std::string_view name);
    bool DeleteInputConfiguration(std::string_view name);
    AxisPtr CreateButton(std::string_view inputConfigName, std::string_view buttonName, KeyCode primaryKey,
                         KeyCode secondaryKey = KeyCode::None);
    AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName, KeyCode positive,
                              KeyCode negative, float gravity, float sensitivity);
    AxisPtr CreateDigitalAxis(std::string_view inputConfigName, std::string_view axisName, KeyCode positive,
                              KeyCode negative, KeyCode altPositive, KeyCode altNegative, float gravity,
                              float sensitivity);
    // Like the other create methods, returns null after logging when the configuration is unknown,
    // the name is already used or an index is out of range.
    AxisPtr CreateMouseAxis(std::string_view inputConfigName, std::string_view axisName, int axis,
                            float sensitivity);
    AxisPtr CreateAnalogAxis(std::string_view inputConfigName, std::string_view axisName, int joystick,
                             int axis, float sensitivity, float deadZone);
    AxisPtr CreateRemoteAxis(std::string_view inputConfigName, std::string_view axisName);
    AxisPtr CreateRemoteButton(std::string_view inputConfigName, std::string_view buttonName);
    AxisPtr CreateAnalogButton(std::string_view inputConfigName, std::string_view buttonName, int joystick,
                               int axis);
    AxisPtr CreateEmptyAxis(std::string_view inputConfigName, std::string_view axisName);
    bool DeleteAxisConfiguration(std::string_view inputConfigName, std::string_view axisName);
    void ResetInputConfiguration(PlayerID playerID);
    // The forms without a configuration name act on player one's slot.
    void SetRemoteAxisValue(std::string_view axisName, float value);
    void SetRemoteAxisValue(std::string_view inputConfigName, std::string_view axisName, float value);
    void SetRemoteButtonValue(std::string_view buttonName, bool down, bool justChanged);
    void SetRemoteButtonValue(std::string_view inputConfigName, std::string_view buttonName, bool down,
                              bool justChanged);
    void SetConfigurationDirty(std::string_view inputConfigName);

    // The same pointer as PlayerOneConfiguration(), and null while that slot is empty.
    ConfigurationPtr CurrentConfiguration() const { return _playerOneConfig; }
    ConfigurationPtr PlayerOneConfiguration() const { return _playerOneConfig; }
    ConfigurationPtr PlayerTwoConfiguration() const { return _playerTwoConfig; }
    ConfigurationPtr PlayerThreeConfiguration() const { return _playerThreeConfig; }
    ConfigurationPtr PlayerFourConfiguration() const { return _playerFourConfig; }
    bool IgnoreTimescale() const { return _ignoreTimescale; }

    // The configuration file.
    bool Save();                                      // persistentDataPath / "input_config.xml"
    bool Save(const std::filesystem::path& filename); // InputSaverXML
    bool Save(IInputSaver* inputSaver);               // raises Saved on success
    bool Load();                                      // the default file, when it exists
    bool Load(const std::filesystem::path& filename); // InputLoaderXML
    bool Load(IInputLoader* inputLoader);             // applies, re-initialises, raises Loaded
    SaveLoadParameters GetSaveParameters() const;
    void Load(const SaveLoadParameters* parameters); // no re-initialisation, no event
    std::filesystem::path DefaultConfigurationFile() const { return persistentDataPath / "input_config.xml"; }

    // Scanning.
    void StartKeyScan(KeyScanHandler scanHandler, float timeout, std::string_view cancelScanButton,
                      std::vector<std::any> userData = {});
    void StartKeyboardButtonScan(KeyScanHandler scanHandler, float timeout, std::string_view cancelScanButton,
                                 std::vector<std::any> userData = {});
    void StartMouseAxisScan(AxisScanHandler scanHandler, float timeout, std::string_view cancelScanButton,
                            std::vector<std::any> userData = {});
    void StartJoystickButtonScan(KeyScanHandler scanHandler, std::optional<int> joystick, float timeout,
                                 std::string_view cancelScanButton, std::vector<std::any> userData = {});
    void StartJoystickAxisScan(AxisScanHandler scanHandler, std::optional<int> joystick, float timeout,
                               std::string_view cancelScanButton, std::vector<std::any> userData = {});
    // The general form behind the other Start methods. One scan runs at a time, and starting
    // another first ends the current one with an empty result. The handler returns true to accept
    // a candidate and false to keep scanning.
    void StartScan(const ScanSettings& settings, ScanHandler scanHandler);
    // The handler of a running scan is called with an empty result before this returns. When idle
    // it has no visible effect.
    void CancelScan();
    // Also false while the handler is being called, because the flags are cleared for the length
    // of that call.
    bool IsScanning() const { return _scanFlags != ScanFlags::None; }

    // Device pass-throughs.
    bool anyKey() const { return m_device && m_device->anyKey(); }
    bool anyKeyDown() const { return m_device && m_device->anyKeyDown(); }
    engine::Vector2 mousePosition() const { return m_device ? m_device->mousePosition() : engine::Vector2(); }
    int touchCount() const { return m_device ? m_device->touchCount() : 0; }
    // The index is passed on unchecked when a device is attached, so callers should stay below
    // touchCount().
    engine::Touch GetTouch(int index) const { return m_device ? m_device->getTouch(index) : engine::Touch(); }
    bool GetKey(KeyCode key) const { return m_device && m_device->getKey(key); }
    bool GetKeyDown(KeyCode key) const { return m_device && m_device->getKeyDown(key); }
    bool GetKeyUp(KeyCode key) const { return m_device && m_device->getKeyUp(key); }
    bool GetMouseButton(int index) const { return m_device && m_device->getMouseButton(index); }
    bool GetMouseButtonDown(int index) const { return m_device && m_device->getMouseButtonDown(index); }
    bool GetMouseButtonUp(int index) const { return m_device && m_device->getMouseButtonUp(index); }
    bool mousePresent() const { return m_device && m_device->mousePresent(); }
    std::vector<std::string> GetJoystickNames() const;
    // Straight from the platform (neutral without a device).
    engine::Vector3 acceleration() const { return dev().acceleration(); }
    int accelerationEventCount() const { return dev().accelerationEventCount(); }
    std::vector<engine::AccelerationEvent> accelerationEvents() const { return dev().accelerationEvents(); }
    engine::AccelerationEvent GetAccelerationEvent(int index) const {
        return dev().getAccelerationEvent(index);
    }
    engine::CompassReading compass() const { return dev().compass(); }
    engine::GyroReading gyro() const { return dev().gyro(); }
    engine::LocationReading location() const { return dev().location(); }
    engine::DeviceOrientation deviceOrientation() const { return dev().deviceOrientation(); }
    std::string compositionString() const { return dev().compositionString(); }
    std::string inputString() const { return dev().inputString(); }
    bool imeIsSelected() const { return dev().imeIsSelected(); }
    engine::Vector2 compositionCursorPos() const { return dev().compositionCursorPos(); }
    engine::IMECompositionMode imeCompositionMode() const { return dev().imeCompositionMode(); }
    bool touchSupported() const { return dev().touchSupported(); }
    bool compensateSensors() const { return dev().compensateSensors(); }
    bool multiTouchEnabled() const { return dev().multiTouchEnabled(); }

    // Built at Awake.
    std::vector<KeyCode> _keys;
    // Awake writes one name per mouse axis into this fixed array, so
    // AxisConfiguration::MaxMouseAxes must not exceed its size of 3.
    std::array<std::string, 3> _rawMouseAxes;
    std::vector<std::string> _rawJoystickAxes; // 308: index J * 28 + A

protected:
    // Hook for ResetInputAxes of the platform, called at the end of Initialise.
    virtual void resetPlatformAxes() {}

private:
    using AxisMap = std::unordered_map<std::string, AxisPtr, StringHash, std::equal_to<>>;

    void Initialize();
    // The source is called afresh each time, so code that needs consistent values within a frame
    // should keep the result, as Update does.
    InputClock clock() const { return m_clock ? m_clock() : InputClock(); }
    const engine::InputDevice& dev() const;
    double scanClock() const;
    ConfigurationPtr& slot(PlayerID id);
    const ConfigurationPtr& slot(PlayerID id) const;
    // Returns null both for an empty slot and for an unknown name, and leaves logging to the
    // caller.
    const AxisConfiguration* find(std::string_view name, PlayerID playerID) const;
    // build returns false to refuse the entry, which is then discarded without a trace in the list
    // or table.
    AxisPtr addEntry(std::string_view inputConfigName, std::string_view axisName,
                     const std::function<bool(AxisConfiguration&)>& build);
    void ScanUpdate();
    void endScanEmpty();
    bool offer(const ScanResult& candidate);

    // Not owned; the model never deletes it.
    const engine::InputDevice* m_device = nullptr;
    std::function<InputClock()> m_clock;

    // A null slot means the player has no configuration. Through these pointers a configuration
    // stays alive even after it has left the list.
    ConfigurationPtr _playerOneConfig, _playerTwoConfig, _playerThreeConfig, _playerFourConfig;
    // Keys are copies of the configuration names, so renaming a configuration does not move it
    // here. The transparent hash and comparison let a string_view be looked up without building a
    // std::string.
    std::unordered_map<std::string, ConfigurationPtr, StringHash, std::equal_to<>> _configurationTable;
    // Configuration name first, then entry name. Create and delete methods must change this
    // together with the axes list of the configuration, since queries read this table and Update
    // reads the list.
    std::unordered_map<std::string, AxisMap, StringHash, std::equal_to<>> _axesTable;

    // Scan state.
    ScanHandler _scanHandler;
    ScanResult _scanResult;
    // Doubles as the running flag: None means idle, so each path that ends a scan has to reset it.
    ScanFlags _scanFlags = ScanFlags::None;
    // A button name in player one's configuration; when empty, the scan can end by timeout or
    // CancelScan but not by a button.
    std::string _cancelScanButton;
    // Kept as double because it is subtracted from a clock that grows for the whole run, where a
    // float would gradually lose fine steps.
    double _scanStartTime = 0;
    float _scanTimeout = 0;
    // Empty means every joystick is examined, which is different from 0, the first one.
    std::optional<int> _scanJoystick;
    std::any _scanUserData;
    uint64_t m_scanGeneration = 0; // bumped by every start and end, to see a handler's own changes
};

} // namespace game
