/*
 * Holds the strength of a damage flash and fades it to zero, and lists the component in the
 * world's render registry while it is enabled. DamageFlash raises the strength and onUpdate lowers
 * it again.
 */
#include "engine/view/ScreenEffects.h"

#include <cmath>

#include "engine/scene/World.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

FIELDOPS_COMPONENT(ScreenEffects);

void ScreenEffects::describe(Describe<ScreenEffects>& d) {
    d.field("vignette", &ScreenEffects::vignette)
        .field("vignetteColor", &ScreenEffects::vignetteColor)
        .field("damageColor", &ScreenEffects::damageColor)
        .field("flashFadeTime", &ScreenEffects::flashFadeTime)
        .field("flash", &ScreenEffects::flash)
        .op("DamageFlash", &ScreenEffects::DamageFlash);
}

void ScreenEffects::DamageFlash(float amount) {
    if (!std::isfinite(amount)) return;
    amount = mathf::clamp01(amount);
    if (!(flash >= amount)) flash = amount; // also replaces a NaN flash
}

void ScreenEffects::onUpdate() {
    if (!std::isfinite(flash)) flash = 0;
    if (flash <= 0) return;
    float fade = std::isfinite(flashFadeTime) && flashFadeTime > 0 ? flashFadeTime : 0;
    // With a fade time of 0.6, a 0.06 s frame takes off 0.1, so a full flash lasts about ten
    // frames; a fade time that is not positive and finite clears it at once.
    flash = fade > 0 ? std::max(0.0f, flash - time().unscaledDeltaTime() / fade) : 0;
}

void ScreenEffects::onEnable() {
    renderRegistry(world()).screenEffects.add(*this);
}
void ScreenEffects::onDisable() {
    renderRegistry(world()).screenEffects.remove(*this);
}

} // namespace engine
