#pragma once
// The on-screen touch controls in a scene: loads a layout (a data file) into the world's input
// device, where the controls emulate keys and axes, and draws each control as a UI image on a
// canvas of its own: idle, held, and the stick's knob where the thumb is. Panels can be shown and
// hidden by name (hiding releases their controls).
#include <string>
#include <vector>

#include "engine/scene/Describe.h"

namespace engine {

class Image;
class RectTransform;

class TouchControlsView final : public Component {
public:
    std::string layout = "input/touch_controls.json"; // under the data folder
    Color idleColor{1, 1, 1, 0.25f};
    Color heldColor{1, 1, 1, 0.6f};
    Color knobColor{1, 1, 1, 0.75f};
    int sortingOrder = 100; // above the game's own canvases

    void onCreate() override;
    void onLateUpdate() override;
    void onDestroy() override;

    void ShowPanel(std::string name);
    void HidePanel(std::string name);
    // False (with the reason in the log) when the layout did not load; the controls then stay empty.
    bool loaded() const { return m_loaded; }

    static void describe(Describe<TouchControlsView>& d) {
        d.field("layout", &TouchControlsView::layout)
            .field("idleColor", &TouchControlsView::idleColor)
            .field("heldColor", &TouchControlsView::heldColor)
            .field("knobColor", &TouchControlsView::knobColor)
            .field("sortingOrder", &TouchControlsView::sortingOrder)
            .op("ShowPanel", &TouchControlsView::ShowPanel)
            .op("HidePanel", &TouchControlsView::HidePanel);
    }

private:
    struct Visual {
        std::string panel, control;
        enum class Kind { Stick, Look, Button } kind;
        Ref<Image> image, knob;
    };
    struct PanelObject {
        std::string name;
        Ref<SceneObject> object;
    };
    void build();
    Ref<SceneObject> m_canvas;
    std::vector<Visual> m_visuals;
    std::vector<PanelObject> m_panels;
    bool m_loaded = false;
};

} // namespace engine
