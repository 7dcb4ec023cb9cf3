/*
 * Gathers raw input as it arrives and turns it into one steady picture per frame. The feeding
 * calls mostly write live state, and beginFrame latches it into the state the getters read:
 * touches and sensors first, then the touch controls, then keys and axes. Key presses are stored
 * apart from holds, so a tap shorter than a frame is still seen. While a tape is set, the calls
 * that record do so with the values as passed in, before unusable ones are dropped or clamped.
 * beginFrame has to run once per frame, because it also clears the sums and presses gathered since
 * the last one.
 */
#include "engine/input/InputDevice.h"

#include "engine/input/InputRecording.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine {
namespace {

constexpr size_t kMaxTouches = 32;            // more fingers than any screen reports; caps hostile input
constexpr size_t kMaxAccelerationEvents = 64; // per frame; older readings are dropped
constexpr size_t kMaxTextBytes = 1024;        // typed per frame

bool finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Device axes to screen axes: the screen's x and y turn with the orientation.
Vector3 compensate(Vector3 v, DeviceOrientation o) {
    // Quarter turns about the screen's normal, so z never changes. In LandscapeLeft a pull of (0,
    // -1, 0) becomes (1, 0, 0), and LandscapeRight turns it the other way, to (-1, 0, 0).
    switch (o) {
    case DeviceOrientation::PortraitUpsideDown:
        return {-v.x, -v.y, v.z};
    case DeviceOrientation::LandscapeLeft:
        return {-v.y, v.x, v.z};
    case DeviceOrientation::LandscapeRight:
        return {v.y, -v.x, v.z};
    default:
        return v;
    }
}

// Takes one or two characters that are wholly a number of zero or more, so "7" and "12" pass while
// "", "1x", "-1" and "123" fail. The short limit rules out overflow. On failure out may already
// have been written, so use it only after true.
bool parseSmallInt(std::string_view s, int& out) {
    if (s.empty() || s.size() > 2) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// What each slot means depends on the kind, so a reader of the tape must use the same order as the
// call that recorded the event.
InputEvent event(InputEvent::Kind kind, int a = 0, int b = 0, float x = 0, float y = 0, float z = 0,
                 float w = 0) {
    InputEvent e;
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.x = x;
    e.y = y;
    e.z = z;
    e.w = w;
    return e;
}

InputEvent textEvent(InputEvent::Kind kind, int a, std::string_view text) {
    InputEvent e = event(kind, a);
    e.text = text;
    return e;
}

} // namespace

// The inverse of rawAxisName: "joy_2_axis_5" gives joystick 2, axis 5. Names of another form give
// -1.
int rawAxisId(std::string_view name) {
    constexpr std::string_view mouse = "mouse_axis_";
    if (name.starts_with(mouse)) {
        int a = 0;
        return parseSmallInt(name.substr(mouse.size()), a) ? mouseAxisId(a) : -1;
    }
    constexpr std::string_view joy = "joy_";
    if (!name.starts_with(joy)) return -1;
    name.remove_prefix(joy.size());
    size_t sep = name.find("_axis_");
    if (sep == std::string_view::npos) return -1;
    int j = 0, a = 0;
    // 6 is the length of "_axis_". In "2_axis_5" the separator is at 1, so the axis number is read
    // from 7.
    if (!parseSmallInt(name.substr(0, sep), j) || !parseSmallInt(name.substr(sep + 6), a)) return -1;
    return joystickAxisId(j, a);
}

std::string rawAxisName(int id) {
    if (id < 0 || id >= kRawAxisCount) return {};
    if (id < kMouseAxisCount) return "mouse_axis_" + std::to_string(id);
    // Ids run through the mouse axes first, then one block per joystick. The first id after the
    // mouse axes is thus joy_0_axis_0, and one block later comes joy_1_axis_0.
    int j = (id - kMouseAxisCount) / kJoystickAxisCount, a = (id - kMouseAxisCount) % kJoystickAxisCount;
    return "joy_" + std::to_string(j) + "_axis_" + std::to_string(a);
}

InputDevice::InputDevice() {
    // Sized once to the full count, so setJoystickName needs only its range check before writing.
    m_joystickNames.resize(kJoystickCount);
}

// The index is a place in this frame's list, not a finger id, and may mean another finger next
// frame. Out of range gives a default Touch.
Touch InputDevice::getTouch(int index) const {
    if (index < 0 || index >= int(m_touches.size())) return {};
    return m_touches[size_t(index)];
}

// Needs a tape: callers test m_tape first, which also spares building the event when nothing is
// recorded.
void InputDevice::record(const InputEvent& e) {
    m_tape->push_back(e);
}

void InputDevice::setScreenSize(Vector2 size) {
    // The window sets its size every frame: only a change is worth a place on the tape.
    if (m_tape && (size.x != m_screenSize.x || size.y != m_screenSize.y))
        record(event(InputEvent::ScreenSize, 0, 0, size.x, size.y));
    // A zero or non-finite size is ignored and the last usable one stands, so the stored size
    // isn't overwritten with one that can't be divided by.
    if (std::isfinite(size.x) && std::isfinite(size.y) && size.x >= 1 && size.y >= 1) m_screenSize = size;
}

void InputDevice::setMouseAxisScale(float scale) {
    if (std::isfinite(scale)) m_mouseAxisScale = scale;
}

void InputDevice::setJoystickName(int joystick, std::string name) {
    // Recorded before the move below takes the name's contents.
    if (m_tape) record(textEvent(InputEvent::JoystickName, joystick, name));
    if (joystick >= 0 && joystick < kJoystickCount) m_joystickNames[size_t(joystick)] = std::move(name);
}

void InputDevice::setKey(KeyCode key, bool down) {
    int c = int(key);
    if (c <= 0 || c >= kKeyCodeCount) return;
    if (m_tape) record(event(InputEvent::Key, c, down));
    if (c >= 350) {
        // From 350 on, codes come in one block per controller: 350 is button 0 of controller 0,
        // and one block later is button 0 of controller 1. It calls feedControllerButton rather
        // than setControllerButton, which would record the event a second time.
        feedControllerButton((c - 350) / kControllerButtonCount, (c - 350) % kControllerButtonCount, down);
        return;
    }
    if (c >= 330) {
        // Kept in an array of its own, because beginFrame rebuilds the held bits of these codes
        // from all controllers and would wipe one set directly.
        m_liveDirectAnyButton[size_t(c - 330)] = down;
        if (down) put(m_livePressed, c, true);
        return;
    }
    if (!isKeyCode(c)) return;
    put(m_liveHeld, c, down);
    // Letting go doesn't clear this bit, so a key pressed and released between two frames still
    // reads as held for one.
    if (down) put(m_livePressed, c, true);
}

void InputDevice::setControllerButton(int joystick, int button, bool down) {
    if (m_tape) record(event(InputEvent::ControllerButton, joystick, button, down ? 1.0f : 0.0f));
    feedControllerButton(joystick, button, down);
}

// The shared path for controller buttons, which leaves recording to its callers.
void InputDevice::feedControllerButton(int joystick, int button, bool down) {
    if (joystick < 0 || joystick >= kJoystickCount || button < 0 || button >= kControllerButtonCount) return;
    m_liveControllerButton[size_t(joystick)][size_t(button)] = down;
    KeyCode own = controllerButton(joystick, button);
    // A button without a code of its own is still stored above, and so still reaches its
    // any-controller code.
    if (own != KeyCode::None) {
        put(m_liveHeld, int(own), down);
        if (down) put(m_livePressed, int(own), true);
    }
    // Only the press is noted here. Whether the shared code is held is decided in beginFrame,
    // since another controller may still hold the same button when this one lets go.
    if (down) put(m_livePressed, 330 + button, true);
}

void InputDevice::releaseController(int joystick) {
    if (joystick < 0 || joystick >= kJoystickCount) return;
    if (m_tape) record(event(InputEvent::ReleaseController, joystick));
    // Goes through the unrecorded path, so the tape gets the one event above instead of one per
    // button.
    for (int b = 0; b < kControllerButtonCount; ++b)
        feedControllerButton(joystick, b, false);
    for (int a = 0; a < kJoystickAxisCount; ++a)
        m_liveAxis[size_t(joystickAxisId(joystick, a))] = 0;
}

void InputDevice::setAxis(int id, float value) {
    if (!validAxis(id)) return;
    if (m_tape) record(event(InputEvent::Axis, id, 0, value));
    value = finiteOrZero(value);
    if (id < kMouseAxisCount) {
        // For one frame the value stands in for the gathered mouse movement or wheel; beginFrame
        // then drops both flag and value. It isn't clamped, as mouse movement has no fixed range.
        m_mouseAxisOverride[id] = true;
        m_liveAxis[size_t(id)] = value;
        return;
    }
    // Unlike a mouse axis, a joystick axis keeps its value from frame to frame until it is set
    // again or released.
    m_liveAxis[size_t(id)] = std::clamp(value, -1.0f, 1.0f);
}

bool InputDevice::setAxis(std::string_view rawName, float value) {
    int id = rawAxisId(rawName);
    if (id < 0) return false;
    setAxis(id, value);
    return true;
}

void InputDevice::addMouseMovement(Vector2 pixels) {
    if (m_tape) record(event(InputEvent::MouseMove, 0, 0, pixels.x, pixels.y));
    // Summed, because several moves can arrive within a frame: 3 and then 4 pixels count as 7.
    // beginFrame applies the scale and empties the sum.
    m_liveMouseMovement.x += finiteOrZero(pixels.x);
    m_liveMouseMovement.y += finiteOrZero(pixels.y);
}

void InputDevice::addMouseWheel(float steps) {
    if (m_tape) record(event(InputEvent::MouseWheel, 0, 0, steps));
    m_liveWheel += finiteOrZero(steps);
}

void InputDevice::setMousePresent(bool present) {
    if (m_tape) record(event(InputEvent::MousePresent, 0, present));
    m_mousePresent = present;
}

void InputDevice::setDeviceOrientation(DeviceOrientation orientation) {
    if (m_tape) record(event(InputEvent::Orientation, int(orientation)));
    // Waits for the next beginFrame, so that the readings and the orientation they are turned by
    // change together.
    m_liveOrientation = orientation;
}

void InputDevice::setTouchSupported(bool supported) {
    if (m_tape) record(event(InputEvent::TouchSupported, 0, supported));
    m_touchSupported = supported;
}

void InputDevice::setMousePosition(Vector2 position) {
    if (m_tape) record(event(InputEvent::MousePosition, 0, 0, position.x, position.y));
    if (std::isfinite(position.x) && std::isfinite(position.y)) m_liveMousePosition = position;
}

void InputDevice::touchDown(int fingerId, Vector2 position) {
    if (m_tape) record(event(InputEvent::TouchDown, fingerId, 0, position.x, position.y));
    if (fingerId < 0 || !std::isfinite(position.x) || !std::isfinite(position.y)) return;
    // A repeated down for a finger still on the screen only moves it. One whose last touch has
    // ended but isn't yet reported gets a new entry, so a quick lift and second tap both come
    // through.
    for (LiveTouch& t : m_liveTouches)
        if (t.fingerId == fingerId && !t.ended) {
            t.position = position;
            return;
        }
    if (m_liveTouches.size() >= kMaxTouches) return;
    // Both positions start where the finger landed, so the first delta holds only what it moved
    // since then.
    m_liveTouches.push_back({fingerId, position, position});
}

void InputDevice::touchMove(int fingerId, Vector2 position) {
    if (m_tape) record(event(InputEvent::TouchMove, fingerId, 0, position.x, position.y));
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
    for (LiveTouch& t : m_liveTouches)
        if (t.fingerId == fingerId && !t.ended) t.position = position;
}

// Only marks the touch as ended; latchTouches removes it once the end has been reported. With an
// unusable position the lift still counts, at the last known place.
void InputDevice::touchUp(int fingerId, Vector2 position, bool canceled) {
    if (m_tape) record(event(InputEvent::TouchUp, fingerId, canceled, position.x, position.y));
    for (LiveTouch& t : m_liveTouches)
        if (t.fingerId == fingerId && !t.ended) {
            if (std::isfinite(position.x) && std::isfinite(position.y)) t.position = position;
            t.ended = true;
            t.canceled = canceled;
        }
}

Vector3 InputDevice::acceleration() const {
    return m_compensateSensors ? compensate(m_acceleration, m_orientation) : m_acceleration;
}

AccelerationEvent InputDevice::getAccelerationEvent(int index) const {
    if (index < 0 || index >= int(m_accelerationEvents.size())) return {};
    AccelerationEvent e = m_accelerationEvents[size_t(index)];
    if (m_compensateSensors) e.acceleration = compensate(e.acceleration, m_orientation);
    return e;
}

std::vector<AccelerationEvent> InputDevice::accelerationEvents() const {
    std::vector<AccelerationEvent> out;
    out.reserve(m_accelerationEvents.size());
    // Read through getAccelerationEvent so that each event gets the same turn as a single query.
    for (int i = 0; i < accelerationEventCount(); ++i)
        out.push_back(getAccelerationEvent(i));
    return out;
}

GyroReading InputDevice::gyro() const {
    GyroReading g = m_gyro;
    // The four vectors are turned to the screen; the rest of the reading is handed on as stored.
    if (m_compensateSensors) {
        g.gravity = compensate(g.gravity, m_orientation);
        g.rotationRate = compensate(g.rotationRate, m_orientation);
        g.rotationRateUnbiased = compensate(g.rotationRateUnbiased, m_orientation);
        g.userAcceleration = compensate(g.userAcceleration, m_orientation);
    }
    return g;
}

void InputDevice::setCompositionCursorPos(Vector2 position) {
    if (std::isfinite(position.x) && std::isfinite(position.y)) m_compositionCursor = position;
}

void InputDevice::addAccelerationEvent(Vector3 acceleration, float deltaTime) {
    if (m_tape)
        record(
            event(InputEvent::Acceleration, 0, 0, acceleration.x, acceleration.y, acceleration.z, deltaTime));
    if (!finite(acceleration) || !std::isfinite(deltaTime) || deltaTime < 0) return;
    // When full, the oldest reading makes room: the 65th in a frame pushes out the first, and the
    // rest stay in order of arrival.
    if (m_liveAccelerationEvents.size() >= kMaxAccelerationEvents)
        m_liveAccelerationEvents.erase(m_liveAccelerationEvents.begin());
    m_liveAccelerationEvents.push_back({acceleration, deltaTime});
    m_liveAcceleration = acceleration;
}

void InputDevice::setCompass(const CompassReading& r) {
    // One non-finite number refuses the whole reading, so the stored one never mixes old and new
    // parts. setGyro and setLocation keep the same rule.
    if (std::isfinite(r.magneticHeading) && std::isfinite(r.trueHeading) &&
        std::isfinite(r.headingAccuracy) && finite(r.rawVector) && std::isfinite(r.timestamp))
        m_liveCompass = r;
}

void InputDevice::setGyro(const GyroReading& r) {
    if (m_tape) {
        InputEvent e = event(InputEvent::Gyro);
        e.gyro = r;
        record(e);
    }
    const Quaternion& q = r.attitude;
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
        finite(r.gravity) && finite(r.rotationRate) && finite(r.rotationRateUnbiased) &&
        finite(r.userAcceleration) && std::isfinite(r.updateInterval))
        m_liveGyro = r;
}

void InputDevice::setLocation(const LocationReading& r) {
    if (std::isfinite(r.latitude) && std::isfinite(r.longitude) && std::isfinite(r.altitude) &&
        std::isfinite(r.horizontalAccuracy) && std::isfinite(r.verticalAccuracy) &&
        std::isfinite(r.timestamp))
        m_liveLocation = r;
}

void InputDevice::addTextInput(std::string_view utf8) {
    if (m_tape) record(textEvent(InputEvent::Text, 0, utf8));
    // A piece that would pass the limit is dropped whole, so none is cut inside a character. With
    // 1020 bytes stored, 4 more fit and 5 do not.
    if (m_liveInputString.size() + utf8.size() <= kMaxTextBytes) m_liveInputString.append(utf8);
}

void InputDevice::setComposition(std::string_view utf8) {
    if (m_tape) record(textEvent(InputEvent::Composition, 0, utf8));
    m_liveComposition.assign(utf8.substr(0, kMaxTextBytes));
}

void InputDevice::releaseAll() {
    if (m_tape) record(event(InputEvent::ReleaseAll));
    // Presses already noted since the last frame are left in m_livePressed and still show for one
    // frame.
    m_liveHeld = {};
    m_liveControllerButton = {};
    m_liveDirectAnyButton = {};
    m_liveAxis = {};
    m_liveMouseMovement = {};
    m_liveWheel = 0;
    // Without this the zeroed axis values would stand in for mouse movement that arrives later in
    // the same frame.
    for (bool& o : m_mouseAxisOverride)
        o = false;
    // Touches still down end as canceled but stay listed until latchTouches reports them; those
    // already lifted keep their own ending.
    for (LiveTouch& t : m_liveTouches)
        if (!t.ended) t.ended = t.canceled = true;
}

void InputDevice::resetInputAxes() {
    // Moves the held keys to the silenced set and then empties the held one, so they vanish at
    // once without an up event. Live stick values are untouched, so a stick still pushed reads
    // again next frame.
    m_suppressed = m_held;
    m_held = {};
    m_down = {};
    m_up = {};
    m_anyKey = m_anyKeyDown = false;
    m_axisRaw = {};
    m_axisSmoothed = {};
}

void InputDevice::latchTouches() {
    m_touches.clear();
    for (LiveTouch& t : m_liveTouches) {
        Touch out;
        out.fingerId = t.fingerId;
        out.position = t.position;
        out.deltaPosition = {t.position.x - t.latchedPosition.x, t.position.y - t.latchedPosition.y};
        // Began always comes first, even for a finger already lifted: down and up between two
        // frames gives Began in the first and the end in the second.
        if (!t.reported) {
            out.phase = TouchPhase::Began;
            t.reported = true;
        } else if (t.ended) {
            out.phase = t.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
            t.endReported = true;
        } else {
            out.phase = (out.deltaPosition.x != 0 || out.deltaPosition.y != 0) ? TouchPhase::Moved
                                                                               : TouchPhase::Stationary;
        }
        // The next delta is measured from here: a finger going from x 7 to 10 reports 3 once, then
        // Stationary if it rests.
        t.latchedPosition = t.position;
        m_touches.push_back(out);
    }
    // Goes by endReported, not ended, so a touch lifted before its first report survives until its
    // end has been seen.
    std::erase_if(m_liveTouches, [](const LiveTouch& t) { return t.endReported; });
    // Cut only after every touch has moved through its phases, so the hidden fingers are still
    // followed and removed.
    if (!m_multiTouchEnabled && m_touches.size() > 1) m_touches.resize(1);
}

void InputDevice::latchPlatform() {
    // Swapped, so both buffers keep their capacity from frame to frame.
    m_accelerationEvents.swap(m_liveAccelerationEvents);
    m_liveAccelerationEvents.clear();
    m_acceleration = m_liveAcceleration;
    m_compass = m_liveCompass;
    m_gyro = m_liveGyro;
    m_location = m_liveLocation;
    m_orientation = m_liveOrientation;
    m_inputString.swap(m_liveInputString);
    m_liveInputString.clear();
    // Copied, not swapped and cleared like the typed text: a composition lasts until
    // setComposition replaces it.
    m_composition = m_liveComposition;
}

void InputDevice::beginFrame() {
    ++m_frame;
    // Latched ahead of the touch controls, which are handed this device and so find the current
    // frame's touches.
    latchTouches();
    latchPlatform();
    m_mousePosition = m_liveMousePosition;

    // Emptied before the touch controls run, so emulated input lasts only while it is renewed each
    // frame.
    m_virtualHeld = {};
    m_hiddenKeys = {};
    m_virtualAxis = {};
    m_touchControls.update(*this);

    // The any-controller codes are the union of every controller's button and direct presses.
    for (int b = 0; b < kControllerButtonCount; ++b) {
        bool any = m_liveDirectAnyButton[size_t(b)];
        for (int j = 0; j < kJoystickCount && !any; ++j)
            any = m_liveControllerButton[size_t(j)][size_t(b)];
        put(m_liveHeld, 330 + b, any);
    }
    // Emulated controller buttons also hold their any-controller code.
    for (int c = 350; c < kKeyCodeCount; ++c)
        if (test(m_virtualHeld, KeyCode(c)))
            put(m_virtualHeld, 330 + (c - 350) % kControllerButtonCount, true);

    bool anyHeld = false, anyDown = false;
    for (size_t w = 0; w < m_held.size(); ++w) {
        // Each word is worked on as a set of keys. For a key tapped between frames, held is 0 but
        // pressed is 1, so it counts as down now; next frame both are 0 and it counts as up.
        // Hidden keys are masked from the physical input only, so emulated ones still pass.
        uint64_t physical = (m_liveHeld[w] | m_livePressed[w]) & ~m_hiddenKeys[w];
        // A key held through resetInputAxes stays silent until it is let go.
        m_suppressed[w] &= m_liveHeld[w];
        uint64_t cur = (physical | m_virtualHeld[w]) & ~m_suppressed[w];
        uint64_t prev = m_held[w];
        // Edges come from comparing with the last frame, so m_held may be overwritten only after
        // both are taken.
        m_down[w] = cur & ~prev;
        m_up[w] = prev & ~cur;
        m_held[w] = cur;
        anyHeld |= cur != 0;
        anyDown |= m_down[w] != 0;
    }
    m_anyKey = anyHeld;
    m_anyKeyDown = anyDown;
    // Cleared only now that the loop has used it; each press counts for a single frame.
    m_livePressed = {};

    float mouse[kMouseAxisCount] = {m_liveMouseMovement.x * m_mouseAxisScale,
                                    m_liveMouseMovement.y * m_mouseAxisScale, m_liveWheel};
    for (int a = 0; a < kMouseAxisCount; ++a) {
        // The scale applies to movement but not to the wheel or an override: 10 pixels at a scale
        // of 0.05 give 0.5.
        float v = m_mouseAxisOverride[a] ? m_liveAxis[size_t(a)] : mouse[a];
        m_axisRaw[size_t(a)] = finiteOrZero(v + m_virtualAxis[size_t(a)]);
        m_mouseAxisOverride[a] = false;
        // A mouse axis is a change per frame, so it falls back to zero unless fed again.
        m_liveAxis[size_t(a)] = 0;
    }
    // Clamped after adding, so a stick and a touch control together can't pass full tilt: 0.8 +
    // 0.5 reads as 1.
    for (int id = kMouseAxisCount; id < kRawAxisCount; ++id)
        m_axisRaw[size_t(id)] = std::clamp(m_liveAxis[size_t(id)] + m_virtualAxis[size_t(id)], -1.0f, 1.0f);
    m_axisSmoothed = m_axisRaw;
    m_liveMouseMovement = {};
    m_liveWheel = 0;
}

} // namespace engine
