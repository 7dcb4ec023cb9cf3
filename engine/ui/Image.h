#pragma once
// A sprite, or a plain colour when no sprite is set, optionally filled part way.
#include "engine/ui/Assets.h"
#include "engine/ui/Graphic.h"

namespace engine {

class Image final : public Graphic {
public:
    Image() : Graphic(Kind::Image) {}
    enum class Type { Simple, Filled };
    // Radial fills start at fillOrigin: 0 bottom, 1 right, 2 top, 3 left.
    // Horizontal: 0 from the left, 1 from the right. Vertical: 0 from the bottom, 1 from the top.
    enum class FillMethod { Horizontal, Vertical, Radial360 };

    SpriteRef sprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;

    float fillAmount() const { return m_fillAmount; }
    // Clamped to 0..1; not a number gives 0.
    void setFillAmount(float amount);

    static void describe(Describe<Image>& d) {
        Graphic::describe(d);
        d.field("sprite", &Image::sprite)
            .field("type", &Image::type)
            .field("fillMethod", &Image::fillMethod)
            .field("fillOrigin", &Image::fillOrigin)
            .field("fillAmount", &Image::m_fillAmount)
            .field("fillClockwise", &Image::fillClockwise)
            .field("preserveAspect", &Image::preserveAspect);
    }

private:
    float m_fillAmount = 1;
};

} // namespace engine

FIELDOPS_ENUM(engine::Image::Type, {0, "Simple"}, {1, "Filled"});
FIELDOPS_ENUM(engine::Image::FillMethod, {0, "Horizontal"}, {1, "Vertical"}, {2, "Radial360"});
