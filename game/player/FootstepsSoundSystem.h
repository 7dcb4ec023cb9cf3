#pragma once
// Footstep sounds chosen by the physics material underfoot: every entry of the surface table
// named like the material ("Not Defined" for ground without one) plays one of its clips.
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioClipLibrary.h"

namespace engine {
class AudioSource;
class Transform;
} // namespace engine

namespace game {

struct FootstepSurface {
    std::string SurfaceName;
    std::vector<engine::AudioClipRef> FootStepsSound;

    template <class D>
    static void describe(D& d) {
        d.field("SurfaceName", &FootstepSurface::SurfaceName)
            .field("FootStepsSound", &FootstepSurface::FootStepsSound);
    }
};

struct FootstepsSoundSystem {
    static constexpr std::string_view kNotDefined = "Not Defined";

    // The surface under the player, by a ray straight down; nothing plays without ground.
    static void Play(const std::vector<FootstepSurface>& surfaceList, const engine::Transform& player,
                     engine::AudioSource* audioSource);
    // Climbing: the surface is known.
    static void Play(const std::vector<FootstepSurface>& climbSurfaceList, std::string_view surfaceName,
                     engine::AudioSource* audioSource);
};

} // namespace game
