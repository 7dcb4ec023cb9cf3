#pragma once
// The root of a UI tree. Screen canvases cover the screen and scale with it from a reference
// resolution; world canvases are laid out in the canvas object's local plane (x right, y up), sized
// by their RectTransform, and placed in the world by the object's transform (health bars over
// enemies). Canvases draw in order of sortingOrder, then of enabling; inside one canvas, in hierarchy
// order (later is on top). A canvas below another canvas is laid out as part of its parent's tree.
#include "engine/scene/Describe.h"
#include "engine/ui/Rect.h"

namespace engine {

class Canvas final : public Component {
public:
    enum class RenderMode { ScreenSpace, WorldSpace };
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

    RenderMode renderMode = RenderMode::ScreenSpace;
    ScaleMode scaleMode = ScaleMode::ScaleWithScreenSize;
    Vector2 referenceResolution{1280, 720};
    // ScaleWithScreenSize: 0 follows the width, 1 the height, between blends them (logarithmically).
    float matchWidthOrHeight = 0.5f;
    // ConstantPixelSize: canvas units per pixel.
    float scaleFactor = 1;
    int sortingOrder = 0;

    // Canvas units to pixels for a screen of that size (1 for world canvases).
    float scaleFor(Vector2 screenSize) const;
    // The scale of the last layout.
    float scale() const { return m_scale; }

    void onEnable() override;
    void onDisable() override;

    static void describe(Describe<Canvas>& d) {
        d.field("renderMode", &Canvas::renderMode)
            .field("scaleMode", &Canvas::scaleMode)
            .field("referenceResolution", &Canvas::referenceResolution)
            .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
            .field("scaleFactor", &Canvas::scaleFactor)
            .field("sortingOrder", &Canvas::sortingOrder);
    }

private:
    friend class UISystem;
    float m_scale = 1;
};

} // namespace engine

FIELDOPS_ENUM(engine::Canvas::RenderMode, {0, "ScreenSpace"}, {1, "WorldSpace"});
FIELDOPS_ENUM(engine::Canvas::ScaleMode, {0, "ConstantPixelSize"}, {1, "ScaleWithScreenSize"});
