/*
 * Converts input types and player numbers to their names, and type names back to values, through
 * tables indexed by the enumeration value.
 */
#include "game/input/InputTypes.h"

#include <array>

namespace game {
namespace {

// Order must follow the numeric values of InputType, because the position is the value in both
// directions.
constexpr std::array<std::string_view, 7> kTypeNames = {
    "Button", "MouseAxis", "DigitalAxis", "AnalogAxis", "RemoteAxis", "RemoteButton", "AnalogButton"};
constexpr std::array<std::string_view, 4> kPlayerNames = {"One", "Two", "Three", "Four"};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::string_view toString(InputType type) {
    // A negative value becomes a huge size_t, so one comparison catches both ends and falls back
    // to "Button".
    size_t i = size_t(type);
    return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("Button");
}

std::string_view toString(PlayerID id) {
    size_t i = size_t(id);
    return i < kPlayerNames.size() ? kPlayerNames[i] : std::string_view("One");
}

// Unlike toString there is no fallback: an unknown name gives nullopt, and surrounding spaces are
// not trimmed.
std::optional<InputType> inputTypeFromName(std::string_view name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (equalsIgnoreCase(name, kTypeNames[i])) return InputType(int(i));
    return std::nullopt;
}

} // namespace game
