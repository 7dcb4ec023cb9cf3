#pragma once
// A scroll bar: a handle of `size` (0..1 of the track) at `value` (0..1), moved by pressing or
// dragging along the track. With numberOfSteps > 1 the value snaps to that many positions.
#include "engine/scene/Event.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"

namespace engine {

class Scrollbar final : public Selectable, public DragHandler {
public:
    SlideDirection direction = SlideDirection::LeftToRight;
    int numberOfSteps = 0;
    Ref<RectTransform> handleRect;
    Event<float> onValueChanged;

    float value() const;
    void setValue(float v);
    void setValueWithoutNotify(float v);
    float size() const;
    void setSize(float s); // clamped to 0..1

    void onPointerDown(PointerEvent& e) override;
    void onDrag(PointerEvent& e) override;

    static void describe(Describe<Scrollbar>& d) {
        Selectable::describe(d);
        d.field("value", &Scrollbar::m_value)
            .field("size", &Scrollbar::m_size)
            .field("numberOfSteps", &Scrollbar::numberOfSteps)
            .field("direction", &Scrollbar::direction)
            .field("handleRect", &Scrollbar::handleRect)
            .field("onValueChanged", &Scrollbar::onValueChanged)
            .op("SetValue", &Scrollbar::setValue);
    }

private:
    friend class UISystem;
    float constrain(float v) const;
    void set(float v, bool notify);
    void setFromPointer(const PointerEvent& e);
    void onLayout() override;
    float m_value = 0;
    float m_size = 0.2f;
};

} // namespace engine
