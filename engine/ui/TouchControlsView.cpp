#include "engine/ui/TouchControlsView.h"

#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/input/InputSystem.h"
#include "engine/input/TouchLayout.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {
RectTransform& placeAt(SceneObject& o, const ScreenRect& area) {
    auto& rect = o.addComponent<RectTransform>();
    rect.setAnchors({area.x, area.y}, {area.x + area.width, area.y + area.height});
    rect.sizeDelta = {0, 0};
    rect.anchoredPosition = {0, 0};
    return rect;
}
} // namespace

void TouchControlsView::onCreate() {
    TouchControls& controls = world().system<InputSystem>().device().touchControls();
    std::string error;
    if (!isSafeDataPath(layout)) {
        Log::error("touch controls: \"" + layout + "\" is not a path inside the data folder",
                   object().path());
    } else if (!loadTouchLayout(dataDirectory() / layout, controls, &error)) {
        Log::error("touch controls: " + error, object().path());
    } else {
        m_loaded = true;
    }
    build();
}

void TouchControlsView::build() {
    const TouchControls& controls = world().system<InputSystem>().device().touchControls();
    SceneObject& canvasObject = world().createObject("TouchControls", &transform());
    canvasObject.addComponent<RectTransform>();
    auto& canvas = canvasObject.addComponent<Canvas>();
    canvas.sortingOrder = sortingOrder;
    m_canvas = canvasObject;
    const ScreenRect whole{0, 0, 1, 1};
    for (const TouchPanel& panel : controls.panels()) {
        SceneObject& panelObject = world().createObject(panel.name, &canvasObject.transform());
        placeAt(panelObject, whole);
        m_panels.push_back({panel.name, panelObject});
        auto add = [&](const std::string& name, const ScreenRect& area, Visual::Kind kind) {
            SceneObject& o = world().createObject(name, &panelObject.transform());
            placeAt(o, area);
            auto& image = o.addComponent<Image>();
            image.color = idleColor;
            image.raycastTarget = false; // the controls read the pointer in the device layer
            Visual v{panel.name, name, kind, image, {}};
            if (kind == Visual::Kind::Stick) {
                SceneObject& knob = world().createObject("Knob", &o.transform());
                auto& rect = knob.addComponent<RectTransform>();
                rect.sizeDelta = {60, 60};
                auto& k = knob.addComponent<Image>();
                k.color = knobColor;
                k.raycastTarget = false;
                v.knob = k;
            }
            m_visuals.push_back(std::move(v));
        };
        for (auto& s : panel.sticks)
            add(s.name, s.area, Visual::Kind::Stick);
        for (auto& l : panel.lookAreas)
            add(l.name, l.area, Visual::Kind::Look);
        for (auto& b : panel.buttons)
            add(b.name, b.area, Visual::Kind::Button);
    }
}

void TouchControlsView::onLateUpdate() {
    TouchControls& controls = world().system<InputSystem>().device().touchControls();
    for (PanelObject& p : m_panels) {
        const TouchPanel* panel = controls.panel(p.name);
        bool visible = panel && panel->visible;
        if (SceneObject* o = p.object.get(); o && o->activeSelf() != visible) o->setActive(visible);
    }
    for (Visual& v : m_visuals) {
        Image* image = v.image.get();
        const TouchPanel* panel = controls.panel(v.panel);
        if (!image || !panel || !panel->visible) continue;
        bool held = false;
        if (v.kind == Visual::Kind::Button) {
            const TouchButton* b = controls.button(v.control);
            held = b && b->held();
        } else if (v.kind == Visual::Kind::Stick) {
            const TouchStick* s = controls.stick(v.control);
            held = s && s->pointer != -1;
            if (Image* knob = v.knob.get(); knob && s)
                if (auto* rect = knob->getComponent<RectTransform>())
                    rect->anchoredPosition = held ? s->value * 50.0f : Vector2{};
        } else {
            for (auto& l : panel->lookAreas)
                if (l.name == v.control) held = l.pointer != -1;
        }
        image->color = held ? heldColor : idleColor;
    }
}

void TouchControlsView::onDestroy() {
    if (auto* input = world().findSystem<InputSystem>()) input->device().touchControls().clear();
}

void TouchControlsView::ShowPanel(std::string name) {
    if (!world().system<InputSystem>().device().touchControls().setPanelVisible(name, true))
        Log::warning("touch controls: no panel \"" + name + "\"", object().path());
}

void TouchControlsView::HidePanel(std::string name) {
    if (!world().system<InputSystem>().device().touchControls().setPanelVisible(name, false))
        Log::warning("touch controls: no panel \"" + name + "\"", object().path());
}

FIELDOPS_COMPONENT(TouchControlsView);

} // namespace engine
