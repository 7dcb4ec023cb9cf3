#pragma once
// The device layer: what keys, mouse, controllers and touches report, latched once per frame.
//
// Backends (the window's event pump, the injection calls of tests and the headless runner) feed
// the live state at any time; beginFrame() latches it, so every reader in one frame sees the
// same held / went-down / went-up answers. The on-screen touch controls run inside the latch
// and write their emulated keys and axes into the same state.
//
// Raw axes, by name:
//   "mouse_axis_0" horizontal mouse movement this frame (right +), "mouse_axis_1" vertical
//   (up +), "mouse_axis_2" wheel; in pixels x mouseAxisScale() (0.1 by default).
//   "joy_J_axis_A" axis A (0..27) of controller J (0..10), -1..1. For a game controller:
//   0 left stick x (right +), 1 left stick y (down +), 2 right stick x, 3 right stick y (down +),
//   4 left trigger, 5 right trigger (0..1).
// Screen coordinates are pixels with the origin at the bottom-left corner, y up.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/input/KeyCode.h"
#include "engine/input/PlatformSensors.h"
#include "engine/input/TouchControls.h"

namespace engine {

struct InputEvent;

constexpr int kMouseAxisCount = 3;
constexpr int kJoystickAxisCount = 28;
constexpr int kJoystickCount = 11;
constexpr int kRawAxisCount = kMouseAxisCount + kJoystickCount * kJoystickAxisCount; // 311

// Raw axis ids: 0..2 the mouse axes, then 3 + J * 28 + A. -1 for a name that is no raw axis.
int rawAxisId(std::string_view name);
constexpr int mouseAxisId(int axis) {
    return axis >= 0 && axis < kMouseAxisCount ? axis : -1;
}
constexpr int joystickAxisId(int joystick, int axis) {
    return joystick >= 0 && joystick < kJoystickCount && axis >= 0 && axis < kJoystickAxisCount
               ? kMouseAxisCount + joystick * kJoystickAxisCount + axis
               : -1;
}
std::string rawAxisName(int id); // empty for an invalid id

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = -1;
    Vector2 position;      // pixels, bottom-left origin
    Vector2 deltaPosition; // movement since the previous frame
    TouchPhase phase = TouchPhase::Canceled;
};

class InputDevice {
public:
    InputDevice();

    // ---- Latching -----------------------------------------------------------------------
    // Latch the live state for this frame. Call once per frame, after the backend's events.
    void beginFrame();
    int64_t frame() const { return m_frame; }
    // Everything reads as released and at rest until the keys held now are released.
    void resetInputAxes();

    // ---- Readers (this frame's latched state) ---------------------------------------------
    bool getKey(KeyCode key) const { return test(m_held, key); }
    bool getKeyDown(KeyCode key) const { return test(m_down, key); }
    bool getKeyUp(KeyCode key) const { return test(m_up, key); }
    bool anyKey() const { return m_anyKey; }
    bool anyKeyDown() const { return m_anyKeyDown; }

    float getAxis(std::string_view rawName) const { return axis(rawAxisId(rawName)); }
    float getAxisRaw(std::string_view rawName) const { return axisRaw(rawAxisId(rawName)); }
    // By id (see rawAxisId); 0 for an invalid id.
    float axis(int id) const { return validAxis(id) ? m_axisSmoothed[size_t(id)] : 0.0f; }
    float axisRaw(int id) const { return validAxis(id) ? m_axisRaw[size_t(id)] : 0.0f; }

    Vector2 mousePosition() const { return m_mousePosition; }
    bool mousePresent() const { return m_mousePresent; }
    bool getMouseButton(int index) const { return getKey(mouseButton(index)); }
    bool getMouseButtonDown(int index) const { return getKeyDown(mouseButton(index)); }
    bool getMouseButtonUp(int index) const { return getKeyUp(mouseButton(index)); }

    int touchCount() const { return int(m_touches.size()); }
    // The touch at `index` this frame; a touch with phase Canceled and id -1 when out of range.
    Touch getTouch(int index) const;
    const std::vector<Touch>& touches() const { return m_touches; }

    Vector2 screenSize() const { return m_screenSize; }
    void setScreenSize(Vector2 size);

    // Cursor lock and visibility: state the window backend applies.
    void setCursorLocked(bool locked) { m_cursorLocked = locked; }
    bool cursorLocked() const { return m_cursorLocked; }
    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    bool cursorVisible() const { return m_cursorVisible; }

    float mouseAxisScale() const { return m_mouseAxisScale; }
    void setMouseAxisScale(float scale);

    // Names of the connected controllers by index (empty where none).
    const std::vector<std::string>& joystickNames() const { return m_joystickNames; }
    void setJoystickName(int joystick, std::string name);

    TouchControls& touchControls() { return m_touchControls; }
    const TouchControls& touchControls() const { return m_touchControls; }

    // ---- Platform: sensors, orientation, text entry (this frame's latched state) -------------
    // The latest accelerometer reading (at rest: 0); with compensateSensors, turned to the
    // screen's orientation, as are the events and the gyroscope's vectors.
    Vector3 acceleration() const;
    int accelerationEventCount() const { return int(m_accelerationEvents.size()); }
    // The readings that arrived since the previous frame, oldest first; neutral out of range.
    AccelerationEvent getAccelerationEvent(int index) const;
    std::vector<AccelerationEvent> accelerationEvents() const;
    const CompassReading& compass() const { return m_compass; }
    GyroReading gyro() const;
    const LocationReading& location() const { return m_location; }
    DeviceOrientation deviceOrientation() const { return m_orientation; }
    // Text typed since the previous frame, and the input method's text being composed.
    const std::string& inputString() const { return m_inputString; }
    const std::string& compositionString() const { return m_composition; }
    bool imeIsSelected() const { return !m_composition.empty(); }
    // Where the composition window goes (screen pixels) and whether an input method is used:
    // state the window backend applies.
    Vector2 compositionCursorPos() const { return m_compositionCursor; }
    void setCompositionCursorPos(Vector2 position);
    IMECompositionMode imeCompositionMode() const { return m_imeMode; }
    void setImeCompositionMode(IMECompositionMode mode) { m_imeMode = mode; }
    bool touchSupported() const { return m_touchSupported; }
    bool compensateSensors() const { return m_compensateSensors; }
    void setCompensateSensors(bool on) { m_compensateSensors = on; }
    // Off: only the first finger down is reported.
    bool multiTouchEnabled() const { return m_multiTouchEnabled; }
    void setMultiTouchEnabled(bool on) { m_multiTouchEnabled = on; }

    // ---- Feeding (backends and injection) ---------------------------------------------------
    // A key event. Controller codes 350..509 go through setControllerButton; 330..349 hold the
    // any-controller code alone. Out-of-range codes are ignored.
    void setKey(KeyCode key, bool down);
    // Button b of controller j: its own code (when j < 8) and the any-controller code.
    void setControllerButton(int joystick, int button, bool down);
    // Releases every button and zeroes every axis of a controller (disconnected).
    void releaseController(int joystick);
    // A raw axis reading that holds until changed (controller axes). Mouse axes are per-frame
    // movement: setting one overrides the accumulated movement of this frame.
    void setAxis(int id, float value);
    bool setAxis(std::string_view rawName, float value); // false for an unknown name
    void addMouseMovement(Vector2 pixels);
    void addMouseWheel(float steps);
    void setMousePosition(Vector2 position);
    void setMousePresent(bool present);
    void setMouseButton(int index, bool down) { setKey(mouseButton(index), down); }
    void touchDown(int fingerId, Vector2 position);
    void touchMove(int fingerId, Vector2 position);
    void touchUp(int fingerId, Vector2 position, bool canceled = false);
    // Everything released and at rest (focus lost).
    void releaseAll();
    // Platform readings; values that are not finite are refused.
    void addAccelerationEvent(Vector3 acceleration, float deltaTime);
    void setCompass(const CompassReading& reading);
    void setGyro(const GyroReading& reading);
    void setLocation(const LocationReading& reading);
    void setDeviceOrientation(DeviceOrientation orientation);
    void addTextInput(std::string_view utf8);
    void setComposition(std::string_view utf8);
    void setTouchSupported(bool supported);

    // ---- Recording ------------------------------------------------------------------------
    // Every feeding call above is appended to `tape` (null stops), in order, before it takes
    // effect; replaying them through applyInputEvent gives the same latched frames.
    void recordInto(std::vector<InputEvent>* tape) { m_tape = tape; }

private:
    friend class TouchControls;
    using KeyBits = std::array<uint64_t, (kKeyCodeCount + 63) / 64>;
    static bool test(const KeyBits& bits, KeyCode key) {
        int c = int(key);
        return c >= 0 && c < kKeyCodeCount && (bits[size_t(c) >> 6] >> (c & 63)) & 1u;
    }
    static void put(KeyBits& bits, int c, bool on) {
        uint64_t m = uint64_t(1) << (c & 63);
        if (on)
            bits[size_t(c) >> 6] |= m;
        else
            bits[size_t(c) >> 6] &= ~m;
    }
    static bool validAxis(int id) { return id >= 0 && id < kRawAxisCount; }
    void latchTouches();
    void feedControllerButton(int joystick, int button, bool down);
    void record(const InputEvent& event);
    void latchPlatform();

    struct LiveTouch {
        int fingerId;
        Vector2 position;
        Vector2 latchedPosition;
        bool reported = false; // its Began was latched
        bool ended = false;
        bool canceled = false;
        bool endReported = false;
    };

    // Live state.
    KeyBits m_liveHeld{};
    KeyBits m_livePressed{}; // a press since the last latch (so a tap inside one frame shows)
    // Controller buttons by controller (0..7) and button; the any-controller code is the union.
    std::array<std::array<bool, kControllerButtonCount>, kJoystickCount> m_liveControllerButton{};
    std::array<bool, kControllerButtonCount> m_liveDirectAnyButton{};
    std::array<float, kRawAxisCount> m_liveAxis{};
    Vector2 m_liveMouseMovement;
    float m_liveWheel = 0;
    bool m_mouseAxisOverride[kMouseAxisCount] = {};
    Vector2 m_liveMousePosition;
    std::vector<LiveTouch> m_liveTouches;

    // Latched state.
    KeyBits m_held{}, m_down{}, m_up{};
    KeyBits m_suppressed{}; // held through resetInputAxes: read as released until let go
    bool m_anyKey = false, m_anyKeyDown = false;
    std::array<float, kRawAxisCount> m_axisRaw{}, m_axisSmoothed{};
    Vector2 m_mousePosition;
    std::vector<Touch> m_touches;

    // Emulated by the touch controls during the latch.
    KeyBits m_virtualHeld{};
    KeyBits m_hiddenKeys{}; // physical keys the controls consume this frame (a captured click)
    std::array<float, kRawAxisCount> m_virtualAxis{};

    Vector2 m_screenSize{1280, 720};
    bool m_cursorLocked = false;
    bool m_cursorVisible = true;
    bool m_mousePresent = true;
    float m_mouseAxisScale = 0.1f;
    int64_t m_frame = 0;
    std::vector<std::string> m_joystickNames;
    TouchControls m_touchControls;
    std::vector<InputEvent>* m_tape = nullptr;

    // Platform, live and latched.
    std::vector<AccelerationEvent> m_liveAccelerationEvents, m_accelerationEvents;
    Vector3 m_liveAcceleration, m_acceleration;
    CompassReading m_liveCompass, m_compass;
    GyroReading m_liveGyro, m_gyro;
    LocationReading m_liveLocation, m_location;
    DeviceOrientation m_liveOrientation = DeviceOrientation::Unknown,
                      m_orientation = DeviceOrientation::Unknown;
    std::string m_liveInputString, m_inputString, m_liveComposition, m_composition;
    Vector2 m_compositionCursor;
    IMECompositionMode m_imeMode = IMECompositionMode::Auto;
    bool m_touchSupported = false;
    bool m_compensateSensors = true;
    bool m_multiTouchEnabled = true;
};

} // namespace engine
