#pragma once
// Full-screen effects the game drives: a vignette that darkens the corners, and a flash of colour at
// the screen's edges when the player is hurt, fading over flashFadeTime seconds of unscaled time
// (so it fades in pause menus and bullet time alike). The first enabled one on an active object is
// drawn, under the UI.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace engine {

class ScreenEffects final : public Component {
public:
    float vignette = 0.3f; // 0..1: how dark the corners get
    Color vignetteColor = Color::black();
    Color damageColor = Color(0.75f, 0.02f, 0.02f, 1);
    float flashFadeTime = 0.6f;
    float flash = 0; // 0..1, the flash now

    static void describe(Describe<ScreenEffects>& d);

    // Starts a flash of `amount` (0..1); a weaker one than the flash still showing is ignored.
    void DamageFlash(float amount);

    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;

private:
    template <class T>
    friend class RenderList;
    int m_registryIndex = -1;
};

} // namespace engine
