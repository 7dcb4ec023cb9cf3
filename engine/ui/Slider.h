#pragma once
// A value between minValue and maxValue set by pressing or dragging along the slider. The fill
// rectangle spans from the start to the value and the handle sits at the value (their anchors are
// set by layout). onValueChanged is raised with the new value whenever it changes.
#include "engine/scene/Event.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

namespace engine {

enum class SlideDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider final : public Selectable, public DragHandler {
public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    SlideDirection direction = SlideDirection::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    Event<float> onValueChanged;

    // The stored value brought into range (and rounded, halves to even, with wholeNumbers).
    float value() const;
    void setValue(float v);
    void setValueWithoutNotify(float v);
    float normalizedValue() const;
    void setNormalizedValue(float n);

    void onPointerDown(PointerEvent& e) override;
    void onDrag(PointerEvent& e) override;

    static void describe(Describe<Slider>& d) {
        Selectable::describe(d);
        d.field("minValue", &Slider::minValue)
            .field("maxValue", &Slider::maxValue)
            .field("wholeNumbers", &Slider::wholeNumbers)
            .field("value", &Slider::m_value)
            .field("direction", &Slider::direction)
            .field("fillRect", &Slider::fillRect)
            .field("handleRect", &Slider::handleRect)
            .field("onValueChanged", &Slider::onValueChanged)
            .op("SetValue", &Slider::setValue);
    }

private:
    friend class UISystem;
    float constrain(float v) const;
    void set(float v, bool notify);
    void setFromPointer(const PointerEvent& e);
    void onLayout() override;
    float m_value = 0;
};

} // namespace engine

FIELDOPS_ENUM(engine::SlideDirection, {0, "LeftToRight"}, {1, "RightToLeft"}, {2, "BottomToTop"},
              {3, "TopToBottom"});
