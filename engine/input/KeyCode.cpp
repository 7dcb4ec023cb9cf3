/*
 * Translates between key codes and their names. The written tables and the generated controller
 * button names are expanded once, on first use, into a shared read-only Tables object. Looking up
 * by code indexes an array; looking up by name goes through a hash map of lower-cased names, so
 * letter case does not matter. A code without a name counts as no key, which is how gaps in the
 * range are recognised.
 */
#include "engine/input/KeyCode.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

// For kNamed rows, code indexes Tables::names unchecked, so it has to stay within 0 to
// kKeyCodeCount - 1.
struct Named {
    int code;
    const char* name;
};

// Primary names, in ascending order of code.
constexpr Named kNamed[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {19, "Pause"},
    {27, "Escape"},
    {32, "Space"},
    {33, "Exclaim"},
    {34, "DoubleQuote"},
    {35, "Hash"},
    {36, "Dollar"},
    {37, "Percent"},
    {38, "Ampersand"},
    {39, "Quote"},
    {40, "LeftParen"},
    {41, "RightParen"},
    {42, "Asterisk"},
    {43, "Plus"},
    {44, "Comma"},
    {45, "Minus"},
    {46, "Period"},
    {47, "Slash"},
    {48, "Alpha0"},
    {49, "Alpha1"},
    {50, "Alpha2"},
    {51, "Alpha3"},
    {52, "Alpha4"},
    {53, "Alpha5"},
    {54, "Alpha6"},
    {55, "Alpha7"},
    {56, "Alpha8"},
    {57, "Alpha9"},
    {58, "Colon"},
    {59, "Semicolon"},
    {60, "Less"},
    {61, "Equals"},
    {62, "Greater"},
    {63, "Question"},
    {64, "At"},
    {91, "LeftBracket"},
    {92, "Backslash"},
    {93, "RightBracket"},
    {94, "Caret"},
    {95, "Underscore"},
    {96, "BackQuote"},
    {97, "A"},
    {98, "B"},
    {99, "C"},
    {100, "D"},
    {101, "E"},
    {102, "F"},
    {103, "G"},
    {104, "H"},
    {105, "I"},
    {106, "J"},
    {107, "K"},
    {108, "L"},
    {109, "M"},
    {110, "N"},
    {111, "O"},
    {112, "P"},
    {113, "Q"},
    {114, "R"},
    {115, "S"},
    {116, "T"},
    {117, "U"},
    {118, "V"},
    {119, "W"},
    {120, "X"},
    {121, "Y"},
    {122, "Z"},
    {123, "LeftCurlyBracket"},
    {124, "Pipe"},
    {125, "RightCurlyBracket"},
    {126, "Tilde"},
    {127, "Delete"},
    {256, "Keypad0"},
    {257, "Keypad1"},
    {258, "Keypad2"},
    {259, "Keypad3"},
    {260, "Keypad4"},
    {261, "Keypad5"},
    {262, "Keypad6"},
    {263, "Keypad7"},
    {264, "Keypad8"},
    {265, "Keypad9"},
    {266, "KeypadPeriod"},
    {267, "KeypadDivide"},
    {268, "KeypadMultiply"},
    {269, "KeypadMinus"},
    {270, "KeypadPlus"},
    {271, "KeypadEnter"},
    {272, "KeypadEquals"},
    {273, "UpArrow"},
    {274, "DownArrow"},
    {275, "RightArrow"},
    {276, "LeftArrow"},
    {277, "Insert"},
    {278, "Home"},
    {279, "End"},
    {280, "PageUp"},
    {281, "PageDown"},
    {282, "F1"},
    {283, "F2"},
    {284, "F3"},
    {285, "F4"},
    {286, "F5"},
    {287, "F6"},
    {288, "F7"},
    {289, "F8"},
    {290, "F9"},
    {291, "F10"},
    {292, "F11"},
    {293, "F12"},
    {294, "F13"},
    {295, "F14"},
    {296, "F15"},
    {300, "Numlock"},
    {301, "CapsLock"},
    {302, "ScrollLock"},
    {303, "RightShift"},
    {304, "LeftShift"},
    {305, "RightControl"},
    {306, "LeftControl"},
    {307, "RightAlt"},
    {308, "LeftAlt"},
    {309, "RightCommand"},
    {310, "LeftCommand"},
    {311, "LeftWindows"},
    {312, "RightWindows"},
    {313, "AltGr"},
    {315, "Help"},
    {316, "Print"},
    {317, "SysReq"},
    {318, "Break"},
    {319, "Menu"},
    {323, "Mouse0"},
    {324, "Mouse1"},
    {325, "Mouse2"},
    {326, "Mouse3"},
    {327, "Mouse4"},
    {328, "Mouse5"},
    {329, "Mouse6"},
};

// Extra spellings accepted when reading a name but not given back: "Enter" finds code 13, while
// keyName of 13 is "Return". Several may share one code, as with 309.
constexpr Named kAliases[] = {
    {13, "Enter"},     {27, "Esc"},         {127, "Del"},        {273, "Up"},
    {274, "Down"},     {275, "Right"},      {276, "Left"},       {305, "RightCtrl"},
    {306, "LeftCtrl"}, {309, "RightApple"}, {309, "RightMeta"},  {310, "LeftApple"},
    {310, "LeftMeta"}, {323, "MouseLeft"},  {324, "MouseRight"}, {325, "MouseMiddle"},
};

// Changes ASCII letters only, without consulting the locale, so a name gives the same map key on
// every system.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

struct Tables {
    std::array<std::string, kKeyCodeCount> names; // empty: no such code
    std::vector<KeyCode> codes;
    std::unordered_map<std::string, KeyCode> byLowerName;

    Tables() {
        for (const Named& n : kNamed)
            names[size_t(n.code)] = n.name;
        // The number in a controller's name is one higher than its index: j = 1, b = 3 gives 350 +
        // 20 + 3 = 373, "Joystick2Button3". Codes from 330 are the any-controller buttons.
        for (int b = 0; b < kControllerButtonCount; ++b) {
            names[size_t(330 + b)] = "JoystickButton" + std::to_string(b);
            for (int j = 0; j < kButtonControllerCount; ++j)
                names[size_t(350 + 20 * j + b)] =
                    "Joystick" + std::to_string(j + 1) + "Button" + std::to_string(b);
        }
        // Walking by code leaves codes in ascending order however the names were filled in, and
        // skips gaps such as 65 to 90.
        for (int code = 0; code < kKeyCodeCount; ++code) {
            if (names[size_t(code)].empty()) continue;
            codes.push_back(KeyCode(code));
            byLowerName.emplace(lower(names[size_t(code)]), KeyCode(code));
        }
        // emplace keeps an existing entry, so running this after the primary names means an alias
        // cannot take one over.
        for (const Named& a : kAliases)
            byLowerName.emplace(lower(a.name), KeyCode(a.code));
    }
};

// Built on the first call, with thread-safe initialisation, and not changed afterwards. The spans
// and views returned below point into it, so callers can keep them without copying.
const Tables& tables() {
    static const Tables t;
    return t;
}

} // namespace

// Code 0 counts as a key code, since "None" is a name in the table.
bool isKeyCode(int code) {
    return code >= 0 && code < kKeyCodeCount && !tables().names[size_t(code)].empty();
}

std::span<const KeyCode> allKeyCodes() {
    return tables().codes;
}

// Empty both for a code out of range and for one that has no name.
std::string_view keyName(KeyCode key) {
    int code = int(key);
    if (code < 0 || code >= kKeyCodeCount) return {};
    return tables().names[size_t(code)];
}

std::optional<KeyCode> keyFromName(std::string_view name) {
    // Long input is turned away before lower() copies it. "RightCurlyBracket" has 17 characters,
    // well within the limit; a table name longer than 32 would be stored but not found.
    if (name.empty() || name.size() > 32) return std::nullopt;
    const auto& map = tables().byLowerName;
    auto it = map.find(lower(name));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

} // namespace engine
