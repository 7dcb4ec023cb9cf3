#pragma once
// On-screen touch controls: a movement stick, look areas and buttons laid out as screen
// rectangles, grouped in panels that can be shown and hidden. They run inside the device
// layer's latch and write emulated keys and raw axes into the same state real devices feed, so
// a reader cannot tell a touch from a key. With mouse emulation on, a left click is a pointer
// too (the click is then hidden from the Mouse0 key while it holds a control), so the controls
// can be played and tested without a touch screen. Drawing belongs to the UI layer, which can
// read each control's state here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/input/KeyCode.h"

namespace engine {

class InputDevice;

// A rectangle in screen fractions: x and y of the bottom-left corner (0..1 from the left and
// from the bottom), width and height. Fractions keep a layout valid on every screen size.
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(Vector2 fraction) const {
        return fraction.x >= x && fraction.x <= x + width && fraction.y >= y && fraction.y <= y + height;
    }
};

// How a control looks on screen. The device layer ignores it; the UI layer draws with it.
struct TouchStyle {
    enum class Shape : uint8_t { Circle, Rounded };
    std::string icon;             // sprite path under the assets folder; empty: none
    std::string label;            // a short text; empty: none
    Color color = Color::white(); // multiplies the drawing's own colours
    Shape shape = Shape::Circle;  // buttons only
};

struct TouchStick {
    std::string name;
    ScreenRect area;       // where a press takes the stick
    float radius = 0.08f;  // full travel, as a fraction of the screen's shorter side
    float deadZone = 0.1f; // fraction of full travel that reads as centred
    bool floating = true;  // centre where the press began; else the area's centre
    // Raw axes written with the stick's x and y (-1..1, up positive) times the scales; empty
    // names write nothing.
    std::string axisX, axisY;
    float scaleX = 1, scaleY = 1;
    // Keys held while the stick is past keyThreshold in a direction.
    KeyCode keyUp = KeyCode::None, keyDown = KeyCode::None, keyLeft = KeyCode::None, keyRight = KeyCode::None;
    float keyThreshold = 0.5f;
    TouchStyle style; // icon and label on the knob

    // Runtime.
    Vector2 value;  // after the dead zone, magnitude at most 1
    Vector2 centre; // pixels
    int pointer = -1;
};

struct TouchLookArea {
    std::string name;
    ScreenRect area;
    // Pointer movement in pixels x sensitivity x the device's mouse axis scale, added to these
    // raw axes (mouse units), so a drag looks like mouse movement.
    std::string axisX = "mouse_axis_0", axisY = "mouse_axis_1";
    float sensitivity = 1;
    TouchStyle style; // an icon or label here is a faint hint at the centre; none draws nothing

    int pointer = -1;
};

struct TouchButton {
    std::string name;
    ScreenRect area;
    KeyCode key = KeyCode::None; // held while a pointer holds the button
    TouchStyle style;

    int pointer = -1; // -1: none
    bool held() const { return pointer != -1; }
};

struct TouchPanel {
    std::string name;
    bool visible = true;
    std::vector<TouchStick> sticks;
    std::vector<TouchLookArea> lookAreas;
    std::vector<TouchButton> buttons;
};

class TouchControls {
public:
    // The pointer id the mouse uses while it holds a control.
    static constexpr int kMousePointer = -2;

    // Adds (or replaces, by name) a panel; returns it.
    TouchPanel& addPanel(TouchPanel panel);
    bool removePanel(std::string_view name);
    void clear();
    TouchPanel* panel(std::string_view name);
    const std::vector<TouchPanel>& panels() const { return m_panels; }
    // Showing or hiding a panel; hiding releases its controls. False for an unknown panel.
    bool setPanelVisible(std::string_view name, bool visible);

    // While a modal panel is up (counted, as panels stack) the controls take no pointer and hold
    // nothing, so a tap on the panel never also presses what lies under it.
    void pushModal();
    void popModal();
    bool suspended() const { return m_modal > 0; }

    bool mouseEmulation() const { return m_mouseEmulation; }
    void setMouseEmulation(bool on) { m_mouseEmulation = on; }

    // Runtime state for drawing and tests.
    const TouchStick* stick(std::string_view name) const;
    const TouchButton* button(std::string_view name) const;

    // Called by the device layer during its latch.
    void update(InputDevice& device);

private:
    struct Pointer {
        int id;
        Vector2 position;
        Vector2 delta;
        enum class Phase : uint8_t { Began, Held, Ended } phase;
    };
    void releasePanel(TouchPanel& panel);
    bool capture(const Pointer& p, Vector2 fraction, InputDevice& device);
    void apply(TouchPanel& panel, const Pointer* pointers, size_t count, InputDevice& device);

    std::vector<TouchPanel> m_panels;
    std::vector<Pointer> m_pointers; // reused each frame
    int m_modal = 0;
    bool m_mouseEmulation = true;
    bool m_mouseWasDown = false;
    Vector2 m_lastMousePosition;
};

} // namespace engine
