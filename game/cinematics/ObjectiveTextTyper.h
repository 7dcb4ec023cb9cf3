#pragma once
// Types a label's text out one character at a time with a typing sound, then shows an OK button.
#include <string>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Text;
class AudioSource;
} // namespace engine

namespace game {

class ObjectiveTextTyper final : public engine::Component {
public:
    // The most recently created typer; absent once it is destroyed.
    static ObjectiveTextTyper* instance();

    engine::Ref<engine::SceneObject> okBtn;
    engine::Ref<engine::Text> textComp;
    std::string whatText;
    engine::Ref<engine::AudioSource> source;
    engine::AudioClipRef clip;
    float letterSpeed = 0.05f;

    // Types the given label's current text instead (a running typing stops first).
    void TextTyper(engine::Text* text);
    engine::Routine TypeText();

    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

    static void describe(engine::Describe<ObjectiveTextTyper>& d);

private:
    void begin(engine::Text* text);
};

} // namespace game
