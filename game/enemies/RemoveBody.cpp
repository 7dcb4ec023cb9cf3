/*
 * Destroys its object after bodyStayTime seconds of being enabled, so whoever uses it keeps it
 * disabled until the body should start to expire.
 */
#include "game/enemies/RemoveBody.h"

#include "engine/audio/AudioSystem.h"
#include "engine/scene/World.h"

namespace game {

using namespace engine;

void RemoveBody::onEnable() {
    // Enabling again restarts the full stay.
    m_elapsed = 0;
    if (auto* audio = world().findSystem<AudioSystem>(); audio && deathSound.clip)
        audio->playClipAtPoint(deathSound.clip, transform().position());
}

void RemoveBody::onUpdate() {
    m_elapsed += time().deltaTime();
    if (m_elapsed < bodyStayTime) return;
    // Unparented first, or the gun would be destroyed along with the body.
    if (SceneObject* gun = gunPickup.get()) gun->transform().setParent(nullptr, true);
    setEnabled(false);
    world().destroy(object());
}

void RemoveBody::describe(Describe<RemoveBody>& d) {
    d.field("bodyStayTime", &RemoveBody::bodyStayTime)
        .field("gunPickup", &RemoveBody::gunPickup)
        .field("deathSound", &RemoveBody::deathSound);
}

FIELDOPS_COMPONENT(RemoveBody);

} // namespace game
