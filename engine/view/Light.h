#pragma once
// Lighting: one directional light (the first enabled one; it shines along its object's forward)
// and the scene's ambient light and fog from a RenderSettings component (the first enabled one;
// without one, a dim grey ambient and no fog).
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace engine {

class Light final : public Component {
public:
    Color color = Color(1, 0.96f, 0.84f, 1);
    float intensity = 1;

    static void describe(Describe<Light>& d);
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

class RenderSettings final : public Component {
public:
    Color ambientLight = Color(0.21f, 0.23f, 0.26f, 1);
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor = Color(0.5f, 0.5f, 0.5f, 1);
    float fogDensity = 0.01f;
    float fogStartDistance = 0;
    float fogEndDistance = 300;

    static void describe(Describe<RenderSettings>& d);
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

} // namespace engine

FIELDOPS_ENUM(engine::FogMode, {0, "Linear"}, {1, "Exponential"}, {2, "ExponentialSquared"});
