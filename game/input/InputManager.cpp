#include "game/input/InputManager.h"

#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/input/InputSerialization.h"

namespace game {

void InputManager::describe(engine::Describe<InputManager>& d) {
    d.field("_inputConfigurations", &InputManager::_inputConfigurations)
        .field("_playerOneDefault", &InputManager::_playerOneDefault)
        .field("_playerTwoDefault", &InputManager::_playerTwoDefault)
        .field("_playerThreeDefault", &InputManager::_playerThreeDefault)
        .field("_playerFourDefault", &InputManager::_playerFourDefault)
        .field("_dontDestroyOnLoad", &InputManager::_dontDestroyOnLoad)
        .field("_ignoreTimescale", &InputManager::_ignoreTimescale)
        .opFn("Reinitialize", [](InputManager& m) { m.InputModel::Reinitialize(); })
        .opFn<std::string>(
            "SetInputConfiguration",
            [](InputManager& m, const std::string& name) { m.InputModel::SetInputConfiguration(name); })
        .opFn("Save", [](InputManager& m) { m.InputModel::Save(); })
        .opFn("Load", [](InputManager& m) { m.InputModel::Load(); })
        .opFn("CancelScan", [](InputManager& m) { m.InputModel::CancelScan(); })
        // Before every gameplay reader, so digital axes and analog buttons are current.
        .executionOrder(-1000);
}
FIELDOPS_COMPONENT(InputManager);

engine::Ref<InputManager>& InputManager::_instance() {
    static engine::Ref<InputManager> instance;
    return instance;
}

InputManager* InputManager::Instance() {
    return _instance().get();
}

void InputManager::onCreate() {
    InputManager* current = _instance().get();
    if (current && current != this) {
        engine::Log::warning("You have multiple InputManager instances in the scene!", object().path());
        m_rejected = true;
        world().destroy(*this);
        return;
    }
    if (_dontDestroyOnLoad) world().dontDestroyOnLoad(object());
    _instance() = this;
    engine::InputSystem& input = world().system<engine::InputSystem>();
    attach(&input.device(), [this] {
        const engine::Time& t = time();
        return InputClock{t.realtimeSinceStartup(), t.time(), t.deltaTime()};
    });
    persistentDataPath = engine::persistentDataFolder();
    Awake();
}

void InputManager::onUpdate() {
    if (!m_rejected) InputModel::Update();
}

void InputManager::onDestroy() {
    if (_instance().get() == this) _instance().reset();
}

void InputManager::resetPlatformAxes() {
    if (m_rejected) return;
    world().system<engine::InputSystem>().device().resetInputAxes();
}

namespace {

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

void InputManager::SetInputConfiguration(std::string_view n, PlayerID p) {
    if (InputModel* m = model()) m->SetInputConfiguration(n, p);
}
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
    return true;
}
std::vector<std::string> InputManager::GetJoystickNames() {
    FORWARD(GetJoystickNames(), {});
}
void InputManager::ResetInputAxes() {
    if (InputManager* m = Instance()) m->world().system<engine::InputSystem>().device().resetInputAxes();
}

#undef FORWARD

} // namespace game
