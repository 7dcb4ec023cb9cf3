/*
 * Registers the image component and keeps assigned fill amounts within 0..1.
 */
#include "engine/ui/Image.h"

#include <cmath>

namespace engine {

FIELDOPS_COMPONENT(Image);

void Image::setFillAmount(float amount) {
    m_fillAmount = std::isnan(amount) ? 0.0f : mathf::clamp01(amount);
}

} // namespace engine
