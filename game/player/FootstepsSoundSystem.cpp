/*
 * Plays a step in two stages: the first overload turns the player's position into a material name,
 * the second turns that name into a random clip. Climbing code can enter at the second stage with
 * a name of its own.
 */
#include "game/player/FootstepsSoundSystem.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Random.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"

namespace game {

void FootstepsSoundSystem::Play(const std::vector<FootstepSurface>& surfaceList,
                                const engine::Transform& player, engine::AudioSource* audioSource) {
    engine::RaycastHit hit;
    // Trigger volumes (ladders, water, fall triggers) are no ground to step on.
    if (!engine::Physics::raycast(player.position(), engine::Vector3::down(), hit, engine::Physics::kInfinity,
                                  engine::kDefaultRaycastLayers, engine::QueryTriggerInteraction::Ignore))
        return;
    // The view points into hit, which outlives this call.
    Play(surfaceList, std::string_view(hit.materialName), audioSource);
}

void FootstepsSoundSystem::Play(const std::vector<FootstepSurface>& climbSurfaceList,
                                std::string_view surfaceName, engine::AudioSource* audioSource) {
    if (!audioSource) return;
    if (surfaceName.empty()) surfaceName = kNotDefined;
    for (const FootstepSurface& surface : climbSurfaceList) {
        // Skipping entries without clips also keeps n above zero for the random draw below. The
        // loop goes on after a match, so two entries of the same name give two sounds.
        if (surface.SurfaceName != surfaceName || surface.FootStepsSound.empty()) continue;
        const auto n = static_cast<uint32_t>(surface.FootStepsSound.size());
        const engine::AudioClipRef& clip = surface.FootStepsSound[engine::rng().below(n)];
        if (clip) audioSource->playOneShot(clip);
    }
}

} // namespace game
