#pragma once
// The on-screen touch controls in a scene: loads a layout (a data file) into the world's input
// device, where the controls emulate keys and axes, and draws them with the UI toolkit on a canvas
// of its own. A button is a tinted face with a rim and its icon or label, inscribed in its area
// (round, or a rounded square); held, it brightens and shrinks a little under the thumb. A stick
// is a base ring with a knob, centred where the thumb landed (floating) or in its area, faded
// while nobody holds it. A look area draws nothing but its optional faint hint. Panels can be
// shown and hidden by name (hiding releases their controls); all of them hide while a modal
// panel is up.
#include <string>
#include <vector>

#include "engine/scene/Describe.h"

namespace engine {

class Image;
class Text;

class TouchControlsView final : public Component {
public:
    std::string layout = "input/touch_controls.json"; // under the data folder
    // Faces at rest and held, times each control's own colour.
    Color idleColor{1, 1, 1, 0.25f};
    Color heldColor{1, 1, 1, 0.6f};
    Color knobColor{1, 1, 1, 0.75f};
    // Icons, labels and rims at rest; held, they show at full strength.
    Color iconColor{1, 1, 1, 0.8f};
    float pressedScale = 0.9f;   // of a held button's face
    float idleStickAlpha = 0.5f; // a stick nobody holds fades to this
    float hintAlpha = 0.2f;      // a look area's hint
    int sortingOrder = 100;      // above the game's own canvases

    void onCreate() override;
    void onLateUpdate() override;
    void onDestroy() override;
    // What keeps the named layout from loading, or its missing icons; for the data checker.
    std::vector<std::string> layoutProblems() const;

    void ShowPanel(std::string name);
    void HidePanel(std::string name);
    // False (with the reason in the log) when the layout did not load; the controls then stay empty.
    bool loaded() const { return m_loaded; }

    static void describe(Describe<TouchControlsView>& d) {
        d.field("layout", &TouchControlsView::layout)
            .field("idleColor", &TouchControlsView::idleColor)
            .field("heldColor", &TouchControlsView::heldColor)
            .field("knobColor", &TouchControlsView::knobColor)
            .field("iconColor", &TouchControlsView::iconColor)
            .field("pressedScale", &TouchControlsView::pressedScale)
            .field("idleStickAlpha", &TouchControlsView::idleStickAlpha)
            .field("hintAlpha", &TouchControlsView::hintAlpha)
            .field("sortingOrder", &TouchControlsView::sortingOrder)
            .op("ShowPanel", &TouchControlsView::ShowPanel)
            .op("HidePanel", &TouchControlsView::HidePanel)
            .check(&TouchControlsView::layoutProblems);
    }

private:
    struct Visual {
        std::string panel, control;
        enum class Kind { Stick, Look, Button } kind;
        size_t index = 0; // in its panel's list of that kind, as built
        Color tint;       // the control's own colour
        // A button's face or a stick's base: scaled, moved and coloured per frame.
        Ref<SceneObject> face;
        Ref<Image> fill, rim, icon, knob;
        Ref<Text> label;
        float labelWidth = 0; // the label's width per unit of font size
        bool labelUnderIcon = false;
    };
    struct PanelObject {
        std::string name;
        Ref<SceneObject> object;
    };
    void build();
    void resize(Vector2 screen);
    Ref<SceneObject> m_canvas;
    std::vector<Visual> m_visuals;
    std::vector<PanelObject> m_panels;
    Vector2 m_screen; // the screen size the sizes were set for
    bool m_loaded = false;
};

} // namespace engine
