/*
 * Turns touches, and optionally the mouse, into virtual keys and axes through on-screen sticks,
 * look areas and buttons grouped in panels. update gathers the current pointers, lets capture bind
 * each new one to at most one free control, then has apply turn the bound controls into held keys
 * and axis values on the InputDevice. A control remembers its pointer by id, with -1 meaning free,
 * and keeps it until that pointer ends or disappears, even if it slides outside the area. Hiding a
 * panel or opening a modal breaks these bindings through releasePanel.
 */
#include "engine/input/TouchControls.h"

#include <algorithm>
#include <cmath>

#include "engine/input/InputDevice.h"

namespace engine {

// A panel with a known name is replaced in place, which keeps its position in the stacking order;
// a new one goes on top.
TouchPanel& TouchControls::addPanel(TouchPanel panel) {
    for (TouchPanel& p : m_panels)
        if (p.name == panel.name) {
            p = std::move(panel);
            // The panel passed in may carry pointer ids from earlier use; clearing them makes its
            // controls start free.
            releasePanel(p);
            return p;
        }
    m_panels.push_back(std::move(panel));
    releasePanel(m_panels.back());
    return m_panels.back();
}

bool TouchControls::removePanel(std::string_view name) {
    return std::erase_if(m_panels, [&](const TouchPanel& p) { return p.name == name; }) > 0;
}

void TouchControls::clear() {
    m_panels.clear();
}

TouchPanel* TouchControls::panel(std::string_view name) {
    for (TouchPanel& p : m_panels)
        if (p.name == name) return &p;
    return nullptr;
}

bool TouchControls::setPanelVisible(std::string_view name, bool visible) {
    TouchPanel* p = panel(name);
    if (!p) return false;
    // Hidden panels are skipped by update, so a binding left in place would keep the control
    // occupied when the panel is shown again.
    if (p->visible && !visible) releasePanel(*p);
    p->visible = visible;
    return true;
}

// Modals nest by count. Only the step from 0 to 1 releases the controls.
void TouchControls::pushModal() {
    if (m_modal++ == 0)
        for (TouchPanel& p : m_panels)
            releasePanel(p);
}

// A surplus call stops at 0, so it cannot cancel a later pushModal.
void TouchControls::popModal() {
    if (m_modal > 0) --m_modal;
}

// Searches hidden panels too and returns the first match in panel order, or null.
const TouchStick* TouchControls::stick(std::string_view name) const {
    for (const TouchPanel& p : m_panels)
        for (const TouchStick& s : p.sticks)
            if (s.name == name) return &s;
    return nullptr;
}

const TouchButton* TouchControls::button(std::string_view name) const {
    for (const TouchPanel& p : m_panels)
        for (const TouchButton& b : p.buttons)
            if (b.name == name) return &b;
    return nullptr;
}

// Also resets the stick values, so that a reader going through stick() does not see the last
// deflection.
void TouchControls::releasePanel(TouchPanel& panel) {
    for (TouchStick& s : panel.sticks) {
        s.pointer = -1;
        s.value = {};
    }
    for (TouchLookArea& l : panel.lookAreas)
        l.pointer = -1;
    for (TouchButton& b : panel.buttons)
        b.pointer = -1;
}

// Binds the pointer to the topmost free control under it. fraction is the position divided by the
// screen size, the unit of the areas. A control already held is passed over, so a second finger
// can reach what lies beneath it.
bool TouchControls::capture(const Pointer& p, Vector2 fraction, InputDevice& device) {
    // Later panels lie on top; within a panel buttons lie over sticks over look areas.
    for (auto it = m_panels.rbegin(); it != m_panels.rend(); ++it) {
        TouchPanel& panel = *it;
        if (!panel.visible) continue;
        for (TouchButton& b : panel.buttons)
            if (b.pointer == -1 && b.area.contains(fraction)) {
                b.pointer = p.id;
                return true;
            }
        for (TouchStick& s : panel.sticks)
            if (s.pointer == -1 && s.area.contains(fraction)) {
                s.pointer = p.id;
                Vector2 screen = device.screenSize();
                // A floating stick is centred where the finger lands and so starts at zero. A
                // fixed one uses the middle of its area: x 0.1 and width 0.2 on a screen 1000 wide
                // give 200.
                s.centre = s.floating ? p.position
                                      : Vector2((s.area.x + s.area.width * 0.5f) * screen.x,
                                                (s.area.y + s.area.height * 0.5f) * screen.y);
                s.value = {};
                return true;
            }
        // A mouse looks by itself: its click over a look area stays the fire key (Mouse0).
        for (TouchLookArea& l : panel.lookAreas)
            if (p.id != kMousePointer && l.pointer == -1 && l.area.contains(fraction)) {
                l.pointer = p.id;
                return true;
            }
    }
    return false;
}

namespace {

template <class P>
const P* findPointer(const P* pointers, size_t count, int id) {
    for (size_t i = 0; i < count; ++i)
        if (pointers[i].id == id) return &pointers[i];
    return nullptr;
}

// Adds rather than assigns, so several controls can feed one axis. Empty or unknown names and
// non-finite values are ignored.
void addAxis(std::array<float, kRawAxisCount>& axes, const std::string& name, float v) {
    if (name.empty()) return;
    int id = rawAxisId(name);
    if (id >= 0 && std::isfinite(v)) axes[size_t(id)] += v;
}

} // namespace

void TouchControls::apply(TouchPanel& panel, const Pointer* pointers, size_t count, InputDevice& device) {
    auto hold = [&](KeyCode key) {
        // Leaves out None (0), which marks a direction or button without a key.
        int c = int(key);
        if (c > 0 && c < kKeyCodeCount) InputDevice::put(device.m_virtualHeld, c, true);
    };
    // Returns the pointer still holding the control, or null after releasing it.
    auto track = [&](int& pointerId) -> const Pointer* {
        if (pointerId == -1) return nullptr;
        // A pointer missing from the list counts as released, just like one that has ended.
        const Pointer* p = findPointer(pointers, count, pointerId);
        if (!p || p->phase == Pointer::Phase::Ended) {
            pointerId = -1;
            return nullptr;
        }
        // Marks Mouse0 as hidden for as long as the mouse is holding a control.
        if (pointerId == kMousePointer) InputDevice::put(device.m_hiddenKeys, int(KeyCode::Mouse0), true);
        return p;
    };

    Vector2 screen = device.screenSize();
    float shorter = std::min(screen.x, screen.y);
    for (TouchStick& s : panel.sticks) {
        const Pointer* p = track(s.pointer);
        if (!p) {
            s.value = {};
            continue;
        }
        // The radius is a fraction of the shorter screen side: 0.1 on 1000 x 500 is 50 pixels. The
        // minimum of 1 avoids a division by zero.
        float travel = std::max(s.radius * shorter, 1.0f);
        Vector2 v((p->position.x - s.centre.x) / travel, (p->position.y - s.centre.y) / travel);
        // With a travel of 50, an offset of (60, 80) gives (1.2, 1.6) with length 2, which is cut
        // back to (0.6, 0.8). Inside the dead zone the result is zero; beyond it the value is not
        // rescaled.
        float m = std::sqrt(v.x * v.x + v.y * v.y);
        if (!std::isfinite(m) || m < s.deadZone)
            v = {};
        else if (m > 1)
            v = {v.x / m, v.y / m};
        s.value = v;
        addAxis(device.m_virtualAxis, s.axisX, v.x * s.scaleX);
        addAxis(device.m_virtualAxis, s.axisY, v.y * s.scaleY);
        // Keys are judged before axis scaling, each direction separately, so with a threshold of
        // 0.5 a value of (0.6, 0.8) holds both right and up.
        if (v.y > s.keyThreshold) hold(s.keyUp);
        if (v.y < -s.keyThreshold) hold(s.keyDown);
        if (v.x > s.keyThreshold) hold(s.keyRight);
        if (v.x < -s.keyThreshold) hold(s.keyLeft);
    }
    for (TouchLookArea& l : panel.lookAreas) {
        const Pointer* p = track(l.pointer);
        if (!p) continue;
        // Scaled by mouseAxisScale like mouse movement, with the area's own sensitivity on top.
        float k = l.sensitivity * device.mouseAxisScale();
        addAxis(device.m_virtualAxis, l.axisX, p->delta.x * k);
        addAxis(device.m_virtualAxis, l.axisY, p->delta.y * k);
    }
    for (TouchButton& b : panel.buttons)
        if (track(b.pointer)) hold(b.key);
}

void TouchControls::update(InputDevice& device) {
    m_pointers.clear();
    for (const Touch& t : device.m_touches) {
        Pointer::Phase phase = t.phase == TouchPhase::Began ? Pointer::Phase::Began
                               : t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled
                                   ? Pointer::Phase::Ended
                                   : Pointer::Phase::Held;
        m_pointers.push_back({t.fingerId, t.position, t.deltaPosition, phase});
    }
    if (m_mouseEmulation) {
        // A press recorded in m_livePressed counts even if the key is no longer held; the next
        // update then reports it as ended.
        bool down = InputDevice::test(device.m_liveHeld, KeyCode::Mouse0) ||
                    InputDevice::test(device.m_livePressed, KeyCode::Mouse0);
        Vector2 pos = device.m_mousePosition;
        Vector2 delta(pos.x - m_lastMousePosition.x, pos.y - m_lastMousePosition.y);
        // The update after the release still adds a pointer, so the control sees Ended. A new
        // press gets a zero delta, because the movement before it was not a drag.
        if (down || m_mouseWasDown)
            m_pointers.push_back({kMousePointer, pos, m_mouseWasDown ? delta : Vector2(),
                                  !m_mouseWasDown ? Pointer::Phase::Began
                                  : down          ? Pointer::Phase::Held
                                                  : Pointer::Phase::Ended});
        m_mouseWasDown = down;
        m_lastMousePosition = pos;
    } else {
        // If emulation is switched on with the button already down, that counts as a new press.
        m_mouseWasDown = false;
    }
    // Comes after the mouse bookkeeping, so a button held throughout a suspension is not taken for
    // a new press afterwards.
    if (m_panels.empty() || suspended()) return;

    Vector2 screen = device.screenSize();
    // Capturing comes before applying, so a press takes effect in the same update. Only new
    // pointers are offered, so dragging onto a control does not activate it.
    for (const Pointer& p : m_pointers)
        if (p.phase == Pointer::Phase::Began)
            capture(p, Vector2(p.position.x / screen.x, p.position.y / screen.y), device);
    for (TouchPanel& panel : m_panels)
        if (panel.visible) apply(panel, m_pointers.data(), m_pointers.size(), device);
}

} // namespace engine
