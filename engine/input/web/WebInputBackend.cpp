#include "engine/input/web/WebInputBackend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cmath>
#include <vector>

namespace engine {

namespace {

struct Pending {
    enum Kind { Key, MouseMove, MouseButton, Wheel, TouchDown, TouchMove, TouchUp, TouchCancel, Blur };
    Pending(Kind k, KeyCode key = KeyCode::None, bool down = false) : kind(k), key(key), down(down) {}
    Kind kind;
    KeyCode key = KeyCode::None;
    bool down = false;
    int index = 0;
    Vector2 at;
    Vector2 delta;
};

constexpr int kTouchSlots = 10;
// Accelerometer readings kept between frames, as many as the device layer takes in one; older ones
// are dropped (the sensors go on while the game is paused).
constexpr size_t kAccelerationSlots = 64;
constexpr double kStandardGravity = 9.80665; // m/s² in one unit of the readings
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Hamilton product: b turned by a.
Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

} // namespace

struct WebInputBackend::Impl {
    std::vector<Pending> queue;
    // The motion sensors as the page last reported them; queued as a whole at each change.
    GyroReading gyro;
    double lastMotionMs = 0;
    bool gyroQueued = false;
    std::vector<AccelerationEvent> accelerations;
    // The screen's turn from the device's natural orientation in degrees, written by the page's
    // orientation listener (so no frame calls out to read it); -1 until known.
    int screenAngle = -1, appliedAngle = -2;
    // Browser touch identifiers in their slot (the device layer's small touch id); -1 is free.
    std::array<long, kTouchSlots> slots;
    bool focused = true;
    bool hidden = false;

    Impl() {
        slots.fill(-1);
        accelerations.reserve(kAccelerationSlots);
    }
    void addAcceleration(Vector3 a, float dt) {
        if (accelerations.size() == kAccelerationSlots) accelerations.erase(accelerations.begin());
        accelerations.push_back({a, dt});
    }
    int slotOf(long id, bool claim) {
        for (int i = 0; i < kTouchSlots; ++i)
            if (slots[size_t(i)] == id) return i;
        if (!claim) return -1;
        for (int i = 0; i < kTouchSlots; ++i)
            if (slots[size_t(i)] == -1) {
                slots[size_t(i)] = id;
                return i;
            }
        return -1;
    }
};

namespace {

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    KeyCode key = WebInputBackend::translateCode(e->code);
    if (key == KeyCode::None) return EM_FALSE;
    if (!e->repeat) m->queue.push_back({Pending::Key, key, type == EMSCRIPTEN_EVENT_KEYDOWN});
    // Keys the game uses do not scroll the page or move the focus.
    return EM_TRUE;
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    Pending p{type == EMSCRIPTEN_EVENT_MOUSEMOVE ? Pending::MouseMove : Pending::MouseButton};
    p.at = Vector2(float(e->targetX), float(e->targetY));
    p.delta = Vector2(float(e->movementX), float(e->movementY));
    p.down = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    // The page numbers buttons left 0, middle 1, right 2; the device layer left 0, right 1, middle 2.
    p.index = e->button == 1 ? 2 : e->button == 2 ? 1 : e->button;
    m->queue.push_back(p);
    return EM_TRUE;
}

EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    Pending p{Pending::Wheel};
    p.delta = Vector2(0, e->deltaY < 0 ? 1.0f : e->deltaY > 0 ? -1.0f : 0.0f);
    m->queue.push_back(p);
    return EM_TRUE;
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    Pending::Kind kind = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? Pending::TouchDown
                         : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? Pending::TouchMove
                         : type == EMSCRIPTEN_EVENT_TOUCHEND  ? Pending::TouchUp
                                                              : Pending::TouchCancel;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        Pending p{kind};
        p.index = int(t.identifier);
        p.at = Vector2(float(t.targetX), float(t.targetY));
        m->queue.push_back(p);
    }
    // No mouse events made up from touches, no page scroll or zoom.
    return EM_TRUE;
}

// Device orientation: alpha about z, beta about x, gamma about y (degrees, intrinsic z-x'-y''),
// from the earth's frame (east, north, up) to the device's (x right, y up, z out of the screen).
EM_BOOL onOrientation(int, const EmscriptenDeviceOrientationEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    auto turn = [](double degrees, int axis) {
        const float s = float(emath::sin(degrees * kRadiansPerDegree / 2)),
                    c = float(emath::cos(degrees * kRadiansPerDegree / 2));
        return Quaternion(axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, c);
    };
    m->gyro.enabled = true;
    m->gyro.attitude = hamilton(hamilton(turn(e->alpha, 2), turn(e->beta, 0)), turn(e->gamma, 1));
    m->gyroQueued = true;
    return EM_FALSE;
}

// Device motion: rotation rates in degrees a second about z (alpha), x (beta) and y (gamma);
// accelerations in m/s² along the device's axes (x right, y up, z out of the screen), with and
// without gravity. With gravity is what the accelerometer feels, its reaction to gravity pointing
// up at rest: the desktop's sensor reading, so it becomes the accelerometer's events as there.
EM_BOOL onMotion(int, const EmscriptenDeviceMotionEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    GyroReading& g = m->gyro;
    g.enabled = true;
    // What the event has is told by its numbers: the toolchain's event struct does not fill in its
    // field flags, and a field the browser leaves out reads as not-a-number.
    auto known = [](double x, double y, double z) {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    };
    if (known(e->rotationRateAlpha, e->rotationRateBeta, e->rotationRateGamma)) {
        g.rotationRate = Vector3(float(e->rotationRateBeta * kRadiansPerDegree),
                                 float(e->rotationRateGamma * kRadiansPerDegree),
                                 float(e->rotationRateAlpha * kRadiansPerDegree));
        g.rotationRateUnbiased = g.rotationRate; // the page gives no drift estimate
    }
    const double now = emscripten_get_now();
    const float interval = m->lastMotionMs > 0 ? float((now - m->lastMotionMs) / 1000.0) : 0.0f;
    m->lastMotionMs = now;
    const bool withUser = known(e->accelerationX, e->accelerationY, e->accelerationZ);
    const Vector3 userAcc = withUser ? Vector3(float(e->accelerationX / kStandardGravity),
                                               float(e->accelerationY / kStandardGravity),
                                               float(e->accelerationZ / kStandardGravity))
                                     : Vector3();
    if (withUser) g.userAcceleration = userAcc;
    if (known(e->accelerationIncludingGravityX, e->accelerationIncludingGravityY,
              e->accelerationIncludingGravityZ)) {
        const Vector3 felt(float(e->accelerationIncludingGravityX / kStandardGravity),
                           float(e->accelerationIncludingGravityY / kStandardGravity),
                           float(e->accelerationIncludingGravityZ / kStandardGravity));
        // Gravity points down: the opposite of what the sensor feels from it.
        g.gravity = Vector3() - (felt - userAcc);
        m->addAcceleration(felt, interval);
    }
    if (interval > 0) g.updateInterval = interval;
    m->gyroQueued = true;
    return EM_FALSE;
}

// Screen orientations by their turn from the device's natural one (counter-clockwise, degrees):
// the device layer turns sensor axes into the screen's by it, as the desktop's display
// orientation does.
DeviceOrientation orientationOfAngle(int degrees) {
    switch (((degrees % 360) + 360) % 360) {
    case 0:
        return DeviceOrientation::Portrait;
    case 90:
        return DeviceOrientation::LandscapeLeft;
    case 180:
        return DeviceOrientation::PortraitUpsideDown;
    case 270:
        return DeviceOrientation::LandscapeRight;
    default:
        return DeviceOrientation::Unknown;
    }
}

EM_BOOL onFocus(int type, const EmscriptenFocusEvent*, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    m->focused = type != EMSCRIPTEN_EVENT_BLUR;
    if (!m->focused) m->queue.push_back({Pending::Blur});
    return EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    auto* m = static_cast<WebInputBackend::Impl*>(user);
    m->hidden = e->hidden;
    if (m->hidden) m->queue.push_back({Pending::Blur});
    return EM_FALSE;
}

} // namespace

WebInputBackend::WebInputBackend(const char* canvas) : m(std::make_unique<Impl>()) {
    void* u = m.get();
    const char* doc = EMSCRIPTEN_EVENT_TARGET_DOCUMENT;
    emscripten_set_keydown_callback(doc, u, EM_TRUE, onKey);
    emscripten_set_keyup_callback(doc, u, EM_TRUE, onKey);
    emscripten_set_mousedown_callback(canvas, u, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(doc, u, EM_TRUE, onMouse);
    emscripten_set_mousemove_callback(canvas, u, EM_TRUE, onMouse);
    emscripten_set_wheel_callback(canvas, u, EM_TRUE, onWheel);
    emscripten_set_touchstart_callback(canvas, u, EM_TRUE, onTouch);
    emscripten_set_touchmove_callback(canvas, u, EM_TRUE, onTouch);
    emscripten_set_touchend_callback(canvas, u, EM_TRUE, onTouch);
    emscripten_set_touchcancel_callback(canvas, u, EM_TRUE, onTouch);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, EM_TRUE, onFocus);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, u, EM_TRUE, onFocus);
    emscripten_set_visibilitychange_callback(u, EM_TRUE, onVisibility);
    // Events arrive once the page has the player's permission where the browser asks for one.
    emscripten_set_deviceorientation_callback(u, EM_TRUE, onOrientation);
    emscripten_set_devicemotion_callback(u, EM_TRUE, onMotion);
    EM_ASM(
        {
            const at = $0 >> 2;
            const read = function() {
                const o = screen.orientation;
                const a = o && typeof o.angle == "number" ? o.angle : window.orientation;
                HEAP32[at] = typeof a == "number" ? a : -1;
            };
            read();
            if (screen.orientation) screen.orientation.addEventListener("change", read);
            window.addEventListener("orientationchange", read);
            Module.fieldopsOrientationListener = read;
        },
        &m->screenAngle);
}

WebInputBackend::~WebInputBackend() {
    const char* doc = EMSCRIPTEN_EVENT_TARGET_DOCUMENT;
    emscripten_set_keydown_callback(doc, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(doc, nullptr, EM_TRUE, nullptr);
    emscripten_set_mouseup_callback(doc, nullptr, EM_TRUE, nullptr);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, nullptr);
    emscripten_set_deviceorientation_callback(nullptr, EM_TRUE, nullptr);
    emscripten_set_devicemotion_callback(nullptr, EM_TRUE, nullptr);
    EM_ASM({
        const read = Module.fieldopsOrientationListener;
        if (!read) return;
        if (screen.orientation) screen.orientation.removeEventListener("change", read);
        window.removeEventListener("orientationchange", read);
        Module.fieldopsOrientationListener = null;
    });
}

bool WebInputBackend::focused() const {
    return m->focused && !m->hidden;
}

void WebInputBackend::apply(InputDevice& device, float k) {
    if (m->gyroQueued) {
        // Many sensor events a frame make one reading: the latest.
        m->gyroQueued = false;
        device.setGyro(m->gyro);
    }
    for (const AccelerationEvent& a : m->accelerations)
        device.addAccelerationEvent(a.acceleration, a.deltaTime);
    m->accelerations.clear();
    if (m->screenAngle != m->appliedAngle) {
        m->appliedAngle = m->screenAngle;
        device.setDeviceOrientation(orientationOfAngle(m->screenAngle));
    }
    const float height = device.screenSize().y;
    // Page points, y down, into drawable pixels, y up.
    auto at = [&](Vector2 p) { return Vector2(p.x * k, height - p.y * k); };
    for (const Pending& p : m->queue) {
        switch (p.kind) {
        case Pending::Key:
            device.setKey(p.key, p.down);
            break;
        case Pending::MouseMove:
            device.setMousePresent(true);
            device.setMousePosition(at(p.at));
            device.addMouseMovement(Vector2(p.delta.x * k, -p.delta.y * k));
            break;
        case Pending::MouseButton:
            device.setMousePresent(true);
            device.setMousePosition(at(p.at));
            device.setMouseButton(p.index, p.down);
            break;
        case Pending::Wheel:
            device.addMouseWheel(p.delta.y);
            break;
        case Pending::TouchDown:
        case Pending::TouchMove:
        case Pending::TouchUp:
        case Pending::TouchCancel: {
            int slot = m->slotOf(p.index, p.kind == Pending::TouchDown);
            if (slot < 0) break; // more fingers than slots, or a finger that began elsewhere
            if (p.kind == Pending::TouchDown)
                device.touchDown(slot, at(p.at));
            else if (p.kind == Pending::TouchMove)
                device.touchMove(slot, at(p.at));
            else {
                device.touchUp(slot, at(p.at), p.kind == Pending::TouchCancel);
                m->slots[size_t(slot)] = -1;
            }
            break;
        }
        case Pending::Blur:
            // Keys and fingers lifted while the page had no focus never send their release.
            device.releaseAll();
            m->slots.fill(-1);
            break;
        }
    }
    m->queue.clear();
}

KeyCode WebInputBackend::translateCode(std::string_view c) {
    if (c.size() == 4 && c.substr(0, 3) == "Key" && c[3] >= 'A' && c[3] <= 'Z')
        return KeyCode(c[3] - 'A' + 'a');
    if (c.size() == 6 && c.substr(0, 5) == "Digit" && c[5] >= '0' && c[5] <= '9') return KeyCode(c[5]);
    if (c.size() == 7 && c.substr(0, 6) == "Numpad" && c[6] >= '0' && c[6] <= '9')
        return KeyCode(int(KeyCode::Keypad0) + (c[6] - '0'));
    if (c.size() >= 2 && c[0] == 'F' && c.size() <= 3) {
        int n = 0;
        for (char ch : c.substr(1)) {
            if (ch < '0' || ch > '9') return KeyCode::None;
            n = n * 10 + (ch - '0');
        }
        return n >= 1 && n <= 15 ? KeyCode(int(KeyCode::F1) + n - 1) : KeyCode::None;
    }
    struct Named {
        std::string_view code;
        KeyCode key;
    };
    static constexpr Named named[] = {
        {"Space", KeyCode::Space},
        {"Enter", KeyCode::Return},
        {"Escape", KeyCode::Escape},
        {"Tab", KeyCode::Tab},
        {"Backspace", KeyCode::Backspace},
        {"Delete", KeyCode::Delete},
        {"ArrowUp", KeyCode::UpArrow},
        {"ArrowDown", KeyCode::DownArrow},
        {"ArrowLeft", KeyCode::LeftArrow},
        {"ArrowRight", KeyCode::RightArrow},
        {"ShiftLeft", KeyCode::LeftShift},
        {"ShiftRight", KeyCode::RightShift},
        {"ControlLeft", KeyCode::LeftControl},
        {"ControlRight", KeyCode::RightControl},
        {"AltLeft", KeyCode::LeftAlt},
        {"AltRight", KeyCode::RightAlt},
        {"Minus", KeyCode::Minus},
        {"Equal", KeyCode::Equals},
        {"Comma", KeyCode::Comma},
        {"Period", KeyCode::Period},
        {"Slash", KeyCode::Slash},
        {"Semicolon", KeyCode::Semicolon},
        {"Quote", KeyCode::Quote},
        {"BracketLeft", KeyCode::LeftBracket},
        {"BracketRight", KeyCode::RightBracket},
        {"Backslash", KeyCode::Backslash},
        {"Backquote", KeyCode::BackQuote},
        {"CapsLock", KeyCode::CapsLock},
        {"Home", KeyCode::Home},
        {"End", KeyCode::End},
        {"PageUp", KeyCode::PageUp},
        {"PageDown", KeyCode::PageDown},
        {"Insert", KeyCode::Insert},
        {"NumpadEnter", KeyCode::KeypadEnter},
        {"NumpadAdd", KeyCode::KeypadPlus},
        {"NumpadSubtract", KeyCode::KeypadMinus},
        {"NumpadMultiply", KeyCode::KeypadMultiply},
        {"NumpadDivide", KeyCode::KeypadDivide},
        {"NumpadDecimal", KeyCode::KeypadPeriod},
    };
    for (const Named& n : named)
        if (n.code == c) return n.key;
    return KeyCode::None;
}

} // namespace engine
