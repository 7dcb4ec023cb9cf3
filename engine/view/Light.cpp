/*
 * Ties lights and render settings to their world. Each component is listed in the world's render
 * registry from onEnable until onDisable. The quality level is held by that registry and not by a
 * component, so every RenderSettings in a world reads and changes the same value.
 */
#include "engine/view/Light.h"

#include <algorithm>

#include "engine/scene/World.h"
#include "engine/view/RenderRegistry.h"

namespace engine {

FIELDOPS_COMPONENT(Light);
FIELDOPS_COMPONENT(RenderSettings);

void Light::describe(Describe<Light>& d) {
    d.field("type", &Light::type)
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("range", &Light::range)
        .field("shadows", &Light::shadows);
}
void Light::onEnable() {
    renderRegistry(world()).lights.add(*this);
}
void Light::onDisable() {
    // Must mirror the add in onEnable, on the same list, so that the registry doesn't go on
    // listing a light that is switched off.
    renderRegistry(world()).lights.remove(*this);
}

void RenderSettings::describe(Describe<RenderSettings>& d) {
    // Quality is offered as a pair of operations and not as a field, because this component has no
    // member holding it.
    d.field("ambientLight", &RenderSettings::ambientLight)
        .field("fog", &RenderSettings::fog)
        .field("fogMode", &RenderSettings::fogMode)
        .field("fogColor", &RenderSettings::fogColor)
        .field("fogDensity", &RenderSettings::fogDensity)
        .field("fogStartDistance", &RenderSettings::fogStartDistance)
        .field("fogEndDistance", &RenderSettings::fogEndDistance)
        .field("ambientGroundColor", &RenderSettings::ambientGroundColor)
        .field("groundAmbientScale", &RenderSettings::groundAmbientScale)
        .field("skyZenithColor", &RenderSettings::skyZenithColor)
        .field("skyHorizonColor", &RenderSettings::skyHorizonColor)
        .field("skyGroundColor", &RenderSettings::skyGroundColor)
        .field("sunSize", &RenderSettings::sunSize)
        .field("exposure", &RenderSettings::exposure)
        .field("shadows", &RenderSettings::shadows)
        .field("shadowDistance", &RenderSettings::shadowDistance)
        .field("shadowStrength", &RenderSettings::shadowStrength)
        .field("antiAliasing", &RenderSettings::antiAliasing)
        .op("SetQualityLevel", &RenderSettings::SetQualityLevel)
        .op("GetQualityLevel", &RenderSettings::GetQualityLevel);
}
void RenderSettings::SetQualityLevel(int level) {
    // The clamp comes before the cast, so the registry is only handed a named level: -1 becomes
    // Low and 7 becomes High.
    renderRegistry(world()).setQuality(QualityLevel(std::clamp(level, 0, 2)));
}
int RenderSettings::GetQualityLevel() {
    // Relies on the enumerators being numbered 0, 1 and 2 in the order Low, Medium, High.
    return int(renderRegistry(world()).quality());
}

void RenderSettings::onEnable() {
    renderRegistry(world()).settings.add(*this);
}
void RenderSettings::onDisable() {
    renderRegistry(world()).settings.remove(*this);
}

} // namespace engine
