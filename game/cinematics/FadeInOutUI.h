#pragma once
// Covers the screen with a full-screen image (fade in) and uncovers it (fade out), driving only the
// alpha of the image's colour. The newest request wins.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Image;
}

namespace game {

class FadeInOutUI final : public engine::Component {
public:
    // The most recently created fader; absent once it is destroyed.
    static FadeInOutUI* Instance();

    engine::Ref<engine::Image> fadePanel;

    void FadeInImage(float timeToFade);
    void FadeOutImage(float timeToFade);
    void CallFadeInOut();
    void DisplayPanel(bool isOn);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<FadeInOutUI>& d);

private:
    bool hasPanel(const char* request);
    engine::Routine fadeIn(float length);
    engine::Routine fadeOut(float length);
    engine::Routine fadeInThenOut();
};

} // namespace game
