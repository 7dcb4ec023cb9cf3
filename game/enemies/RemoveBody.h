#pragma once
// Removes a dead body after it has lain for a while, leaving its dropped gun behind.
#include "engine/audio/AudioClipLibrary.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class RemoveBody final : public engine::Component {
public:
    float bodyStayTime = 15;
    engine::Ref<engine::SceneObject> gunPickup; // detached before the body goes; optional
    engine::AudioClipRef deathSound;            // optional

    void onEnable() override;
    void onUpdate() override;

    static void describe(engine::Describe<RemoveBody>& d);

private:
    float m_elapsed = 0;
};

} // namespace game
