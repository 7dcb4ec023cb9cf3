/*
 * Keeps one manager as the current input source and routes static calls to it. onCreate registers
 * the first manager, connects it to the input device and a clock, and runs Awake; when
 * defaultConfigurations is set, shipped configurations load before Awake and the player's saved
 * file after it. A duplicate is flagged and destroyed, and onUpdate advances the model of the one
 * that stays. Static queries and commands go through model() to the InputModel part of the current
 * manager, while device setters use writableDevice(). Both depend on the handle in _instance(),
 * which onCreate fills and onDestroy clears.
 */
#include "game/input/InputManager.h"

#include <ctime>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/InputLoaderXML.h"
#include "game/input/InputSerialization.h"

namespace game {

namespace {
// Gives local time as eight date digits, a hyphen and six time digits. That is 15 characters plus
// the terminator, so the 32-byte buffer has room. The resolution is one second, so two calls
// within a second return the same text and the caller has to handle a name clash.
std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r writes into the caller's tm, so the result does not sit in the static buffer
    // that localtime shares between callers.
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}
} // namespace

// Publishes fields and operations under string names. The names are separate from the C++
// identifiers, so renaming a member here does not rename what callers by name must use.
void InputManager::describe(engine::Describe<InputManager>& d) {
    using M = InputManager;
    using Text = const std::string& (M::*)() const;
    using SetText = void (M::*)(std::string);
    // The lambdas call InputModel:: explicitly because the static functions of the same name in
    // InputManager hide the base ones and would act on the current manager instead of the object
    // passed in. The static_casts choose between getter and setter overloads, whose addresses are
    // ambiguous without a target type. SetInputConfiguration, Save and Load are registered twice
    // with different parameter lists, and inputConfigurations answers with joined names, not the
    // vector.
    d.field("_inputConfigurations", &M::_inputConfigurations)
        .field("_playerOneDefault", &M::_playerOneDefault)
        .field("_playerTwoDefault", &M::_playerTwoDefault)
        .field("_playerThreeDefault", &M::_playerThreeDefault)
        .field("_playerFourDefault", &M::_playerFourDefault)
        .field("_dontDestroyOnLoad", &M::_dontDestroyOnLoad)
        .field("_ignoreTimescale", &M::_ignoreTimescale)
        .field("defaultConfigurations", &M::defaultConfigurations)
        .opFn("Reinitialize", [](M& m) { m.InputModel::Reinitialize(); })
        .opFn<std::string>("SetInputConfiguration",
                           [](M& m, const std::string& name) { m.InputModel::SetInputConfiguration(name); })
        .op("SetInputConfiguration", &M::setConfigurationFor)
        .op("Save", &M::saveNamed)
        .op("Save", &M::saveNamedTo)
        .op("Load", &M::loadNamed)
        .op("Load", &M::loadNamedFrom)
        .opFn("CancelScan", [](M& m) { m.InputModel::CancelScan(); })
        .op("inputConfigurations", &M::configurationNames)
        .op("playerOneDefault", static_cast<Text>(&M::playerOneDefault))
        .op("playerOneDefault", static_cast<SetText>(&M::playerOneDefault))
        .op("playerTwoDefault", static_cast<Text>(&M::playerTwoDefault))
        .op("playerTwoDefault", static_cast<SetText>(&M::playerTwoDefault))
        .op("playerThreeDefault", static_cast<Text>(&M::playerThreeDefault))
        .op("playerThreeDefault", static_cast<SetText>(&M::playerThreeDefault))
        .op("playerFourDefault", static_cast<Text>(&M::playerFourDefault))
        .op("playerFourDefault", static_cast<SetText>(&M::playerFourDefault))
        .op("dontDestroyOnLoad", &M::dontDestroyOnLoad)
        .op("ignoreTimescale", static_cast<bool (M::*)() const>(&M::ignoreTimescale))
        .op("ignoreTimescale", static_cast<void (M::*)(bool)>(&M::ignoreTimescale))
        // Before every gameplay reader, so digital axes and analog buttons are current.
        .executionOrder(-1000);
}
FIELDOPS_COMPONENT(InputManager);

// The handle is a function-local static, so it is built on first use and does not depend on the
// initialization order of other globals. It is returned by reference because onCreate assigns
// through it and onDestroy resets it.
engine::Ref<InputManager>& InputManager::_instance() {
    static engine::Ref<InputManager> instance;
    return instance;
}

// Null before the first manager has run onCreate and after the current one is destroyed, so
// callers must check the result.
InputManager* InputManager::Instance() {
    return _instance().get();
}

// The order matters: the duplicate test comes before any side effect, and the device is attached
// before configurations load and Awake runs.
void InputManager::onCreate() {
    InputManager* current = _instance().get();
    if (current && current != this) {
        engine::Log::warning("You have multiple InputManager instances in the scene!", object().path());
        // Destruction is not immediate, so onUpdate and resetPlatformAxes can still be reached on
        // this object. The flag makes them do nothing, since returning here skips attach and
        // leaves this model without a device.
        m_rejected = true;
        world().destroy(*this);
        return;
    }
    if (_dontDestroyOnLoad) world().dontDestroyOnLoad(object());
    // Registered before loading and Awake, so static operations called from within those steps
    // already find this manager.
    _instance() = this;
    engine::InputSystem& input = world().system<engine::InputSystem>();
    // The clock is a callback, not a snapshot: the model gets fresh times at each call. It
    // supplies real time next to game time and the frame delta. The lambda captures this, so it
    // must not be called once the component is gone.
    attach(&input.device(), [this] {
        const engine::Time& t = time();
        return InputClock{t.realtimeSinceStartup(), t.time(), t.deltaTime()};
    });
    persistentDataPath = engine::persistentDataFolder();
    // Shipped configurations go in first as the base. The player's file is read after Awake and
    // replaces them when it loads; when it does not, the shipped ones remain in use. With an empty
    // defaultConfigurations neither file is read here, and the configured fields stand.
    if (!defaultConfigurations.empty()) loadShippedConfigurations();
    Awake();
    if (!defaultConfigurations.empty()) loadPlayerConfigurations();
}

// Replaces the configured values with those from the shipped file. A rejected path or a failed
// read returns without touching the model, so the manager still starts with what its fields hold.
void InputManager::loadShippedConfigurations() {
    // Checked before the join below, because path's operator/ drops the left side when the right
    // side is absolute, and a path with parent steps could climb out of the data folder.
    if (!engine::isSafeDataPath(defaultConfigurations)) {
        engine::Log::error("defaultConfigurations '" + defaultConfigurations +
                               "' is not a path under the data folder; no shipped input configurations",
                           object().path());
        return;
    }
    InputLoaderXML loader(engine::dataDirectory() / defaultConfigurations);
    InputLoadResult r = loader.Load();
    // A failed read leaves no record, and the loader has already logged why. The record belongs to
    // r, so the pointer is valid just for this call. InputModel:: is spelled out because the
    // static Load overloads hide the base ones.
    if (r.record) InputModel::Load(&*r.record);
}

// Loads the player's saved file over the shipped configurations. If a regular file fails to load,
// it is renamed next to its old place, so the next launch finds no file there and starts from the
// shipped set.
void InputManager::loadPlayerConfigurations() {
    namespace fs = std::filesystem;
    const fs::path file = DefaultConfigurationFile();
    std::error_code ec;
    // symlink_status reports on a link itself instead of following it. A link therefore counts as
    // existing but not as a regular file, so if it fails to load it is left where it is, as a
    // directory would be.
    const fs::file_status status = fs::symlink_status(file, ec);
    // With an error code in place of an exception, an unreadable status also makes exists false,
    // so that case returns here without a load attempt.
    if (!fs::exists(status)) return; // nothing saved yet
    InputLoaderXML loader(file);
    if (InputModel::Load(&loader)) return;
    // Left in place it would fail again at every launch; kept beside, so nothing is lost.
    if (!fs::is_regular_file(status)) return;
    // The stamp is added after the full file name, extension included: save.xml becomes
    // save.xml.broken- followed by the stamp. The new name no longer ends in .xml.
    std::string aside = file.filename().string() + ".broken-" + timeStamp();
    fs::path target = file.parent_path() / aside;
    // Looks for a free name when the stamped one is taken, for instance after two failures in the
    // same second: first the plain name, then -1, -2 and so on. The bound on n ends the search at
    // -999.
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)) && n < 1000; ++n)
        target = file.parent_path() / (aside + "-" + std::to_string(n));
    // Source and target share a folder, so this is a plain rename with no copy across file
    // systems. It also overwrites ec, so the test below sees the outcome of the rename and not
    // that of the status checks in the loop.
    fs::rename(file, target, ec);
    if (ec)
        engine::Log::error("the saved input configurations at " + file.string() +
                               " do not load and cannot be set aside (" + ec.message() +
                               "); the shipped configurations are used",
                           object().path());
    else
        engine::Log::error("the saved input configurations at " + file.string() +
                               " do not load; set aside as " + target.string() +
                               ", the shipped configurations are used",
                           object().path());
}

// The form called by name takes a plain int, so the range is checked before the cast to PlayerID.
// Values 0 to 3 pass; -1 or 4 is logged and changes nothing.
void InputManager::setConfigurationFor(std::string name, int playerID) {
    if (playerID < 0 || playerID > 3) {
        engine::Log::error("player " + std::to_string(playerID) + " is not a player slot (0 to 3)",
                           object().path());
        return;
    }
    InputModel::SetInputConfiguration(name, PlayerID(playerID));
}

// Joins the names in list order with a comma and a space, skipping null entries: A, null, B gives
// "A, B". An empty list gives an empty string.
std::string InputManager::configurationNames() const {
    std::string out;
    for (const ConfigurationPtr& c : _inputConfigurations) {
        if (!c) continue;
        if (!out.empty()) out += ", ";
        out += c->name;
    }
    return out;
}

// A rejected duplicate may still get an update before it is removed. Running its model would mean
// working without an attached device.
void InputManager::onUpdate() {
    if (!m_rejected) InputModel::Update();
}

// Clears the handle just when it refers to this object. Without the test, the removal of a
// rejected duplicate would unregister the living manager and make static input neutral.
void InputManager::onDestroy() {
    if (_instance().get() == this) _instance().reset();
}

// Works on the device of this object's own world, not through Instance(). A rejected duplicate
// must not reset axes that the living manager is using.
void InputManager::resetPlatformAxes() {
    if (m_rejected) return;
    world().system<engine::InputSystem>().device().resetInputAxes();
}

namespace {

// Returns the base type on purpose. Through an InputManager pointer, a call such as m->GetAxis
// would find the static function of that name and recurse without end; through InputModel it
// reaches the instance method. A missing manager is logged at each call, so polling without one
// logs repeatedly.
InputModel* model() {
    InputManager* m = InputManager::Instance();
    if (!m) engine::Log::error("No InputManager exists; input reads as neutral.");
    return m;
}

} // namespace

// Each static operation answers from the current manager, or neutral without one.
#define FORWARD(expr, neutral)                                                                               \
    if (InputModel* m = model()) return m->expr;                                                             \
    return neutral

float InputManager::GetAxis(std::string_view n, PlayerID p) {
    FORWARD(GetAxis(n, p), 0.0f);
}
float InputManager::GetAxisRaw(std::string_view n, PlayerID p) {
    FORWARD(GetAxisRaw(n, p), 0.0f);
}
bool InputManager::GetButton(std::string_view n, PlayerID p) {
    FORWARD(GetButton(n, p), false);
}
bool InputManager::GetButtonDown(std::string_view n, PlayerID p) {
    FORWARD(GetButtonDown(n, p), false);
}
// The neutral answer is false here too. If the manager disappears while a button is held,
// GetButton turns false but no release is reported, so code must not wait on this alone to end a
// held action.
bool InputManager::GetButtonUp(std::string_view n, PlayerID p) {
    FORWARD(GetButtonUp(n, p), false);
}
bool InputManager::AnyInput() {
    FORWARD(AnyInput(), false);
}
bool InputManager::AnyInput(PlayerID p) {
    FORWARD(AnyInput(p), false);
}
bool InputManager::AnyInput(std::string_view c) {
    FORWARD(AnyInput(c), false);
}

// A command has no value to return, so without a manager it is logged and dropped, and the caller
// gets no sign of it.
void InputManager::SetInputConfiguration(std::string_view n, PlayerID p) {
    if (InputModel* m = model()) m->SetInputConfiguration(n, p);
}
// This and the other calls that return a configuration or axis pointer give null when no manager
// exists, so test the result before using it.
InputModel::ConfigurationPtr InputManager::GetInputConfiguration(std::string_view n) {
    FORWARD(GetInputConfiguration(n), nullptr);
}
InputModel::ConfigurationPtr InputManager::GetInputConfiguration(PlayerID p) {
    FORWARD(GetInputConfiguration(p), nullptr);
}
InputModel::AxisPtr InputManager::GetAxisConfiguration(std::string_view c, std::string_view a) {
    FORWARD(GetAxisConfiguration(c, a), nullptr);
}
InputModel::AxisPtr InputManager::GetAxisConfiguration(PlayerID p, std::string_view a) {
    FORWARD(GetAxisConfiguration(p, a), nullptr);
}
InputModel::ConfigurationPtr InputManager::CreateInputConfiguration(std::string_view n) {
    FORWARD(CreateInputConfiguration(n), nullptr);
}
// False can mean that no manager exists as well as that the model declined, and the two differ
// only in the log.
bool InputManager::DeleteInputConfiguration(std::string_view n) {
    FORWARD(DeleteInputConfiguration(n), false);
}
InputModel::AxisPtr InputManager::CreateButton(std::string_view c, std::string_view b, KeyCode k1,
                                               KeyCode k2) {
    FORWARD(CreateButton(c, b, k1, k2), nullptr);
}
InputModel::AxisPtr InputManager::CreateDigitalAxis(std::string_view c, std::string_view a, KeyCode pos,
                                                    KeyCode neg, float g, float s) {
    FORWARD(CreateDigitalAxis(c, a, pos, neg, g, s), nullptr);
}
InputModel::AxisPtr InputManager::CreateDigitalAxis(std::string_view c, std::string_view a, KeyCode pos,
                                                    KeyCode neg, KeyCode altPos, KeyCode altNeg, float g,
                                                    float s) {
    FORWARD(CreateDigitalAxis(c, a, pos, neg, altPos, altNeg, g, s), nullptr);
}
InputModel::AxisPtr InputManager::CreateMouseAxis(std::string_view c, std::string_view a, int axis, float s) {
    FORWARD(CreateMouseAxis(c, a, axis, s), nullptr);
}
InputModel::AxisPtr InputManager::CreateAnalogAxis(std::string_view c, std::string_view a, int j, int axis,
                                                   float s, float dz) {
    FORWARD(CreateAnalogAxis(c, a, j, axis, s, dz), nullptr);
}
InputModel::AxisPtr InputManager::CreateRemoteAxis(std::string_view c, std::string_view a) {
    FORWARD(CreateRemoteAxis(c, a), nullptr);
}
InputModel::AxisPtr InputManager::CreateRemoteButton(std::string_view c, std::string_view b) {
    FORWARD(CreateRemoteButton(c, b), nullptr);
}
InputModel::AxisPtr InputManager::CreateAnalogButton(std::string_view c, std::string_view b, int j,
                                                     int axis) {
    FORWARD(CreateAnalogButton(c, b, j, axis), nullptr);
}
InputModel::AxisPtr InputManager::CreateEmptyAxis(std::string_view c, std::string_view a) {
    FORWARD(CreateEmptyAxis(c, a), nullptr);
}
bool InputManager::DeleteAxisConfiguration(std::string_view c, std::string_view a) {
    FORWARD(DeleteAxisConfiguration(c, a), false);
}
void InputManager::ResetInputConfiguration(PlayerID p) {
    if (InputModel* m = model()) m->ResetInputConfiguration(p);
}
void InputManager::Reinitialize() {
    if (InputModel* m = model()) m->Reinitialize();
}
void InputManager::SetRemoteAxisValue(std::string_view a, float v) {
    if (InputModel* m = model()) m->SetRemoteAxisValue(a, v);
}
void InputManager::SetRemoteAxisValue(std::string_view c, std::string_view a, float v) {
    if (InputModel* m = model()) m->SetRemoteAxisValue(c, a, v);
}
void InputManager::SetRemoteButtonValue(std::string_view b, bool down, bool changed) {
    if (InputModel* m = model()) m->SetRemoteButtonValue(b, down, changed);
}
void InputManager::SetRemoteButtonValue(std::string_view c, std::string_view b, bool down, bool changed) {
    if (InputModel* m = model()) m->SetRemoteButtonValue(c, b, down, changed);
}
void InputManager::SetConfigurationDirty(std::string_view c) {
    if (InputModel* m = model()) m->SetConfigurationDirty(c);
}

InputModel::ConfigurationPtr InputManager::CurrentConfiguration() {
    FORWARD(CurrentConfiguration(), nullptr);
}
InputModel::ConfigurationPtr InputManager::PlayerOneConfiguration() {
    FORWARD(PlayerOneConfiguration(), nullptr);
}
InputModel::ConfigurationPtr InputManager::PlayerTwoConfiguration() {
    FORWARD(PlayerTwoConfiguration(), nullptr);
}
InputModel::ConfigurationPtr InputManager::PlayerThreeConfiguration() {
    FORWARD(PlayerThreeConfiguration(), nullptr);
}
InputModel::ConfigurationPtr InputManager::PlayerFourConfiguration() {
    FORWARD(PlayerFourConfiguration(), nullptr);
}
bool InputManager::IsScanning() {
    FORWARD(IsScanning(), false);
}
bool InputManager::IgnoreTimescale() {
    FORWARD(IgnoreTimescale(), false);
}

// In the Save and Load overloads, false also covers a missing manager. Nothing has been written or
// read in that case.
bool InputManager::Save() {
    FORWARD(Save(), false);
}
bool InputManager::Save(const std::filesystem::path& f) {
    FORWARD(Save(f), false);
}
bool InputManager::Save(IInputSaver* s) {
    FORWARD(Save(s), false);
}
bool InputManager::Load() {
    FORWARD(Load(), false);
}
bool InputManager::Load(const std::filesystem::path& f) {
    FORWARD(Load(f), false);
}
bool InputManager::Load(IInputLoader* l) {
    FORWARD(Load(l), false);
}

// The handler and user data are taken by value and moved on, which avoids a second copy. Without a
// manager both are destroyed on return and the handler is not called, so a screen waiting for its
// callback would wait forever; the other scan starters behave the same way.
void InputManager::StartKeyScan(KeyScanHandler h, float t, std::string_view c, std::vector<std::any> u) {
    if (InputModel* m = model()) m->StartKeyScan(std::move(h), t, c, std::move(u));
}
void InputManager::StartKeyboardButtonScan(KeyScanHandler h, float t, std::string_view c,
                                           std::vector<std::any> u) {
    if (InputModel* m = model()) m->StartKeyboardButtonScan(std::move(h), t, c, std::move(u));
}
void InputManager::StartMouseAxisScan(AxisScanHandler h, float t, std::string_view c,
                                      std::vector<std::any> u) {
    if (InputModel* m = model()) m->StartMouseAxisScan(std::move(h), t, c, std::move(u));
}
// An empty joystick optional is passed on as it is; choosing what it means is left to the model.
void InputManager::StartJoystickButtonScan(KeyScanHandler h, std::optional<int> j, float t,
                                           std::string_view c, std::vector<std::any> u) {
    if (InputModel* m = model()) m->StartJoystickButtonScan(std::move(h), j, t, c, std::move(u));
}
void InputManager::StartJoystickAxisScan(AxisScanHandler h, std::optional<int> j, float t, std::string_view c,
                                         std::vector<std::any> u) {
    if (InputModel* m = model()) m->StartJoystickAxisScan(std::move(h), j, t, c, std::move(u));
}
void InputManager::StartScan(const ScanSettings& s, ScanHandler h) {
    if (InputModel* m = model()) m->StartScan(s, std::move(h));
}
void InputManager::CancelScan() {
    if (InputModel* m = model()) m->CancelScan();
}

bool InputManager::anyKey() {
    FORWARD(anyKey(), false);
}
bool InputManager::anyKeyDown() {
    FORWARD(anyKeyDown(), false);
}
engine::Vector2 InputManager::mousePosition() {
    FORWARD(mousePosition(), engine::Vector2());
}
// Zero without a manager matches GetTouch's default value: a loop over the touches simply does not
// run.
int InputManager::touchCount() {
    FORWARD(touchCount(), 0);
}
engine::Touch InputManager::GetTouch(int i) {
    FORWARD(GetTouch(i), engine::Touch());
}
bool InputManager::GetKey(KeyCode k) {
    FORWARD(GetKey(k), false);
}
bool InputManager::GetKeyDown(KeyCode k) {
    FORWARD(GetKeyDown(k), false);
}
bool InputManager::GetKeyUp(KeyCode k) {
    FORWARD(GetKeyUp(k), false);
}
bool InputManager::GetMouseButton(int i) {
    FORWARD(GetMouseButton(i), false);
}
bool InputManager::GetMouseButtonDown(int i) {
    FORWARD(GetMouseButtonDown(i), false);
}
bool InputManager::GetMouseButtonUp(int i) {
    FORWARD(GetMouseButtonUp(i), false);
}
bool InputManager::mousePresent() {
    FORWARD(mousePresent(), false);
}
bool InputManager::touchSupported() {
    FORWARD(touchSupported(), false);
}
std::vector<std::string> InputManager::GetJoystickNames() {
    FORWARD(GetJoystickNames(), {});
}
// Goes straight to the device, not through the model's ResetInputConfiguration or Reinitialize, so
// configurations stay as they are.
void InputManager::ResetInputAxes() {
    if (engine::InputDevice* d = writableDevice()) d->resetInputAxes();
}

// Gives the setters the device itself, since the model is used here for reading. It needs the
// InputManager pointer because the device is found through its world. The registered manager is
// never a rejected one, as onCreate returns before registering a duplicate. Use the pointer at
// once and do not keep it.
engine::InputDevice* InputManager::writableDevice() {
    InputManager* m = Instance();
    if (!m) {
        engine::Log::error("No InputManager exists; input reads as neutral.");
        return nullptr;
    }
    return &m->world().system<engine::InputSystem>().device();
}

engine::Vector3 InputManager::acceleration() {
    FORWARD(acceleration(), engine::Vector3());
}
int InputManager::accelerationEventCount() {
    FORWARD(accelerationEventCount(), 0);
}
std::vector<engine::AccelerationEvent> InputManager::accelerationEvents() {
    FORWARD(accelerationEvents(), {});
}
engine::AccelerationEvent InputManager::GetAccelerationEvent(int i) {
    FORWARD(GetAccelerationEvent(i), engine::AccelerationEvent());
}
engine::CompassReading InputManager::compass() {
    FORWARD(compass(), engine::CompassReading());
}
engine::GyroReading InputManager::gyro() {
    FORWARD(gyro(), engine::GyroReading());
}
engine::LocationReading InputManager::location() {
    FORWARD(location(), engine::LocationReading());
}
// Names its neutral value explicitly, as imeCompositionMode does, so the answer does not depend on
// which enumerator has the value zero.
engine::DeviceOrientation InputManager::deviceOrientation() {
    FORWARD(deviceOrientation(), engine::DeviceOrientation::Unknown);
}
std::string InputManager::compositionString() {
    FORWARD(compositionString(), {});
}
std::string InputManager::inputString() {
    FORWARD(inputString(), {});
}
bool InputManager::imeIsSelected() {
    FORWARD(imeIsSelected(), false);
}
engine::Vector2 InputManager::compositionCursorPos() {
    FORWARD(compositionCursorPos(), engine::Vector2());
}
// The getter of this name reads through the model and this setter writes to the device. Without a
// manager the new value is logged as lost input and discarded, not stored for later.
void InputManager::compositionCursorPos(engine::Vector2 p) {
    if (engine::InputDevice* d = writableDevice()) d->setCompositionCursorPos(p);
}
engine::IMECompositionMode InputManager::imeCompositionMode() {
    FORWARD(imeCompositionMode(), engine::IMECompositionMode::Auto);
}
void InputManager::imeCompositionMode(engine::IMECompositionMode mode) {
    if (engine::InputDevice* d = writableDevice()) d->setImeCompositionMode(mode);
}
bool InputManager::compensateSensors() {
    FORWARD(compensateSensors(), false);
}
void InputManager::compensateSensors(bool on) {
    if (engine::InputDevice* d = writableDevice()) d->setCompensateSensors(on);
}
bool InputManager::multiTouchEnabled() {
    FORWARD(multiTouchEnabled(), false);
}
void InputManager::multiTouchEnabled(bool on) {
    if (engine::InputDevice* d = writableDevice()) d->setMultiTouchEnabled(on);
}

#undef FORWARD

} // namespace game
