#pragma once
// Lighting: one directional light (the first enabled one; it shines along its object's forward),
// point lights (muzzle flashes, blasts, lamps: the ones nearest the camera, up to the quality
// level's budget, light each frame) and the scene's ambient light, sky and fog from a
// RenderSettings component (the first enabled one; without one, a dim grey ambient and no fog).
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace engine {

enum class LightType { Directional, Point };

class Light final : public Component {
public:
    LightType type = LightType::Directional;
    Color color = Color(1, 0.96f, 0.84f, 1);
    float intensity = 1;
    float range = 10; // point lights: the light falls to nothing at this distance
    // Point lights: at high quality the nearest one lighting the view that has this on casts
    // shadows (lamps; muzzle flashes and blasts are better without). Shapes within 0.3 m of it
    // (its own bulb or shade) cast none.
    bool shadows = false;

    static void describe(Describe<Light>& d);
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

enum class FogMode { Linear, Exponential, ExponentialSquared };

// Picture quality: shadows, the point-light budget and anti-aliasing. The game stores the choice in
// its preferences (RenderQuality::load/save in engine/view/Quality.h).
enum class QualityLevel { Low, Medium, High };

// Edge smoothing at medium and high quality (none at low): Auto multisamples where the driver can and
// smooths edges in the full-screen pass (FXAA) where it cannot; Fxaa always takes the full-screen
// pass; None turns it off. Pictures taken offscreen are smoothed only when Fxaa is chosen, so that
// they are the same on every driver.
enum class AntiAliasing { Auto, Fxaa, None };

class RenderSettings final : public Component {
public:
    // Ambient light from above; light from below is ambientLight * groundAmbientScale tinted by
    // the ground colour, so surfaces facing down are darker, as under an open sky.
    Color ambientLight = Color(0.21f, 0.23f, 0.26f, 1);
    Color ambientGroundColor = Color(0.42f, 0.36f, 0.30f, 1);
    float groundAmbientScale = 0.55f;
    // The sky, drawn by cameras that clear to "Skybox": from the horizon up to the zenith, a darker
    // band below the horizon, and a sun disc where the directional light comes from.
    Color skyZenithColor = Color(0.23f, 0.42f, 0.72f, 1);
    Color skyHorizonColor = Color(0.70f, 0.78f, 0.86f, 1);
    Color skyGroundColor = Color(0.36f, 0.35f, 0.33f, 1);
    float sunSize = 1.5f; // angular radius of the disc, degrees
    float exposure = 1;   // scales lit colour before tone mapping
    // The directional light's shadows, over this distance in front of the camera (fading out at
    // its end; at high quality a sharper map covers the nearest quarter); strength 1 leaves only
    // ambient light in shadow.
    bool shadows = true;
    float shadowDistance = 40;
    float shadowStrength = 0.8f;
    AntiAliasing antiAliasing = AntiAliasing::Auto;
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor = Color(0.5f, 0.5f, 0.5f, 1);
    float fogDensity = 0.01f;
    float fogStartDistance = 0;
    float fogEndDistance = 300;

    static void describe(Describe<RenderSettings>& d);
    // The world's picture quality, 0 low, 1 medium, 2 high (saved in the preferences); for a
    // settings screen. Other numbers are held to that range.
    void SetQualityLevel(int level);
    int GetQualityLevel();
    void onEnable() override;
    void onDisable() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

} // namespace engine

FIELDOPS_ENUM(engine::LightType, {0, "Directional"}, {1, "Point"});
FIELDOPS_ENUM(engine::QualityLevel, {0, "Low"}, {1, "Medium"}, {2, "High"});
FIELDOPS_ENUM(engine::AntiAliasing, {0, "Auto"}, {1, "Fxaa"}, {2, "None"});
FIELDOPS_ENUM(engine::FogMode, {0, "Linear"}, {1, "Exponential"}, {2, "ExponentialSquared"});
