/*
 * Turns SDL events into calls on an InputDevice and carries the device's cursor and text-entry
 * wishes back to SDL. pollEvents drives both directions: it drains the queue through handleEvent,
 * then runs applyCursor, so a state the device changed during the drain is applied in the same
 * call. Impl holds what must last between events: open controllers by index, finger slots, sensor
 * ids with the last reading, and the cursor and text state last applied. Positions are flipped in
 * both directions, because SDL counts y down from the top and the device counts it up from the
 * bottom.
 */
#include "engine/input/SdlInputBackend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/Log.h"

namespace engine {

// State that outlives a single event. The controller and finger tables turn SDL's ids into small
// stable indices, and the applied values let applyCursor call SDL only when something changed.
struct SdlInputBackend::Impl {
    // True once the event and controller subsystems are up; the destructor quits them only then.
    bool ok = false;
    // Set by SDL_QUIT and not cleared again, so pollEvents keeps returning false from then on.
    bool quit = false;
    // The starting values match SDL's own defaults: relative mouse mode off, cursor shown.
    bool appliedLock = false, appliedVisible = true;
    // A null pointer marks a free index. The entry in instanceIds counts only while the pointer at
    // the same index is set.
    std::array<SDL_GameController*, kJoystickCount> controllers{};
    std::array<SDL_JoystickID, kJoystickCount> instanceIds{};
    // Window-library finger ids mapped to small touch ids (the slot index).
    std::array<SDL_FingerID, 16> fingers{};
    // Tells which slots are taken; the id in a free slot is left over from an earlier touch.
    std::array<bool, 16> fingerUsed{};
    bool sensors = false;
    SDL_Sensor* accelerometer = nullptr;
    SDL_Sensor* gyroscope = nullptr;
    SDL_SensorID accelerometerId = -1, gyroscopeId = -1; // whose events are read as which
    // Time stamps of the previous acceleration event, from which the next one's delta is taken; 0
    // means there is none yet.
    Uint64 lastAccelerationUs = 0;
    Uint32 lastAccelerationMs = 0;
    // Kept in standard gravities, because the gyroscope branch derives its gravity vector from it.
    Vector3 lastAcceleration;
    GyroReading gyro;
    bool textInput = true; // the library starts text input on its own
    // Starts at (-1, -1), so a first position such as (0, 0) counts as a change and is sent to
    // SDL.
    Vector2 appliedComposition{-1, -1};
    bool touchChecked = false;

    // Finds the index of an open controller, or -1. The pointer test matters because a removed
    // controller leaves its old id behind in instanceIds.
    int controllerIndex(SDL_JoystickID id) const {
        for (int i = 0; i < kJoystickCount; ++i)
            if (controllers[size_t(i)] && instanceIds[size_t(i)] == id) return i;
        return -1;
    }
    // Maps an SDL finger id to its slot. Known fingers are looked up before a slot is taken, so
    // one finger never holds two. A new finger gets the lowest free slot: with 0 and 1 in use and
    // 0 lifted, the next touch becomes 0. The result is -1 for an unknown finger when create is
    // false, and for a seventeenth finger at once.
    int finger(SDL_FingerID id, bool create) {
        for (size_t i = 0; i < fingers.size(); ++i)
            if (fingerUsed[i] && fingers[i] == id) return int(i);
        if (!create) return -1;
        for (size_t i = 0; i < fingers.size(); ++i)
            if (!fingerUsed[i]) {
                fingerUsed[i] = true;
                fingers[i] = id;
                return int(i);
            }
        return -1;
    }
};

// Starts the required subsystems first and the optional sensors after them. If the first step
// fails, ok stays false and no sensor is opened.
SdlInputBackend::SdlInputBackend() : m(std::make_unique<Impl>()) {
    // Touches come as touches only; the device layer's controls turn clicks into pointers.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The two flags are quit together in the destructor, so they have to stay the same in both
    // places.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        Log::error(std::string("input: cannot initialise controllers: ") + SDL_GetError());
        return;
    }
    m->ok = true;
    // Motion sensors are optional: most desktops have none, and then the readings stay neutral.
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) {
        m->sensors = true;
        // Takes the first sensor of each type that opens. A failed open leaves the pointer null,
        // so the next sensor of that type is tried.
        for (int i = 0; i < SDL_NumSensors(); ++i) {
            SDL_SensorType type = SDL_SensorGetDeviceType(i);
            if (type == SDL_SENSOR_ACCEL && !m->accelerometer)
                m->accelerometer = SDL_SensorOpen(i);
            else if (type == SDL_SENSOR_GYRO && !m->gyroscope)
                m->gyroscope = SDL_SensorOpen(i);
        }
        // Sensor events carry instance ids, not the device indices used in the loop above, so the
        // ids are fetched once here.
        if (m->accelerometer) m->accelerometerId = SDL_SensorGetInstanceID(m->accelerometer);
        if (m->gyroscope) m->gyroscopeId = SDL_SensorGetInstanceID(m->gyroscope);
    }
}

// Closes the devices before quitting the subsystems they belong to. The sensors and ok flags
// balance each quit with an init that succeeded.
SdlInputBackend::~SdlInputBackend() {
    for (SDL_GameController*& c : m->controllers)
        if (c) SDL_GameControllerClose(c);
    if (m->accelerometer) SDL_SensorClose(m->accelerometer);
    if (m->gyroscope) SDL_SensorClose(m->gyroscope);
    if (m->sensors) SDL_QuitSubSystem(SDL_INIT_SENSOR);
    if (m->ok) SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

bool SdlInputBackend::ok() const {
    return m->ok;
}

// Works in two steps: symbols in the ASCII range keep their number, and the rest go through the
// table below. A symbol found in neither gives None.
KeyCode SdlInputBackend::translateKey(int sym) {
    // Character keys share their codes with the device layer (letters arrive lower case).
    if (sym >= 8 && sym <= 127) {
        // Moves upper case onto the lower-case codes: 'A' is 65, and 65 + 32 = 97 is KeyCode::A.
        if (sym >= 'A' && sym <= 'Z') sym += 'a' - 'A';
        // The range has gaps, such as 11 or 28, and casting one of those would make a KeyCode that
        // does not exist.
        return isKeyCode(sym) ? KeyCode(sym) : KeyCode::None;
    }
    // SDL gives keys without a character symbols far above 127, so their numbers do not match the
    // KeyCode values and each needs its own case.
    switch (sym) {
    case SDLK_KP_0:
        return KeyCode::Keypad0;
    case SDLK_KP_1:
        return KeyCode::Keypad1;
    case SDLK_KP_2:
        return KeyCode::Keypad2;
    case SDLK_KP_3:
        return KeyCode::Keypad3;
    case SDLK_KP_4:
        return KeyCode::Keypad4;
    case SDLK_KP_5:
        return KeyCode::Keypad5;
    case SDLK_KP_6:
        return KeyCode::Keypad6;
    case SDLK_KP_7:
        return KeyCode::Keypad7;
    case SDLK_KP_8:
        return KeyCode::Keypad8;
    case SDLK_KP_9:
        return KeyCode::Keypad9;
    case SDLK_KP_PERIOD:
        return KeyCode::KeypadPeriod;
    case SDLK_KP_DIVIDE:
        return KeyCode::KeypadDivide;
    case SDLK_KP_MULTIPLY:
        return KeyCode::KeypadMultiply;
    case SDLK_KP_MINUS:
        return KeyCode::KeypadMinus;
    case SDLK_KP_PLUS:
        return KeyCode::KeypadPlus;
    case SDLK_KP_ENTER:
        return KeyCode::KeypadEnter;
    case SDLK_KP_EQUALS:
        return KeyCode::KeypadEquals;
    case SDLK_UP:
        return KeyCode::UpArrow;
    case SDLK_DOWN:
        return KeyCode::DownArrow;
    case SDLK_RIGHT:
        return KeyCode::RightArrow;
    case SDLK_LEFT:
        return KeyCode::LeftArrow;
    case SDLK_INSERT:
        return KeyCode::Insert;
    case SDLK_HOME:
        return KeyCode::Home;
    case SDLK_END:
        return KeyCode::End;
    case SDLK_PAGEUP:
        return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
        return KeyCode::PageDown;
    case SDLK_F1:
        return KeyCode::F1;
    case SDLK_F2:
        return KeyCode::F2;
    case SDLK_F3:
        return KeyCode::F3;
    case SDLK_F4:
        return KeyCode::F4;
    case SDLK_F5:
        return KeyCode::F5;
    case SDLK_F6:
        return KeyCode::F6;
    case SDLK_F7:
        return KeyCode::F7;
    case SDLK_F8:
        return KeyCode::F8;
    case SDLK_F9:
        return KeyCode::F9;
    case SDLK_F10:
        return KeyCode::F10;
    case SDLK_F11:
        return KeyCode::F11;
    case SDLK_F12:
        return KeyCode::F12;
    case SDLK_F13:
        return KeyCode::F13;
    case SDLK_F14:
        return KeyCode::F14;
    case SDLK_F15:
        return KeyCode::F15;
    case SDLK_NUMLOCKCLEAR:
        return KeyCode::Numlock;
    case SDLK_CAPSLOCK:
        return KeyCode::CapsLock;
    case SDLK_SCROLLLOCK:
        return KeyCode::ScrollLock;
    case SDLK_RSHIFT:
        return KeyCode::RightShift;
    case SDLK_LSHIFT:
        return KeyCode::LeftShift;
    case SDLK_RCTRL:
        return KeyCode::RightControl;
    case SDLK_LCTRL:
        return KeyCode::LeftControl;
    case SDLK_RALT:
        return KeyCode::RightAlt;
    case SDLK_LALT:
        return KeyCode::LeftAlt;
    // Both GUI keys map to the Command codes on every platform; LeftWindows and RightWindows are
    // not produced here.
    case SDLK_RGUI:
        return KeyCode::RightCommand;
    case SDLK_LGUI:
        return KeyCode::LeftCommand;
    case SDLK_MODE:
        return KeyCode::AltGr;
    case SDLK_HELP:
        return KeyCode::Help;
    case SDLK_PRINTSCREEN:
        return KeyCode::Print;
    case SDLK_SYSREQ:
        return KeyCode::SysReq;
    // KeyCode::Pause is 19, inside the ASCII range, but SDL's symbol for the key lies outside it
    // and so is handled here.
    case SDLK_PAUSE:
        return KeyCode::Pause;
    case SDLK_MENU:
        return KeyCode::Menu;
    case SDLK_APPLICATION:
        return KeyCode::Menu;
    case SDLK_CLEAR:
        return KeyCode::Clear;
    default:
        return KeyCode::None;
    }
}

namespace {

// SDL numbers the middle button 2 and the right one 3, while Mouse1 is right and Mouse2 is middle,
// so the two swap places. Returns -1 for a button without a code.
int mouseIndex(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        // Continues the run after X2: 6 becomes Mouse5 and 7 becomes Mouse6, the last mouse code.
        return sdlButton >= 6 && sdlButton <= 7 ? sdlButton - 1 : -1;
    }
}

// SDL describes the display, which has four directions, so FaceUp and FaceDown never come from
// here.
DeviceOrientation orientationOf(int sdl) {
    switch (sdl) {
    case SDL_ORIENTATION_PORTRAIT:
        return DeviceOrientation::Portrait;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        return DeviceOrientation::PortraitUpsideDown;
    case SDL_ORIENTATION_LANDSCAPE:
        return DeviceOrientation::LandscapeLeft;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        return DeviceOrientation::LandscapeRight;
    default:
        return DeviceOrientation::Unknown;
    }
}

// Scales a raw axis to -1..1. The 16-bit range is lopsided, hence two divisors: 32767 gives
// exactly 1 and -32768 exactly -1. Triggers rest at 0 and have no negative side, so anything below
// 0 is cut off.
float axisValue(SDL_GameControllerAxis axis, Sint16 raw) {
    float v = raw >= 0 ? float(raw) / 32767.0f : float(raw) / 32768.0f;
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        v = std::max(v, 0.0f);
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

// Translates one event. True means it was an input event, even if it was dropped; display, window
// and quit events update state here but return false.
bool SdlInputBackend::handleEvent(const void* event, InputDevice& device) {
    if (!event) return false;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    // Read once per event and used both to flip y and to scale touches.
    Vector2 screen = device.screenSize();
    // The window reports y down from the top; the device layer counts up from the bottom.
    auto fromWindow = [&](float x, float y) { return Vector2(x, screen.y - y); };
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat sends more key-downs while a key is held; they are consumed so that the
        // device sees one press.
        if (e.key.repeat) return true;
        device.setKey(translateKey(int(e.key.keysym.sym)), e.type == SDL_KEYDOWN);
        return true;
    case SDL_MOUSEMOTION:
        // Mouse events that SDL makes up from touches are dropped, since the touch already arrives
        // as a finger event.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
        device.setMousePosition(fromWindow(float(e.motion.x), float(e.motion.y)));
        // Relative motion has no origin, so only its sign changes: moving 5 up the window arrives
        // as yrel -5 and is passed on as +5.
        device.addMouseMovement(Vector2(float(e.motion.xrel), -float(e.motion.yrel)));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) return true;
        // The position is set before the button, so the press is recorded at the place of the
        // click. With a window 600 high, y 100 becomes 500.
        device.setMousePosition(fromWindow(float(e.button.x), float(e.button.y)));
        int index = mouseIndex(e.button.button);
        // A button without an index still moves the pointer but reports no press.
        if (index >= 0) device.setMouseButton(index, e.type == SDL_MOUSEBUTTONDOWN);
        return true;
    }
    case SDL_MOUSEWHEEL:
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
        // With a flipped direction SDL reports the wheel with its sign reversed; negating it gives
        // both settings the same meaning.
        device.addMouseWheel(float(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
        return true;
    case SDL_CONTROLLERDEVICEADDED: {
        // Picks the lowest index without a controller; the loop stops as soon as one is found.
        int free = -1;
        for (int i = 0; i < kJoystickCount && free < 0; ++i)
            if (!m->controllers[size_t(i)]) free = i;
        if (free < 0) return true; // more controllers than the device layer has indices for
        // For an added device, which is a device index. Later events carry the instance id, so
        // that is what gets stored.
        SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
        if (!c) return true;
        SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        // SDL counts opens of the same device, so this close only undoes the one just made and the
        // first handle stays usable.
        if (m->controllerIndex(id) >= 0) { // already open under this instance
            SDL_GameControllerClose(c);
            return true;
        }
        m->controllers[size_t(free)] = c;
        m->instanceIds[size_t(free)] = id;
        const char* name = SDL_GameControllerName(c);
        // SDL may have no name for a controller; the fallback keeps a null pointer out of the
        // call.
        device.setJoystickName(free, name ? name : "Controller");
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        // Here which is an instance id, unlike in the added event.
        int i = m->controllerIndex(e.cdevice.which);
        if (i < 0) return true;
        SDL_GameControllerClose(m->controllers[size_t(i)]);
        // Frees the index for the next controller to connect; button and axis events still queued
        // with the old id now find no match.
        m->controllers[size_t(i)] = nullptr;
        device.releaseController(i);
        device.setJoystickName(i, {});
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int i = m->controllerIndex(e.cbutton.which);
        // Events from a controller that got no index are dropped.
        if (i >= 0) device.setControllerButton(i, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        int i = m->controllerIndex(e.caxis.which);
        if (i >= 0 && e.caxis.axis < SDL_CONTROLLER_AXIS_MAX)
            device.setAxis(joystickAxisId(i, e.caxis.axis),
                           axisValue(SDL_GameControllerAxis(e.caxis.axis), e.caxis.value));
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        device.setTouchSupported(true);
        // Only a finger going down may take a slot, so motion or release of a finger that was
        // never registered is ignored.
        int id = m->finger(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
        if (id < 0) return true;
        // SDL gives touch positions as fractions of the window. On 800 x 600, (0.25, 0.25) is
        // (200, 150) from the top and (200, 450) for the device.
        Vector2 p = fromWindow(e.tfinger.x * screen.x, e.tfinger.y * screen.y);
        if (e.type == SDL_FINGERDOWN)
            device.touchDown(id, p);
        else if (e.type == SDL_FINGERMOTION)
            device.touchMove(id, p);
        else {
            device.touchUp(id, p);
            // The slot becomes available to the next finger; without this, sixteen touches would
            // use up the table.
            m->fingerUsed[size_t(id)] = false;
        }
        return true;
    }
    case SDL_SENSORUPDATE: {
        const float* d = e.sensor.data;
        // The check for which >= 0 keeps an id of -1, meaning no sensor, from ever matching.
        if (e.sensor.which >= 0 && e.sensor.which == m->accelerometerId) {
            // The library reports metres per second squared; readings are in standard gravities.
            float dt = 0;
            // Prefers the sensor's microsecond stamps, which need both this event and the last to
            // have one: a step of 16000 gives 0.016 s. Otherwise the event's millisecond stamps
            // are used, and the first reading has a delta of 0.
            if (e.sensor.timestamp_us && m->lastAccelerationUs)
                dt = float(double(e.sensor.timestamp_us - m->lastAccelerationUs) * 1e-6);
            else if (m->lastAccelerationMs)
                dt = float(e.sensor.timestamp - m->lastAccelerationMs) * 1e-3f;
            m->lastAccelerationUs = e.sensor.timestamp_us;
            m->lastAccelerationMs = e.sensor.timestamp;
            // An upright device at rest reports about 9.81 on y, which becomes (0, 1, 0).
            m->lastAcceleration = Vector3(d[0], d[1], d[2]) / SDL_STANDARD_GRAVITY;
            device.addAccelerationEvent(m->lastAcceleration, dt);
        } else if (e.sensor.which >= 0 && e.sensor.which == m->gyroscopeId) {
            GyroReading& g = m->gyro;
            g.enabled = true;
            // One sensor feeds both rates, so the unbiased one is the same value with no further
            // drift removal.
            g.rotationRate = g.rotationRateUnbiased = Vector3(d[0], d[1], d[2]);
            // Without a separate gravity sensor: the accelerometer's reading turned to point down.
            g.gravity = Vector3() - m->lastAcceleration;
            device.setGyro(g);
        }
        return true;
    }
    case SDL_TEXTINPUT:
        device.addTextInput(e.text.text);
        return true;
    case SDL_TEXTEDITING:
        device.setComposition(e.edit.text);
        return true;
    case SDL_DISPLAYEVENT:
        if (e.display.event == SDL_DISPLAYEVENT_ORIENTATION)
            device.setDeviceOrientation(orientationOf(int(e.display.data1)));
        // False although the orientation was taken over, because this is not an input event.
        return false;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            device.setScreenSize(Vector2(float(e.window.data1), float(e.window.data2)));
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            device.releaseAll(); // keys let go while away would otherwise stay held
        return false;
    case SDL_QUIT:
        m->quit = true;
        return false;
    default:
        return false;
    }
}

// Changes only which ids handleEvent matches. It opens and closes nothing, so a sensor named here
// has to be opened by the caller.
void SdlInputBackend::readSensors(int accelerometerId, int gyroscopeId) {
    m->accelerometerId = accelerometerId;
    m->gyroscopeId = gyroscopeId;
}

// Call it regularly, normally once per frame; it works through everything queued since the last
// call.
bool SdlInputBackend::pollEvents(InputDevice& device) {
    // Runs on the first successful call, because the constructor has no device to report to. Later
    // changes arrive as events.
    if (!m->touchChecked && m->ok) {
        m->touchChecked = true;
        if (SDL_GetNumTouchDevices() > 0) device.setTouchSupported(true);
        device.setDeviceOrientation(orientationOf(int(SDL_GetDisplayOrientation(0))));
    }
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handleEvent(&e, device);
    applyCursor(device);
    return !m->quit;
}

// Compares the device's wishes with the values last applied and calls SDL only for the
// differences.
void SdlInputBackend::applyCursor(const InputDevice& device) {
    if (!m->ok) return;
    if (device.cursorLocked() != m->appliedLock) {
        // Fails without a window; try again next time.
        if (SDL_SetRelativeMouseMode(device.cursorLocked() ? SDL_TRUE : SDL_FALSE) == 0)
            m->appliedLock = device.cursorLocked();
    }
    if (device.cursorVisible() != m->appliedVisible) {
        SDL_ShowCursor(device.cursorVisible() ? SDL_ENABLE : SDL_DISABLE);
        m->appliedVisible = device.cursorVisible();
    }
    // Text entry: on or off as asked; Auto leaves it as the library has it.
    bool wantText = device.imeCompositionMode() == IMECompositionMode::On    ? true
                    : device.imeCompositionMode() == IMECompositionMode::Off ? false
                                                                             : m->textInput;
    // Auto yields the current state, so it never gets here. After Off, a return to Auto therefore
    // leaves text entry off until On is asked for.
    if (wantText != m->textInput) {
        wantText ? SDL_StartTextInput() : SDL_StopTextInput();
        m->textInput = wantText;
    }
    Vector2 at = device.compositionCursorPos();
    // Tells SDL where text is being composed, so that an input method can place its window there;
    // a one-pixel rectangle marks the spot.
    if (at.x != m->appliedComposition.x || at.y != m->appliedComposition.y) {
        // The library counts y down from the top of the window.
        SDL_Rect r{int(at.x), int(device.screenSize().y - at.y), 1, 1};
        SDL_SetTextInputRect(&r);
        m->appliedComposition = at;
    }
}

} // namespace engine
