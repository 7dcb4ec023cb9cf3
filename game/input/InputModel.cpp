/*
 * Turns logical axis and button names into device readings by way of named configurations, lookup
 * tables and four player slots. Awake and Initialize build the tables and slots from
 * _inputConfigurations, so they must run before queries can find configurations placed in that
 * list directly. Each Update advances the entries of the filled slots, then lets a running scan
 * offer raw device input to its handler until a candidate is accepted, the scan is cancelled or
 * time runs out. The create and delete methods keep list and tables in step, while a loader's
 * result replaces the list and goes through Initialize. Handlers may call back into the model, so
 * scan state is put away before one runs and a generation counter shows whether it changed the
 * scan.
 */
#include "game/input/InputModel.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "engine/core/Log.h"
#include "game/input/InputLoaderXML.h"
#include "game/input/InputSaverXML.h"

namespace game {

using engine::Log;

namespace {

// Slots are visited in this order, so player one's entries are updated first, and when several
// slots could match a name it is the lowest player that SetInputConfiguration reports.
constexpr PlayerID kSlots[] = {PlayerID::One, PlayerID::Two, PlayerID::Three, PlayerID::Four};

// Stands in while no device is attached, so queries can pass a reference without testing for null
// at each step. It is built on first use and shared by every model.
const engine::InputDevice& noDevice() {
    static const engine::InputDevice device;
    return device;
}

std::string inQuotes(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Nothing limits repeats: a caller that asks for an unknown name every frame gets this message
// every frame.
void axisMissing(std::string_view name, PlayerID id) {
    Log::error("An axis named " + inQuotes(name) +
               " does not exist in the active input configuration for player " + std::string(toString(id)));
}

void buttonMissing(std::string_view name, PlayerID id) {
    Log::error("An button named " + inQuotes(name) +
               " does not exist in the active input configuration for player " + std::string(toString(id)));
}

void configurationMissing(std::string_view name) {
    Log::error("An input configuration named " + inQuotes(name) + " does not exist");
}

// The pointer form of any_cast yields null, not an exception, when the any is empty or holds
// another type, and the shared empty list is returned instead. Otherwise the result refers into
// userData itself, so it is valid only as long as that any lives and is unchanged.
const std::vector<std::any>& listOf(const std::any& userData) {
    static const std::vector<std::any> empty;
    const auto* list = std::any_cast<std::vector<std::any>>(&userData);
    return list ? *list : empty;
}

} // namespace

InputModel::InputModel() = default;

const engine::InputDevice& InputModel::dev() const {
    return m_device ? *m_device : noDevice();
}

// Both arguments may be empty: queries then read noDevice() and clock() returns zeros. Attaching
// again replaces the pair and leaves configurations, slots and a running scan as they are.
void InputModel::attach(const engine::InputDevice* device, std::function<InputClock()> clockSource) {
    m_device = device;
    m_clock = std::move(clockSource);
}

// Returns the slot by reference so callers can assign or reset it. An id outside Two to Four,
// including an invalid one, selects player one. Since the reference follows the slot, code that
// runs handlers must copy the pointer first, as Update does.
InputModel::ConfigurationPtr& InputModel::slot(PlayerID id) {
    switch (id) {
    case PlayerID::Two:
        return _playerTwoConfig;
    case PlayerID::Three:
        return _playerThreeConfig;
    case PlayerID::Four:
        return _playerFourConfig;
    default:
        return _playerOneConfig;
    }
}

// Reuses the mapping above so the switch exists once. The cast removes const only to make the
// call, and the result is handed out as const again.
const InputModel::ConfigurationPtr& InputModel::slot(PlayerID id) const {
    return const_cast<InputModel*>(this)->slot(id);
}

// Lists are cleared or overwritten before they are filled, so a second call does not double the
// raw axis names.
void InputModel::Awake() {
    auto all = engine::allKeyCodes();
    _keys.assign(all.begin(), all.end());
    _configurationTable.clear();
    _axesTable.clear();
    for (int i = 0; i < AxisConfiguration::MaxMouseAxes; ++i)
        _rawMouseAxes[size_t(i)] = "mouse_axis_" + std::to_string(i);
    _rawJoystickAxes.clear();
    _rawJoystickAxes.reserve(size_t(AxisConfiguration::MaxJoysticks * AxisConfiguration::MaxJoystickAxes));
    // The joystick is the outer loop and the axis the inner one, which fixes the position of each
    // name. With 28 axes per joystick, "joy_2_axis_5" lands at 2 * 28 + 5 = 61.
    for (int j = 0; j < AxisConfiguration::MaxJoysticks; ++j)
        for (int a = 0; a < AxisConfiguration::MaxJoystickAxes; ++a)
            _rawJoystickAxes.push_back("joy_" + std::to_string(j) + "_axis_" + std::to_string(a));
    Initialize();
}

// Rebuilds everything derived from _inputConfigurations and the default names. Slots go back to
// their defaults, so a choice made through SetInputConfiguration is lost, and ConfigurationChanged
// is not raised. With an empty list it stops after clearing, leaving all four slots null and the
// platform hook uncalled.
void InputModel::Initialize() {
    for (PlayerID id : kSlots)
        slot(id).reset();
    // Cleared even for an empty list, so no table keeps pointing at discarded configurations.
    _configurationTable.clear();
    _axesTable.clear();
    if (_inputConfigurations.empty()) return;

    // The first configuration with a given name wins. A later one with the same name stays in
    // _inputConfigurations but cannot be found by name, and null pointers are skipped.
    for (const ConfigurationPtr& config : _inputConfigurations) {
        if (!config) continue;
        if (_configurationTable.contains(config->name)) {
            Log::warning("An input configuration named " + inQuotes(config->name) +
                         " already exists in the lookup table");
            continue;
        }
        _configurationTable.emplace(config->name, config);
        // The operator creates the inner map even when the configuration has no entries, so a
        // registered configuration has an axis table to search.
        AxisMap& axes = _axesTable[config->name];
        for (const AxisPtr& axis : config->axes) {
            if (!axis) continue;
            // The first entry wins here too. A later duplicate is unreachable by name, yet it
            // remains in config->axes, so Update still advances it and AnyInput still counts it.
            if (axes.contains(axis->name)) {
                Log::warning("Input configuration " + inQuotes(config->name) +
                             " already contains an axis named " + inQuotes(axis->name));
                continue;
            }
            axes.emplace(axis->name, axis);
        }
    }

    // An empty or unknown default name gives null without logging, which leaves the slot unfilled.
    // Unknown names are therefore silent here, unlike in SetInputConfiguration.
    auto pick = [&](const std::string& name) -> ConfigurationPtr {
        if (name.empty()) return nullptr;
        auto it = _configurationTable.find(name);
        return it == _configurationTable.end() ? nullptr : it->second;
    };
    _playerOneConfig = pick(_playerOneDefault);
    // Player one alone has a fallback, the first non-null configuration in list order, because the
    // short forms and scans depend on that slot. If the default is "B" but the list holds only
    // "A", player one gets "A", while another player asking for "B" gets nothing.
    if (!_playerOneConfig)
        for (const ConfigurationPtr& c : _inputConfigurations)
            if (c) {
                _playerOneConfig = c;
                break;
            }
    _playerTwoConfig = pick(_playerTwoDefault);
    _playerThreeConfig = pick(_playerThreeDefault);
    _playerFourConfig = pick(_playerFourDefault);

    // One clock reading serves all entries, so they start from the same moment. The loop walks the
    // configuration list and not the slots, so configurations that no player uses yet are
    // initialised as well.
    double now = clock().realtimeSinceStartup;
    for (const ConfigurationPtr& config : _inputConfigurations)
        if (config)
            for (const AxisPtr& axis : config->axes)
                if (axis) axis->Initialize(now);
    resetPlatformAxes();
}

// Slots without a configuration are passed over and raise no RemoteUpdate. Entries of
// configurations outside the slots do not advance.
void InputModel::Update() {
    // Read once per call, so every entry in this frame works with the same time and delta.
    InputClock c = clock();
    AxisContext ctx{m_device, c.realtimeSinceStartup, c.deltaTime, _ignoreTimescale};
    for (PlayerID id : kSlots) {
        ConfigurationPtr config = slot(id); // kept alive even if a handler below removes it
        if (!config) continue;
        // Goes by index and reads the size again at each step, so the loop does not hold an
        // iterator that a change to the vector would invalidate. Null entries are skipped.
        for (size_t i = 0; i < config->axes.size(); ++i)
            if (AxisConfiguration* axis = config->axes[i].get()) axis->Update(ctx);
        RemoteUpdate.raise(id);
    }
    // Runs after the slots, so the cancel button is tested against this frame's entry state. That
    // button is looked up for player one, so a scan without a player one configuration ends with
    // an empty result instead of waiting.
    if (IsScanning()) {
        if (_playerOneConfig)
            ScanUpdate();
        else
            endScanEmpty();
    }
}

// Two lookups: the slot gives the configuration's name, and that name selects the axis table. An
// entry put into config->axes by hand, or a configuration renamed after Initialize, is therefore
// not matched until the tables are rebuilt. The raw pointer is borrowed from the table and must
// not be kept past a delete or rebuild.
const AxisConfiguration* InputModel::find(std::string_view name, PlayerID playerID) const {
    const ConfigurationPtr& config = slot(playerID);
    if (!config) return nullptr;
    auto table = _axesTable.find(config->name);
    if (table == _axesTable.end()) return nullptr;
    auto it = table->second.find(name);
    return it == table->second.end() ? nullptr : it->second.get();
}

// The entry is read against the currently attached device at the moment of the call. An unknown
// name and an empty slot take the same path: an error is logged and zero is returned.
float InputModel::GetAxis(std::string_view name, PlayerID playerID) const {
    if (const AxisConfiguration* a = find(name, playerID))
        return a->GetAxis(m_device ? *m_device : noDevice());
    axisMissing(name, playerID);
    return 0.0f;
}

float InputModel::GetAxisRaw(std::string_view name, PlayerID playerID) const {
    if (const AxisConfiguration* a = find(name, playerID))
        return a->GetAxisRaw(m_device ? *m_device : noDevice());
    axisMissing(name, playerID);
    return 0.0f;
}

// The button queries share the path of GetAxis and answer false where it answers zero, so false
// can mean either not pressed or not found. The log tells the two apart.
bool InputModel::GetButton(std::string_view name, PlayerID playerID) const {
    if (const AxisConfiguration* a = find(name, playerID))
        return a->GetButton(m_device ? *m_device : noDevice());
    buttonMissing(name, playerID);
    return false;
}

bool InputModel::GetButtonDown(std::string_view name, PlayerID playerID) const {
    if (const AxisConfiguration* a = find(name, playerID))
        return a->GetButtonDown(m_device ? *m_device : noDevice());
    buttonMissing(name, playerID);
    return false;
}

bool InputModel::GetButtonUp(std::string_view name, PlayerID playerID) const {
    if (const AxisConfiguration* a = find(name, playerID))
        return a->GetButtonUp(m_device ? *m_device : noDevice());
    buttonMissing(name, playerID);
    return false;
}

namespace {
// A null configuration counts as no input, so callers can pass an empty slot. The loop stops at
// the first entry that reports input.
bool anyInputOf(const InputConfiguration* config, const engine::InputDevice& device) {
    if (!config) return false;
    for (const auto& a : config->axes)
        if (a && a->AnyInput(device)) return true;
    return false;
}
} // namespace

bool InputModel::AnyInput() const {
    for (PlayerID id : kSlots)
        if (AnyInput(id)) return true;
    return false;
}

bool InputModel::AnyInput(PlayerID playerID) const {
    return anyInputOf(slot(playerID).get(), m_device ? *m_device : noDevice());
}

// Works on any registered configuration, including one that no player uses and whose entries
// Update does not advance. An unknown name answers false without logging.
bool InputModel::AnyInput(std::string_view inputConfigName) const {
    auto it = _configurationTable.find(inputConfigName);
    return it != _configurationTable.end() && anyInputOf(it->second.get(), m_device ? *m_device : noDevice());
}

// A configuration already held by any slot is not assigned again. If player two holds "Pad",
// asking for "Pad" for player one logs an error and changes nothing; asking for it for player two
// returns quietly, with no reset and no event. On a real change the entries are reset before
// ConfigurationChanged is raised, so listeners see them afterwards.
void InputModel::SetInputConfiguration(std::string_view name, PlayerID playerID) {
    for (PlayerID id : kSlots) {
        const ConfigurationPtr& active = slot(id);
        if (!active || active->name != name) continue;
        if (id != playerID)
            Log::error("The input configuration named " + inQuotes(name) +
                       " is already being used by player " + std::string(toString(id)));
        return;
    }
    auto it = _configurationTable.find(name);
    if (it == _configurationTable.end()) {
        configurationMissing(name);
        return;
    }
    ConfigurationPtr config = it->second;
    slot(playerID) = config;
    for (const AxisPtr& a : config->axes)
        if (a) a->Reset();
    ConfigurationChanged.raise(playerID);
}

InputModel::ConfigurationPtr InputModel::GetInputConfiguration(std::string_view name) const {
    auto it = _configurationTable.find(name);
    return it == _configurationTable.end() ? nullptr : it->second;
}

InputModel::ConfigurationPtr InputModel::GetInputConfiguration(PlayerID playerID) const {
    return slot(playerID);
}

// Returns null without logging when either name is unknown, so the caller decides whether that is
// an error. The setters for remote values rely on this and log their own message.
InputModel::AxisPtr InputModel::GetAxisConfiguration(std::string_view inputConfigName,
                                                     std::string_view axisName) const {
    auto table = _axesTable.find(inputConfigName);
    if (table == _axesTable.end()) return nullptr;
    auto it = table->second.find(axisName);
    return it == table->second.end() ? nullptr : it->second;
}

InputModel::AxisPtr InputModel::GetAxisConfiguration(PlayerID playerID, std::string_view axisName) const {
    const ConfigurationPtr& config = slot(playerID);
    return config ? GetAxisConfiguration(config->name, axisName) : nullptr;
}

// The new configuration is registered in the list and both tables at once, so entries can be added
// without calling Initialize. It is not given to a player: SetInputConfiguration has to do that.
InputModel::ConfigurationPtr InputModel::CreateInputConfiguration(std::string_view name) {
    if (_configurationTable.contains(name)) {
        Log::error("An input configuration named " + inQuotes(name) + " already exists");
        return nullptr;
    }
    auto config = std::make_shared<InputConfiguration>(std::string(name));
    _inputConfigurations.push_back(config);
    _configurationTable.emplace(config->name, config);
    // Makes sure an axis table exists for the name and that it starts empty, even if one was left
    // behind under the same name.
    _axesTable[config->name].clear();
    return config;
}

// Removes the configuration from the list, both tables and any slot that uses it. Such a slot
// stays empty until SetInputConfiguration or Initialize fills it, and no event is raised.
bool InputModel::DeleteInputConfiguration(std::string_view name) {
    auto it = _configurationTable.find(name);
    if (it == _configurationTable.end()) return false;
    // Held until the end of the method, so name may be a view of this configuration's own name and
    // still be read after the table entries are gone.
    ConfigurationPtr config = it->second;
    _configurationTable.erase(it);
    if (auto t = _axesTable.find(name); t != _axesTable.end()) _axesTable.erase(t);
    std::erase(_inputConfigurations, config);
    for (PlayerID id : kSlots)
        if (slot(id) && slot(id)->name == name) slot(id).reset();
    return true;
}

// Shared path of the create methods: find the configuration, refuse a duplicate name, let build
// fill in the new entry, then publish it in both the list and the axis table. Any failure returns
// null before something is added. The callback is used only during this call, which is why callers
// can capture their parameters by reference.
InputModel::AxisPtr InputModel::addEntry(std::string_view inputConfigName, std::string_view axisName,
                                         const std::function<bool(AxisConfiguration&)>& build) {
    auto it = _configurationTable.find(inputConfigName);
    if (it == _configurationTable.end()) {
        configurationMissing(inputConfigName);
        return nullptr;
    }
    AxisMap& axes = _axesTable[it->second->name];
    if (axes.contains(axisName)) {
        Log::error("The input configuration named " + std::string(inputConfigName) +
                   " already contains an axis configuration named " + std::string(axisName));
        return nullptr;
    }
    auto axis = std::make_shared<AxisConfiguration>(std::string(axisName));
    if (!build(*axis)) return nullptr;
    // Initialize() only reaches entries that existed when it ran, so an entry added later gets the
    // same step here, before it becomes visible to Update and queries.
    axis->Initialize(clock().realtimeSinceStartup);
    it->second->axes.push_back(axis);
    axes.emplace(axis->name, axis);
    return axis;
}

InputModel::AxisPtr InputModel::CreateButton(std::string_view cfg, std::string_view name, KeyCode primaryKey,
                                             KeyCode secondaryKey) {
    return addEntry(cfg, name, [&](AxisConfiguration& a) {
        a.type = InputType::Button;
        a.positive = primaryKey;
        a.altPositive = secondaryKey;
        return true;
    });
}

InputModel::AxisPtr InputModel::CreateDigitalAxis(std::string_view cfg, std::string_view name,
                                                  KeyCode positive, KeyCode negative, float gravity,
                                                  float sensitivity) {
    // Passes KeyCode::None for both alternate keys and leaves the rest to the longer overload, so
    // there is one place that fills in a digital axis.
    return CreateDigitalAxis(cfg, name, positive, negative, KeyCode::None, KeyCode::None, gravity,
                             sensitivity);
}

InputModel::AxisPtr InputModel::CreateDigitalAxis(std::string_view cfg, std::string_view name,
                                                  KeyCode positive, KeyCode negative, KeyCode altPositive,
                                                  KeyCode altNegative, float gravity, float sensitivity) {
    return addEntry(cfg, name, [&](AxisConfiguration& a) {
        a.type = InputType::DigitalAxis;
        a.positive = positive;
        a.negative = negative;
        a.altPositive = altPositive;
        a.altNegative = altNegative;
        a.gravity = gravity;
        a.sensitivity = sensitivity;
        return true;
    });
}

InputModel::AxisPtr InputModel::CreateMouseAxis(std::string_view cfg, std::string_view name, int axis,
                                                float sensitivity) {
    return addEntry(cfg, name, [&](AxisConfiguration& a) {
        // The range test sits inside the callback, so an unknown configuration or a duplicate name
        // is reported first. Returning false makes addEntry drop the unfinished entry.
        if (axis < 0 || axis >= AxisConfiguration::MaxMouseAxes) {
            Log::error("Mouse axis is out of range. Cannot create new mouse axis.");
            return false;
        }
        a.type = InputType::MouseAxis;
        a.axis = axis;
        a.sensitivity = sensitivity;
        return true;
    });
}

InputModel::AxisPtr InputModel::CreateAnalogAxis(std::string_view cfg, std::string_view name, int joystick,
                                                 int axis, float sensitivity, float deadZone) {
    return addEntry(cfg, name, [&](AxisConfiguration& a) {
        // Valid indices run from zero to one below the limit: with 28 axes, 27 is accepted and 28
        // refused. The axis is tested before the joystick, so if both are wrong only the axis is
        // logged.
        if (axis < 0 || axis >= AxisConfiguration::MaxJoystickAxes) {
            Log::error("Joystick axis is out of range. Cannot create new analog axis.");
            return false;
        }
        if (joystick < 0 || joystick >= AxisConfiguration::MaxJoysticks) {
            Log::error("Joystick is out of range. Cannot create new analog axis.");
            return false;
        }
        a.type = InputType::AnalogAxis;
        a.axis = axis;
        a.joystick = joystick;
        a.sensitivity = sensitivity;
        a.deadZone = deadZone;
        return true;
    });
}

// No key or device axis is stored; values are meant to arrive through SetRemoteAxisValue, for
// instance from a RemoteUpdate handler.
InputModel::AxisPtr InputModel::CreateRemoteAxis(std::string_view cfg, std::string_view name) {
    return addEntry(cfg, name, [](AxisConfiguration& a) {
        a.type = InputType::RemoteAxis;
        return true;
    });
}

InputModel::AxisPtr InputModel::CreateRemoteButton(std::string_view cfg, std::string_view name) {
    return addEntry(cfg, name, [](AxisConfiguration& a) {
        a.type = InputType::RemoteButton;
        return true;
    });
}

InputModel::AxisPtr InputModel::CreateAnalogButton(std::string_view cfg, std::string_view name, int joystick,
                                                   int axis) {
    return addEntry(cfg, name, [&](AxisConfiguration& a) {
        if (axis < 0 || axis >= AxisConfiguration::MaxJoystickAxes) {
            Log::error("Joystick axis is out of range. Cannot create new analog button.");
            return false;
        }
        if (joystick < 0 || joystick >= AxisConfiguration::MaxJoysticks) {
            Log::error("Joystick is out of range. Cannot create new analog button.");
            return false;
        }
        a.type = InputType::AnalogButton;
        a.axis = axis;
        a.joystick = joystick;
        return true;
    });
}

// The entry keeps the defaults of AxisConfiguration, and the caller sets it up through the
// returned pointer. Index ranges are not checked on this path.
InputModel::AxisPtr InputModel::CreateEmptyAxis(std::string_view cfg, std::string_view name) {
    return addEntry(cfg, name, [](AxisConfiguration&) { return true; });
}

// Takes the entry out of the table and the configuration's list together. Leaving it in the list
// would keep it updating although no name reaches it.
bool InputModel::DeleteAxisConfiguration(std::string_view inputConfigName, std::string_view axisName) {
    auto config = _configurationTable.find(inputConfigName);
    auto table = _axesTable.find(inputConfigName);
    if (config == _configurationTable.end() || table == _axesTable.end()) return false;
    auto it = table->second.find(axisName);
    if (it == table->second.end()) return false;
    // Copied because erasing the table element destroys the pointer it refers to, while the list
    // removal below still needs it for comparison. Other holders of the shared pointer keep a live
    // but detached entry.
    AxisPtr axis = it->second;
    table->second.erase(it);
    std::erase(config->second->axes, axis);
    return true;
}

void InputModel::ResetInputConfiguration(PlayerID playerID) {
    if (const ConfigurationPtr& config = slot(playerID))
        for (const AxisPtr& a : config->axes)
            if (a) a->Reset();
}

// The short form addresses whatever configuration player one holds at the time of the call, not a
// fixed one.
void InputModel::SetRemoteAxisValue(std::string_view axisName, float value) {
    SetRemoteAxisValue(_playerOneConfig ? std::string_view(_playerOneConfig->name) : std::string_view(),
                       axisName, value);
}

void InputModel::SetRemoteAxisValue(std::string_view inputConfigName, std::string_view axisName,
                                    float value) {
    if (AxisPtr a = GetAxisConfiguration(inputConfigName, axisName))
        a->SetRemoteAxisValue(value);
    else
        Log::error("An axis named " + inQuotes(axisName) +
                   " does not exist in the input configuration named " + inQuotes(inputConfigName));
}

void InputModel::SetRemoteButtonValue(std::string_view buttonName, bool down, bool justChanged) {
    SetRemoteButtonValue(_playerOneConfig ? std::string_view(_playerOneConfig->name) : std::string_view(),
                         buttonName, down, justChanged);
}

void InputModel::SetRemoteButtonValue(std::string_view inputConfigName, std::string_view buttonName,
                                      bool down, bool justChanged) {
    if (AxisPtr a = GetAxisConfiguration(inputConfigName, buttonName))
        a->SetRemoteButtonValue(down, justChanged);
    else
        Log::error("A remote button named " + inQuotes(buttonName) +
                   " does not exist in the input configuration named " + inQuotes(inputConfigName));
}

// Only raises the event: the name is not checked against the table, and nothing is marked or saved
// here. The view is copied because listeners receive a std::string.
void InputModel::SetConfigurationDirty(std::string_view inputConfigName) {
    ConfigurationDirty.raise(std::string(inputConfigName));
}

std::vector<std::string> InputModel::GetJoystickNames() const {
    return m_device ? m_device->joystickNames() : std::vector<std::string>();
}

// ---- The configuration file -------------------------------------------------------------------

SaveLoadParameters InputModel::GetSaveParameters() const {
    // Copies the list of shared pointers, not the configurations behind them. A later edit of an
    // entry is therefore visible through this record too.
    SaveLoadParameters p;
    p.inputConfigurations = _inputConfigurations;
    p.playerOneDefault = _playerOneDefault;
    p.playerTwoDefault = _playerTwoDefault;
    p.playerThreeDefault = _playerThreeDefault;
    p.playerFourDefault = _playerFourDefault;
    return p;
}

// Replaces the list and default names but leaves tables and slots on the previous configurations,
// which their shared pointers keep alive. Initialize must follow before queries see the new data.
// A null argument changes nothing.
void InputModel::Load(const SaveLoadParameters* p) {
    if (!p) return;
    _inputConfigurations = p->inputConfigurations;
    _playerOneDefault = p->playerOneDefault;
    _playerTwoDefault = p->playerTwoDefault;
    _playerThreeDefault = p->playerThreeDefault;
    _playerFourDefault = p->playerFourDefault;
}

// Saved is raised only after the saver reports success, so listeners can take it as confirmation.
bool InputModel::Save(IInputSaver* inputSaver) {
    if (!inputSaver) {
        Log::error("InputSaver is null. Cannot save input configurations.");
        return false;
    }
    if (!inputSaver->Save(GetSaveParameters())) return false;
    Saved.raise();
    return true;
}

// A result that neither failed nor carries a record keeps the current configurations, but
// Initialize still runs and Loaded is still raised. Initialize comes first, so Loaded handlers
// find the tables and slots already rebuilt.
bool InputModel::Load(IInputLoader* inputLoader) {
    if (!inputLoader) {
        Log::error("InputLoader is null. Cannot load input configurations.");
        return false;
    }
    InputLoadResult r = inputLoader->Load();
    if (r.failed) return false; // a failed read leaves everything as it was
    if (r.record) Load(&*r.record);
    Initialize();
    Loaded.raise();
    return true;
}

bool InputModel::Save(const std::filesystem::path& filename) {
    // std::invalid_argument becomes a log line and a false result. The try block also encloses the
    // save and its Saved handlers, while other exception types pass through to the caller.
    try {
        InputSaverXML saver(filename);
        return Save(&saver);
    } catch (const std::invalid_argument& e) {
        Log::error(std::string("Cannot save input configurations: missing ") + e.what());
        return false;
    }
}

bool InputModel::Load(const std::filesystem::path& filename) {
    try {
        InputLoaderXML loader(filename);
        return Load(&loader);
    } catch (const std::invalid_argument& e) {
        Log::error(std::string("Cannot load input configurations: missing ") + e.what());
        return false;
    }
}

bool InputModel::Save() {
    return Save(DefaultConfigurationFile());
}

// A file that does not exist counts as success, yet Initialize does not run and Loaded is not
// raised, so a true result alone does not mean that data was read.
bool InputModel::Load() {
    std::error_code ec;
    std::filesystem::path file = DefaultConfigurationFile();
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // and goes on to Load(file). The error_code argument keeps the check from throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true; // nothing saved yet
    return Load(file);
}

// ---- Scanning ---------------------------------------------------------------------------------

double InputModel::scanClock() const {
    // The start time and the timeout test both come from here, so they compare like with like as
    // long as _ignoreTimescale stays the same during a scan. On scaled time, a game whose time
    // stands still does not run the timeout down.
    InputClock c = clock();
    return _ignoreTimescale ? c.realtimeSinceStartup : c.time;
}

// The arguments are checked before anything changes, so a bad joystick index or a missing handler
// leaves a running scan alone.
void InputModel::StartScan(const ScanSettings& settings, ScanHandler scanHandler) {
    if (settings.joystick &&
        (*settings.joystick < 0 || *settings.joystick >= AxisConfiguration::MaxJoysticks)) {
        Log::error("Joystick is out of range. Cannot start scan.");
        return;
    }
    if (!scanHandler) return;
    // A scan that is replaced still gets its closing call with an empty result. This has to happen
    // before the fields below are overwritten, since they hold the old handler and user data.
    if (IsScanning()) endScanEmpty();
    ++m_scanGeneration;
    _scanTimeout = settings.timeout;
    _scanFlags = settings.scanFlags;
    _scanStartTime = scanClock();
    _cancelScanButton = settings.cancelScanButton;
    _scanJoystick = settings.joystick;
    _scanUserData = settings.userData;
    // With no flags there is nothing to look for and IsScanning() is false, so the handler is
    // dropped uncalled instead of being kept by an idle model.
    _scanHandler = _scanFlags == ScanFlags::None ? ScanHandler() : std::move(scanHandler);
    _scanResult = ScanResult();
}

namespace {
// The list is moved into userData as std::vector<std::any>, the exact type that listOf asks for.
// Wrapping it in another type would make handlers receive an empty list.
ScanSettings settingsFor(ScanFlags flags, std::optional<int> joystick, float timeout, std::string_view cancel,
                         std::vector<std::any>&& userData) {
    ScanSettings s;
    s.scanFlags = flags;
    s.joystick = joystick;
    s.timeout = timeout;
    s.cancelScanButton = std::string(cancel);
    s.userData = std::move(userData);
    return s;
}
ScanHandler keyHandler(KeyScanHandler h) {
    // The wrapper owns the handler, since it is called in a later frame. The list passed on refers
    // into the result, so a handler that wants to keep it must copy it.
    return [h = std::move(h)](const ScanResult& r) { return h(r.key, listOf(r.userData)); };
}
ScanHandler axisHandler(AxisScanHandler h, bool mouse) {
    // One wrapper serves both axis scans, with mouse selecting the field to pass on. When a scan
    // ends empty, the handler receives that field's default value from ScanResult.
    return [h = std::move(h), mouse](const ScanResult& r) {
        return h(mouse ? r.mouseAxis : r.joystickAxis, listOf(r.userData));
    };
}
} // namespace

void InputModel::StartKeyScan(KeyScanHandler h, float timeout, std::string_view cancel,
                              std::vector<std::any> userData) {
    // Tested here because the wrapper made below is never empty, so the handler check in StartScan
    // could not notice a missing inner handler.
    if (!h) return;
    StartScan(settingsFor(ScanFlags::Key | ScanFlags::JoystickButton, std::nullopt, timeout, cancel,
                          std::move(userData)),
              keyHandler(std::move(h)));
}

void InputModel::StartKeyboardButtonScan(KeyScanHandler h, float timeout, std::string_view cancel,
                                         std::vector<std::any> userData) {
    if (!h) return;
    StartScan(settingsFor(ScanFlags::Key, std::nullopt, timeout, cancel, std::move(userData)),
              keyHandler(std::move(h)));
}

void InputModel::StartMouseAxisScan(AxisScanHandler h, float timeout, std::string_view cancel,
                                    std::vector<std::any> userData) {
    if (!h) return;
    StartScan(settingsFor(ScanFlags::MouseAxis, std::nullopt, timeout, cancel, std::move(userData)),
              axisHandler(std::move(h), true));
}

void InputModel::StartJoystickButtonScan(KeyScanHandler h, std::optional<int> joystick, float timeout,
                                         std::string_view cancel, std::vector<std::any> userData) {
    // StartScan has the same range rule; testing it here first gives a message that names this
    // kind of scan. Without a joystick number, buttons of all controllers are accepted.
    if (joystick && (*joystick < 0 || *joystick >= AxisConfiguration::MaxJoysticks)) {
        Log::error("Joystick is out of range. Cannot start joystick button scan.");
        return;
    }
    if (!h) return;
    StartScan(settingsFor(ScanFlags::JoystickButton, joystick, timeout, cancel, std::move(userData)),
              keyHandler(std::move(h)));
}

void InputModel::StartJoystickAxisScan(AxisScanHandler h, std::optional<int> joystick, float timeout,
                                       std::string_view cancel, std::vector<std::any> userData) {
    if (joystick && (*joystick < 0 || *joystick >= AxisConfiguration::MaxJoysticks)) {
        Log::error("Joystick is out of range. Cannot start joystick axis scan.");
        return;
    }
    if (!h) return;
    StartScan(settingsFor(ScanFlags::JoystickAxis, joystick, timeout, cancel, std::move(userData)),
              axisHandler(std::move(h), false));
}

void InputModel::CancelScan() {
    // Counted even when idle, so a handler that cancels from inside its own call ends its scan.
    ++m_scanGeneration;
    if (IsScanning()) endScanEmpty();
}

void InputModel::endScanEmpty() {
    // The state is cleared before the handler runs, so a handler may start a new scan.
    ScanHandler handler = std::move(_scanHandler);
    ScanResult empty;
    // The user data still goes to the handler on a cancel or timeout, so it can identify its
    // request even though nothing was found.
    empty.userData = std::move(_scanUserData);
    _scanHandler = {};
    _scanUserData.reset();
    _scanJoystick.reset();
    _scanResult = ScanResult();
    _scanFlags = ScanFlags::None;
    ++m_scanGeneration;
    if (handler) handler(empty);
}

// Gives one candidate to the handler and returns true when scanning must stop for this frame,
// either because it was accepted or because the handler changed the scan itself. Start time,
// timeout and cancel button are left in place, so a refusal does not extend the time limit.
bool InputModel::offer(const ScanResult& candidateIn) {
    ScanResult candidate = candidateIn;
    candidate.userData = _scanUserData;
    // Run the handler with the scan idle: a handler that starts or cancels a scan is then not
    // wiped or re-entered. A refusal with nothing changed puts the scan back as it was.
    ScanHandler handler = std::move(_scanHandler);
    std::any userData = std::move(_scanUserData);
    ScanFlags flags = _scanFlags;
    std::optional<int> joystick = _scanJoystick;
    _scanHandler = {};
    _scanUserData.reset();
    _scanJoystick.reset();
    _scanFlags = ScanFlags::None;
    // Remembered after this method's own increment, so any difference afterwards comes from the
    // handler calling StartScan or CancelScan.
    uint64_t generation = ++m_scanGeneration;
    bool accepted = handler && handler(candidate);
    // This comes before the accepted test: if the handler returned false but started a new scan,
    // restoring the old state would overwrite the new one.
    if (m_scanGeneration != generation) return true; // the handler started or ended a scan
    if (accepted) {
        _scanResult = ScanResult();
        return true;
    }
    _scanHandler = std::move(handler);
    _scanUserData = std::move(userData);
    _scanFlags = flags;
    _scanJoystick = joystick;
    return false;
}

void InputModel::ScanUpdate() {
    const engine::InputDevice& d = m_device ? *m_device : noDevice();
    // A timeout of 5 started at clock 10.0 ends in the first update at 15.0 or later, and zero
    // ends it in the first update. A cancel button name that is not in player one's configuration
    // logs an error in each frame of the scan.
    if ((!_cancelScanButton.empty() && GetButtonDown(_cancelScanButton, PlayerID::One)) ||
        scanClock() - _scanStartTime >= double(_scanTimeout)) {
        endScanEmpty();
        return;
    }
    // Copies: a refused candidate restores the state, but these must not change mid-scan.
    const ScanFlags flags = _scanFlags;
    const std::optional<int> limit = _scanJoystick;

    if (hasFlag(flags, ScanFlags::Key)) {
        // If several keys go down in one frame, they are offered in list order until one is
        // accepted, so a refused key does not hide the next.
        for (KeyCode key : _keys) {
            // Stopping here instead of skipping relies on _keys being in ascending code order, as
            // supplied by engine::allKeyCodes().
            if (int(key) >= engine::kKeyboardMouseCodeEnd) break;
            if (!d.getKeyDown(key)) continue;
            ScanResult r;
            r.scanFlags = ScanFlags::Key;
            r.key = key;
            if (offer(r)) return;
        }
    }
    if (hasFlag(flags, ScanFlags::JoystickButton)) {
        // Button codes start at 350 and each controller takes kControllerButtonCount of them in a
        // row. A limit of 2 thus starts at 350 + 2 * kControllerButtonCount. The second loop
        // condition keeps a high controller number from running past the valid codes.
        int first = 350, last = engine::kKeyCodeCount - 1;
        if (limit) {
            first = 350 + engine::kControllerButtonCount * *limit;
            last = first + engine::kControllerButtonCount - 1;
        }
        for (int code = first; code <= last && code < engine::kKeyCodeCount; ++code) {
            if (!d.getKeyDown(KeyCode(code))) continue;
            ScanResult r;
            r.scanFlags = ScanFlags::JoystickButton;
            int controller = (code - 350) / engine::kControllerButtonCount;
            // Without a limit, the key is turned into the code for that button on any controller,
            // while r.joystick still records which one was pressed. For 350 +
            // kControllerButtonCount + 3, that is button 3 and controller 1. With a limit, the
            // controller's own code is kept.
            r.key = limit ? KeyCode(code)
                          : engine::anyControllerButton((code - 350) % engine::kControllerButtonCount);
            r.joystick = controller;
            if (offer(r)) return;
        }
    }
    if (hasFlag(flags, ScanFlags::JoystickAxis)) {
        int first = limit ? *limit : 0, last = limit ? *limit : AxisConfiguration::MaxJoysticks - 1;
        for (int j = first; j <= last; ++j)
            for (int a = 0; a < AxisConfiguration::MaxJoystickAxes; ++a) {
                float v = d.axisRaw(engine::joystickAxisId(j, a));
                // Only full deflection counts, so 0.99 is passed over and -1.0 is offered. Writing
                // the test as a negated comparison also skips a NaN reading, which would slip
                // through a plain "less than".
                if (!(std::fabs(v) >= 1.0f)) continue;
                ScanResult r;
                r.scanFlags = ScanFlags::JoystickAxis;
                r.joystick = j;
                r.joystickAxis = a;
                r.joystickAxisValue = v;
                if (offer(r)) return;
            }
    }
    if (hasFlag(flags, ScanFlags::MouseAxis)) {
        for (int a = 0; a < AxisConfiguration::MaxMouseAxes; ++a) {
            // Any movement of a mouse axis is enough, with no threshold as for joysticks, and the
            // lowest axis index is offered first.
            if (d.axis(engine::mouseAxisId(a)) == 0.0f) continue;
            ScanResult r;
            r.scanFlags = ScanFlags::MouseAxis;
            r.mouseAxis = a;
            if (offer(r)) return;
        }
    }
}

} // namespace game
