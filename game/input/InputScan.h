/*
 * Defines the data passed in and out of an input scan: settings and result share one flag type for
 * the input sources, and the handlers receive what was found along with caller data.
 */
#pragma once
// Scanning for a fresh key press or axis movement, for rebinding screens.
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/input/InputTypes.h"

namespace game {

// Each source has its own bit, so they combine: Key | JoystickAxis is 2 | 8 = 10.
enum class ScanFlags : int { None = 0, Key = 2, JoystickButton = 4, JoystickAxis = 8, MouseAxis = 16 };
constexpr ScanFlags operator|(ScanFlags a, ScanFlags b) {
    return ScanFlags(int(a) | int(b));
}
constexpr ScanFlags operator&(ScanFlags a, ScanFlags b) {
    return ScanFlags(int(a) & int(b));
}
// True if any bit is shared, so a combined flag does not demand all its parts; None never matches.
constexpr bool hasFlag(ScanFlags set, ScanFlags flag) {
    return (int(set) & int(flag)) != 0;
}

struct ScanResult {
    ScanFlags scanFlags = ScanFlags::None;
    KeyCode key = KeyCode::None;
    // Starts at -1, since 0 could be a real index.
    int joystick = -1;
    int joystickAxis = -1;
    float joystickAxisValue = 0;
    int mouseAxis = -1;
    std::any userData;
};

struct ScanSettings {
    ScanFlags scanFlags = ScanFlags::None;
    std::optional<int> joystick; // none: every controller
    float timeout = 0;
    std::string cancelScanButton;
    std::any userData;
};

using ScanHandler = std::function<bool(const ScanResult& result)>;
using KeyScanHandler = std::function<bool(KeyCode key, const std::vector<std::any>& userData)>;
using AxisScanHandler = std::function<bool(int axis, const std::vector<std::any>& userData)>;

} // namespace game
