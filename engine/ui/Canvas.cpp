/*
 * Works out a canvas's unit-to-pixel scale and keeps the canvas registered with the UI system
 * while it is enabled.
 */
#include "engine/ui/Canvas.h"

#include <cmath>

#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"

namespace engine {

FIELDOPS_COMPONENT(Canvas);

float Canvas::scaleFor(Vector2 screen) const {
    if (renderMode == RenderMode::WorldSpace) return 1;
    float s = 1;
    if (scaleMode == ScaleMode::ConstantPixelSize) {
        s = scaleFactor;
    } else if (referenceResolution.x > 0 && referenceResolution.y > 0 && screen.x > 0 && screen.y > 0) {
        float w = emath::log2(screen.x / referenceResolution.x);
        float h = emath::log2(screen.y / referenceResolution.y);
        // Blending logarithms balances opposite ratios: twice the reference width and half its
        // height give 1 and -1, which at 0.5 meet at 0, a scale of 1.
        s = emath::exp2(mathf::lerp(w, h, matchWidthOrHeight));
    }
    // A scale that would flatten or flip the tree is ignored.
    return std::isfinite(s) && s > 1e-4f ? s : 1.0f;
}

void Canvas::onEnable() {
    world().system<UISystem>().addCanvas(*this);
}

void Canvas::onDisable() {
    if (auto* ui = world().findSystem<UISystem>()) ui->removeCanvas(*this);
}

} // namespace engine
