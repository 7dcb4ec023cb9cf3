#pragma once
// Key codes: one number per key, mouse button and controller button, 0 to 509.
//
// The numbering (fixed: it is stored in configuration files by name and compared by number):
//   0          None
//   8 .. 127   keys that type a character use that character's ASCII code, letters lower case
//              (Backspace 8, Tab 9, Return 13, Escape 27, Space 32, Alpha0..Alpha9 48..57,
//              A..Z 97..122, Delete 127)
//   256 .. 272 keypad (Keypad0..Keypad9 256..265, then period, divide, multiply, minus, plus,
//              enter, equals)
//   273 .. 281 arrows (Up 273, Down 274, Right 275, Left 276), Insert, Home, End, PageUp, PageDown
//   282 .. 296 F1..F15
//   300 .. 319 lock keys, modifiers (RightShift 303, LeftShift 304, RightControl 305,
//              LeftControl 306, RightAlt 307, LeftAlt 308, ...), Help, Print, SysReq, Break, Menu
//   323 .. 329 mouse buttons Mouse0 (left), Mouse1 (right), Mouse2 (middle), Mouse3..Mouse6
//   330 .. 349 JoystickButton0..19: button b of any controller
//   350 .. 509 Joystick{j+1}Button{b} = 350 + 20 * j + b: button b of controller j (j = 0..7)
// Codes between the named ones do not exist; nothing ever produces them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

enum class KeyCode : int16_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Clear = 12,
    Return = 13,
    Pause = 19,
    Escape = 27,
    Space = 32,
    Exclaim = 33,
    DoubleQuote = 34,
    Hash = 35,
    Dollar = 36,
    Percent = 37,
    Ampersand = 38,
    Quote = 39,
    LeftParen = 40,
    RightParen = 41,
    Asterisk = 42,
    Plus = 43,
    Comma = 44,
    Minus = 45,
    Period = 46,
    Slash = 47,
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    Colon = 58,
    Semicolon = 59,
    Less = 60,
    Equals = 61,
    Greater = 62,
    Question = 63,
    At = 64,
    LeftBracket = 91,
    Backslash = 92,
    RightBracket = 93,
    Caret = 94,
    Underscore = 95,
    BackQuote = 96,
    A = 97,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    LeftCurlyBracket = 123,
    Pipe = 124,
    RightCurlyBracket = 125,
    Tilde = 126,
    Delete = 127,
    Keypad0 = 256,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadPeriod = 266,
    KeypadDivide = 267,
    KeypadMultiply = 268,
    KeypadMinus = 269,
    KeypadPlus = 270,
    KeypadEnter = 271,
    KeypadEquals = 272,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    Numlock = 300,
    CapsLock = 301,
    ScrollLock = 302,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    RightAlt = 307,
    LeftAlt = 308,
    RightCommand = 309,
    LeftCommand = 310,
    LeftWindows = 311,
    RightWindows = 312,
    AltGr = 313,
    Help = 315,
    Print = 316,
    SysReq = 317,
    Break = 318,
    Menu = 319,
    Mouse0 = 323,
    Mouse1,
    Mouse2,
    Mouse3,
    Mouse4,
    Mouse5,
    Mouse6,
    JoystickButton0 = 330,
    Joystick1Button0 = 350,
};

constexpr int kKeyCodeCount = 510;         // codes are 0 .. kKeyCodeCount - 1
constexpr int kKeyboardMouseCodeEnd = 330; // keyboard and mouse: 0 .. 329
constexpr int kControllerButtonCount = 20; // buttons per controller
constexpr int kButtonControllerCount = 8;  // controllers that have button codes
constexpr int kMouseButtonCount = 7;

// Button b of any controller (330 + b), or of controller j (350 + 20 j + b); None when out of range.
constexpr KeyCode anyControllerButton(int button) {
    return button >= 0 && button < kControllerButtonCount ? KeyCode(330 + button) : KeyCode::None;
}
constexpr KeyCode controllerButton(int controller, int button) {
    return controller >= 0 && controller < kButtonControllerCount && button >= 0 &&
                   button < kControllerButtonCount
               ? KeyCode(350 + kControllerButtonCount * controller + button)
               : KeyCode::None;
}
constexpr KeyCode mouseButton(int index) {
    return index >= 0 && index < kMouseButtonCount ? KeyCode(int(KeyCode::Mouse0) + index) : KeyCode::None;
}

// True for the codes listed above (None included).
bool isKeyCode(int code);
// Every key code in ascending order, None first.
std::span<const KeyCode> allKeyCodes();
// The key's name ("Space", "Joystick1Button0", "None"); empty for a number that is no key code.
std::string_view keyName(KeyCode key);
// The key named `name`, ignoring letter case; the primary names above and a few aliases
// ("Enter", "Esc", "LeftCtrl", "LeftApple", "LeftMeta", ...). No match: nullopt.
std::optional<KeyCode> keyFromName(std::string_view name);

} // namespace engine
