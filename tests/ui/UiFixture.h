#pragma once
// A small screen canvas and helpers to put elements on it.
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"

namespace uitest {

using namespace engine;

struct UiFixture : ::testing::Test {
    TestWorld world{0.125f};
    SceneObject& canvasObject = world.createObject("Canvas");
    Canvas& canvas = canvasObject.addComponent<Canvas>();
    UISystem& ui = world.system<UISystem>();

    // An element centred at `position` (from its parent's centre) with the given size.
    SceneObject& element(const std::string& name, Vector2 position, Vector2 size,
                         SceneObject* parent = nullptr, bool image = true) {
        SceneObject& o = world.createObject(name, &(parent ? *parent : canvasObject).transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchoredPosition = position;
        rt.sizeDelta = size;
        if (image) o.addComponent<Image>();
        return o;
    }
    RectTransform& rectOf(SceneObject& o) { return *o.getComponent<RectTransform>(); }
    // Presses and releases the pointer at a screen point, as the device layer would, over one frame.
    void tap(Vector2 at, int id = 0) {
        ui.setPointer(id, at, true);
        ui.setPointer(id, at, false);
        world.step();
    }
};

} // namespace uitest
