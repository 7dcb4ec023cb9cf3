#pragma once
// The reusable message pop-up: a title, a message, an action button and an optional close button.
// Spawned on demand; it destroys itself when closed.
#include <string>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace engine {
class Text;
}

namespace game {

class GenericPopUp final : public engine::Component {
public:
    engine::Ref<engine::Text> popUpTitleText, MsgText, ButtonText, ExitButtonText;
    std::string ButtonAction;
    engine::Ref<engine::SceneObject> ExitButton;
    // The box that pops in when the pop-up opens; none keeps it still.
    engine::Ref<engine::SceneObject> box;

    static constexpr const char* kVideoNotAvailable =
        "REWARDED VIDEO ADS ARE CURRENTLY NOT AVAILABLE PLEASE TRY LATER";

    void SetPopUp(std::string Title, std::string Msg, std::string buttonText, std::string Action,
                  bool HasExitButton);
    void SetPopUpWithExit(std::string Title, std::string Msg, std::string buttonText, std::string Action,
                          bool HasExitButton);
    void PopUpAction();
    void ClosePopUp();

    void onCreate() override;

    static void describe(engine::Describe<GenericPopUp>& d);

private:
    void set(std::string Title, std::string Msg, std::string buttonText, std::string Action,
             bool HasExitButton, const char* exitText);
    void close();
    bool m_closing = false;
};

} // namespace game
