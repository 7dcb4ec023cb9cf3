/*
 * Fills, runs and closes one message pop-up. A spawner calls SetPopUp or SetPopUpWithExit, which
 * differ only in the exit button's caption, and the action string stored there decides what
 * PopUpAction does later. Both buttons end in close, where m_closing makes sure the pop-up is torn
 * down once.
 */
#include "game/frontend/GenericPopUp.h"

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Text.h"
#include "game/ads/AdsMediationScript.h"
#include "game/ads/ServiceSettings.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/frontend/MenuEffects.h"

namespace game {

namespace {
// A label that is not assigned is skipped, so a pop-up layout may leave any of the texts out.
void setText(engine::Ref<engine::Text>& label, std::string value) {
    if (auto* t = label.get()) t->text = std::move(value);
}
} // namespace

void GenericPopUp::set(std::string Title, std::string Msg, std::string buttonText, std::string Action,
                       bool HasExitButton, const char* exitText) {
    setText(popUpTitleText, std::move(Title));
    setText(MsgText, std::move(Msg));
    setText(ButtonText, std::move(buttonText));
    setText(ExitButtonText, exitText);
    // Kept as plain text and compared only when the button is pressed, so a misspelt action shows
    // no error here.
    ButtonAction = std::move(Action);
    if (auto* exit = ExitButton.get()) exit->setActive(HasExitButton);
}

void GenericPopUp::SetPopUp(std::string Title, std::string Msg, std::string buttonText, std::string Action,
                            bool HasExitButton) {
    set(std::move(Title), std::move(Msg), std::move(buttonText), std::move(Action), HasExitButton, "CLOSE");
}

void GenericPopUp::SetPopUpWithExit(std::string Title, std::string Msg, std::string buttonText,
                                    std::string Action, bool HasExitButton) {
    set(std::move(Title), std::move(Msg), std::move(buttonText), std::move(Action), HasExitButton, "LATER");
}

void GenericPopUp::close() {
    if (m_closing) return;
    // Raised before the destroy call, so later presses are turned away by the checks in ClosePopUp
    // and PopUpAction.
    m_closing = true;
    world().destroy(object());
}

void GenericPopUp::ClosePopUp() {
    // Tested before the click sound as well, so a second press on a closing pop-up stays silent.
    if (m_closing) return;
    playButtonClick();
    close();
}

// Matches ButtonAction against the known names, case included. An unknown name does nothing and
// leaves the pop-up open.
void GenericPopUp::PopUpAction() {
    if (m_closing) return;
    if (ButtonAction == "OK" || ButtonAction == "FreeCash") {
        close();
    } else if (ButtonAction == "RATEUS") {
        engine::AppServices::openUrl(ServiceSettings::get().storePage());
        close();
    } else if (ButtonAction == "PrivacyPolicy") {
        engine::AppServices::openUrl(ServiceSettings::get().privacyPolicyUrl);
        close();
    } else if (ButtonAction == "WatchVideo") {
        UltimatePluginManager* hub = UltimatePluginManager::Instance();
        // Availability is asked before closing, because the failure message below needs the pop-up
        // to be still there.
        if (hub && hub->isAnyRewardedVideoAvailable(UltimatePluginManager::kFreeCashReward)) {
            close();
            // The adapter shows the video; a completed one pays through the hub.
            if (AdsMediationScript* ads = AdsMediationScript::Instance())
                ads->ShowAdRewarded(UltimatePluginManager::kFreeCashReward);
        } else {
            // The pop-up stays open and ButtonAction is unchanged, so the same button can be
            // pressed again to retry.
            setText(MsgText, kVideoNotAvailable);
        }
    }
}

void GenericPopUp::onCreate() {
    if (auto* b = box.get()) popIn(*b);
}

void GenericPopUp::describe(engine::Describe<GenericPopUp>& d) {
    using G = GenericPopUp;
    // The closing flag is not listed, as it only has meaning for a live pop-up.
    d.field("popUpTitleText", &G::popUpTitleText)
        .field("MsgText", &G::MsgText)
        .field("ButtonText", &G::ButtonText)
        .field("ExitButtonText", &G::ExitButtonText)
        .field("ButtonAction", &G::ButtonAction)
        .field("ExitButton", &G::ExitButton)
        .field("box", &G::box)
        .op("SetPopUp", &G::SetPopUp)
        .op("SetPopUpWithExit", &G::SetPopUpWithExit)
        .op("PopUpAction", &G::PopUpAction)
        .op("ClosePopUp", &G::ClosePopUp);
}

FIELDOPS_COMPONENT(GenericPopUp);

} // namespace game
