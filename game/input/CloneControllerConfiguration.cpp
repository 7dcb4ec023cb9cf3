/*
 * Copies player one's controller entries to further players once, at scene start. It walks a
 * snapshot of the named configuration, rejects entries that are not plainly bound to the first
 * controller, and creates the missing entries through InputManager. Each copy has its button codes
 * moved up by whole controllers and its joystick index set to match.
 */
#include "game/input/CloneControllerConfiguration.h"

#include <array>

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "game/input/InputManager.h"

namespace game {

namespace {
constexpr int kFirstControllerButton = 350;
constexpr int kButtonsPerController = 20;
// 350 + 8 * 20 - 1 = 509.
constexpr int kLastButtonCode = 509; // button 19 of the eighth controller

bool endsWith(const std::string& s, std::string_view end) {
    // The size test comes first, as the subtraction would wrap around for a string shorter than
    // the ending.
    return s.size() >= end.size() && std::string_view(s).substr(s.size() - end.size()) == end;
}
bool firstControllerButton(KeyCode k) {
    const int c = int(k);
    return c >= kFirstControllerButton && c < kFirstControllerButton + kButtonsPerController;
}
// An unbound slot stays unbound; adding the offset to None would turn it into some real key code.
KeyCode raised(KeyCode k, int by) {
    return k == KeyCode::None ? k : KeyCode(int(k) + by);
}
} // namespace

void CloneControllerConfiguration::describe(engine::Describe<CloneControllerConfiguration>& d) {
    d.field("_inputConfiguration", &CloneControllerConfiguration::_inputConfiguration)
        .field("_numberOfClones", &CloneControllerConfiguration::_numberOfClones);
}

void CloneControllerConfiguration::onStart() {
    InputModel::ConfigurationPtr config = InputManager::GetInputConfiguration(_inputConfiguration);
    if (!config) {
        engine::Log::warning("An input configuration named '" + _inputConfiguration + "' does not exist");
        return;
    }
    const std::string& configName = config->name;
    // Only the entries present now; the clones added below are not visited.
    const std::vector<InputModel::AxisPtr> sources = config->axes;
    for (const InputModel::AxisPtr& source : sources) {
        if (!source || !endsWith(source->name, "_P1")) continue;
        // The clone's joystick is computed from the player number alone, so the source has to
        // start from index 0.
        if (source->joystick >= 1) {
            engine::Log::error("Cannot clone axis " + source->name + " of configuration " + configName +
                               " because joystick is " + std::to_string(source->joystick) + " instead of 0");
            continue;
        }
        const std::array<KeyCode, 4> keys = {source->positive, source->negative, source->altPositive,
                                             source->altNegative};
        bool valid = true;
        int highest = 0;
        for (KeyCode k : keys) {
            // Keyboard keys and other controllers' buttons cannot be shifted by the fixed step, so
            // one such key rejects the whole entry.
            if (k != KeyCode::None && !firstControllerButton(k)) valid = false;
            highest = std::max(highest, int(k));
        }
        if (!valid) {
            engine::Log::error("Cannot clone axis " + source->name + " of configuration " + configName +
                               " because some key codes are invalid");
            continue;
        }
        // Removes the three characters of "_P1": "Fire_P1" gives "Fire", from which "Fire_P2" is
        // built.
        const std::string stem = source->name.substr(0, source->name.size() - 3);
        // Here k is the player number, so one clone means k = 2 alone. Its offset is 20, which
        // turns button 350 into 370.
        for (int k = 2; k <= _numberOfClones + 1; ++k) {
            const int offset = kButtonsPerController * (k - 1);
            // Button codes exist for eight controllers only.
            if (highest + offset > kLastButtonCode) {
                engine::Log::error("Cannot clone axis " + source->name + " of configuration " + configName +
                                   " for player " + std::to_string(k) + " because controller " +
                                   std::to_string(k) + " has no button codes");
                // Later players have larger offsets still, so none of them could fit either.
                break;
            }
            const std::string name = stem + "_P" + std::to_string(k);
            // An entry that already exists under this name keeps its own bindings.
            if (InputManager::GetAxisConfiguration(configName, name)) continue;
            InputModel::AxisPtr clone = InputManager::CreateEmptyAxis(configName, name);
            if (!clone) continue;
            // Copy goes first, so that the name, keys and joystick set below replace whatever it
            // brought over from player one.
            clone->Copy(*source);
            clone->name = name;
            clone->positive = raised(source->positive, offset);
            clone->negative = raised(source->negative, offset);
            clone->altPositive = raised(source->altPositive, offset);
            clone->altNegative = raised(source->altNegative, offset);
            // Joysticks count from 0 and players from 1: player 2 reads joystick 1.
            clone->joystick = k - 1;
            // Has to follow the new joystick index, since the device id is resolved when the name
            // is built.
            clone->UpdateRawAxisName();
            // Copy leaves runtime state alone, so the clone is put in a neutral state here, with
            // its clock at the present time.
            clone->_value = 0;
            clone->_lastUpdateTime = world().time().realtimeSinceStartup();
            clone->_remoteButtonState = ButtonState::Released;
            clone->_analogButtonState = ButtonState::Released;
        }
    }
}

FIELDOPS_COMPONENT(CloneControllerConfiguration);

} // namespace game
