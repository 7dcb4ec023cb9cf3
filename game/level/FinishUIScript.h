#pragma once
// The finish scene's component: spawns the completed or failed results panel and runs its sequence.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class FinishUIScript final : public engine::Component {
public:
    // Where the results panel goes; this object when it carries a canvas and none is configured.
    engine::Ref<engine::SceneObject> canvas;

    void ShowFinishUI(bool isCompleted);

    void onCreate() override;

    static void describe(engine::Describe<FinishUIScript>& d) {
        d.field("canvas", &FinishUIScript::canvas).op("ShowFinishUI", &FinishUIScript::ShowFinishUI);
    }
};

} // namespace game
