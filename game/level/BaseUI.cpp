/*
 * Drives the results panels, the pause panel's actions and the scene change that follows either.
 * The results sequence is a coroutine that reads the ended level's numbers, pays the reward up
 * front, reveals the panel piece by piece and stops time once the buttons are out. Replay,
 * LoadNextLevel and Home meet in navigate, which sets time running and starts LoadScene. The
 * isLoading flag ties these together: it refuses a second press, keeps the sequence from stopping
 * time during a load and keeps onDestroy from touching the time scale.
 */
#include "game/level/BaseUI.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Numbers.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/tween/TweenSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UITweens.h"
#include "game/ads/UltimatePluginManager.h"
#include "game/frontend/SoundController.h"
#include "game/frontend/SoundManager.h"
#include "game/level/InGameController.h"
#include "game/level/NamedCalls.h"
#include "game/player/SensitivityScript.h"
#include "game/progression/GameStatsManager.h"
#include "game/progression/MissionManager.h"
#include "game/progression/PrefKeys.h"
#include "game/progression/StoreManager.h"

namespace game {

namespace {
void setText(const engine::Ref<engine::Text>& t, std::string s) {
    if (engine::Text* text = t.get()) text->setText(std::move(s));
}
void hide(const engine::Ref<engine::SceneObject>& o) {
    if (engine::SceneObject* p = o.get()) p->setActive(false);
}
std::string rounded(float v) {
    return std::to_string(engine::roundToInt(v));
}
} // namespace

void BaseUI::onCreate() {
    hide(LoadingPanle);
    // Shown without notifying: setting the slider from the saved value must not write it back.
    // Before anything is saved the look's current sensitivity is what the player has.
    engine::PreferenceStore& p = engine::prefs();
    if (engine::Slider* s = SensitivityBar.get())
        s->setValueWithoutNotify(p.hasKey(keys::Sensitivity) ? p.getFloat(keys::Sensitivity)
                                                             : SensitivityScript::Sensitivity);
}

void BaseUI::onDestroy() {
    // A pause panel that goes away by any road (resume, the interface removing it) lets time run;
    // a scene load sets time itself.
    if (m_pause && !isLoading) world().time().setTimeScale(1);
}

void BaseUI::PlayHitSound() {
    playSound([](SoundController& s) { s.PlayHitSound(); });
}

void BaseUI::PlaytypeSound() {
    playSound([](SoundController& s) { s.PlaytypeSound(); });
}

// Shows an element at double size and shrinks it to normal over half a second; OutBack overshoots,
// so it dips slightly below full size before settling. The hit sound starts with the motion, not
// at its end.
void BaseUI::popIn(engine::SceneObject* element) {
    if (!element) return;
    element->transform().setLocalScale({2, 2, 2});
    element->setActive(true);
    engine::tweenScale(element->transform(), engine::Vector3::one(), 0.5f).setEase(engine::Ease::OutBack);
    PlayHitSound();
}

engine::Routine BaseUI::GameStatusUI(std::string MissionStatus) {
    return resultsSequence(engine::Ref<BaseUI>(this), std::move(MissionStatus));
}

// Owned by whoever starts it (the finish scene's component), so it holds the panel by handle and
// ends quietly when the panel is gone.
engine::Routine BaseUI::resultsSequence(engine::Ref<BaseUI> self, std::string status) {
    // self is resolved again after every co_await below: the panel can be destroyed while the
    // sequence is suspended, and the old pointer would then dangle.
    BaseUI* ui = self.get();
    if (!ui) co_return;
    if (SoundController* sound = SoundController::Instance(); sound && SoundManager::isSoundOn())
        sound->StopMusic();
    setText(ui->TotalKillText, "");
    setText(ui->PerformanceText, "");
    setText(ui->TotalRewardText, "");

    const int level = GameStatsManager::lastLevelNo;
    MissionManager* missions = MissionManager::Instance();
    const std::string mission = missions ? missions->GetSelectedMission() : std::string();
    ui->totalKill = float(GameStatsManager::totalEnemyKilled);
    ui->totalReward = missions ? float(missions->GetReward(mission, level)) : 0.0f;
    ui->totalXp = missions ? float(missions->GetXP(mission, level)) : 0.0f;
    const bool failed = status == "Failed";
    if (failed) {
        // A failed level still pays a fifth: a reward of 500 becomes 100, for the payment and the
        // counter alike.
        ui->totalReward *= 0.2f;
        ui->totalXp *= 0.2f;
    }
    hide(ui->Go_MainPrefab);
    hide(ui->GO_Title);
    hide(ui->GO_TotalKill);
    hide(ui->GO_Performance);
    hide(ui->Go_TotalReward);
    for (auto& b : ui->PanelButtons)
        hide(b);

    // Paid before anything is shown, once per level end.
    if (StoreManager* store = StoreManager::Instance(); store && rewardDue) {
        // Cleared only when a store exists to take the payment, so without one the reward stays
        // due for a later sequence. Coins are whole: trunc drops the fraction, so 6.6 pays 6.
        rewardDue = false;
        const int paid = int(std::trunc(ui->totalReward));
        store->addCoins(paid);
        store->AddXP(paid);
    }

    co_await engine::wait(0.5f);
    if (!(ui = self.get())) co_return;
    if (engine::SceneObject* body = ui->Go_MainPrefab.get()) {
        body->setActive(true);
        if (auto* rect = body->getComponent<engine::RectTransform>())
            engine::tweenAnchoredPosition(*rect, {0, 0}, 0.5f).setEase(engine::Ease::OutBack);
        ui->PlayHitSound();
    }

    co_await engine::wait(1.0f);
    if (!(ui = self.get())) co_return;
    ui->popIn(ui->GO_Title.get());
    const float performance = GameStatsManager::lastPlayerHealth;

    co_await engine::wait(1.0f);
    if (!(ui = self.get())) co_return;
    ui->popIn(ui->GO_TotalKill.get());

    co_await engine::wait(1.0f);
    if (!(ui = self.get())) co_return;
    ui->popIn(ui->GO_Performance.get());
    setText(ui->PerformanceText, engine::floatToString(performance) + "%");

    co_await engine::wait(1.0f);
    if (!(ui = self.get())) co_return;
    ui->tempNum = 0;
    // The step is the whole total, so 12 kills take one pass with one type sound, and 0 kills skip
    // the loop.
    while (ui->tempNum < ui->totalKill) {
        ui->tempNum += ui->totalKill;
        setText(ui->TotalKillText, rounded(ui->tempNum));
        ui->PlaytypeSound();
        co_await engine::nextFrame();
        if (!(ui = self.get())) co_return;
    }
    setText(ui->TotalKillText, engine::floatToString(ui->totalKill));
    ui->popIn(ui->Go_TotalReward.get());

    co_await engine::wait(0.5f);
    if (!(ui = self.get())) co_return;
    ui->tempNum = 0;
    // Each frame adds 2% of the reward, so the count takes about 50 frames whatever its size: 500
    // climbs by 10. Float error can carry the last step past the total, which is why the exact
    // figure is written after the loop. A reward of 0 skips the loop.
    while (ui->tempNum < ui->totalReward) {
        ui->tempNum += ui->totalReward * 0.02f;
        setText(ui->TotalRewardText, rounded(ui->tempNum));
        ui->PlaytypeSound();
        co_await engine::nextFrame();
        if (!(ui = self.get())) co_return;
    }
    setText(ui->TotalRewardText, engine::floatToString(ui->totalReward));

    co_await engine::wait(0.5f);
    if (!(ui = self.get())) co_return;
    if (UltimatePluginManager* ads = UltimatePluginManager::Instance()) {
        if (failed)
            ads->ShowMissionFailedAd(GameStatsManager::lastLevelNo);
        else
            ads->ShowMissionCompleteAd(GameStatsManager::lastLevelNo);
    }

    for (size_t i = 0; i < ui->PanelButtons.size(); ++i) {
        ui->popIn(ui->PanelButtons[i].get());
        co_await engine::wait(0.5f);
        if (!(ui = self.get())) co_return;
    }
    // Time stops only after the last wait, since the sequence itself waits in scaled time. If a
    // button has already started a load, time must keep running.
    if (!ui->isLoading) ui->world().time().setTimeScale(0);
}

// The shared way out to another scene. A non-null menu is stored as the MissionManager's
// CurrentMenu before the load; null leaves the earlier value.
void BaseUI::navigate(const std::string& sceneName, const char* menu) {
    // A second press while a load runs changes nothing; a scene that does not exist keeps the panel.
    if (isLoading) return;
    if (!world().sceneExists(sceneName)) {
        engine::Log::error("Scene '" + sceneName + "' couldn't be loaded: no scene of that name",
                           object().path());
        return;
    }
    // Stops only this component's routines. The results sequence belongs to the component that
    // started it and goes on running, so it has to learn of the load from isLoading.
    stopAllRoutines();
    hide(Go_MainPrefab);
    world().time().setTimeScale(1);
    MissionManager* missions = MissionManager::Instance();
    if (missions && menu) missions->CurrentMenu = menu;
    if (InGameController* c = InGameController::Instance()) {
        c->DisableWhileLoad();
        c->markLeaving();
    }
    isLoading = true;
    startRoutine(LoadScene(sceneName), "LoadScene");
}

void BaseUI::Replay() {
    MissionManager* missions = MissionManager::Instance();
    navigate(missions ? missions->GetSceneName() : std::string(), nullptr);
}

void BaseUI::LoadNextLevel() {
    MissionManager* missions = MissionManager::Instance();
    navigate(missions ? missions->GetSceneName() : std::string(), "MissionSelection");
}

void BaseUI::Home() {
    navigate("MainMenuUI", "MainMenu");
}

// The waits are in real time, so the bar keeps moving even if the time scale is 0. The first short
// one gives the overlay a chance to be drawn before the load begins.
engine::Routine BaseUI::LoadScene(std::string sceneName) {
    isLoading = true;
    if (engine::SceneObject* overlay = LoadingPanle.get()) overlay->setActive(true);
    co_await engine::waitRealtime(0.01f);
    auto* resources = world().findSystem<engine::Resources>();
    if (!resources) {
        world().loadScene(sceneName);
        co_return;
    }
    std::shared_ptr<engine::SceneLoad> load = resources->loadSceneAsync(sceneName);
    while (!load->isDone()) {
        if (engine::Slider* bar = loadingBar.get()) bar->setValue(load->progress());
        co_await engine::waitRealtime(0.2f);
        // Repeated on every pass, so time stopped by other code during the load runs again within
        // about 0.2 seconds.
        world().time().setTimeScale(1);
    }
}

void BaseUI::Resume() {
    // onDestroy does the same for a pause panel; this line also covers a panel that was never
    // marked with opensAsPause.
    world().time().setTimeScale(1);
    world().destroy(object());
}

// Writes the slider's value to both places that hold it: the saved preference, which onCreate
// prefers, and the live value.
void BaseUI::onVaulueChange() {
    engine::Slider* s = SensitivityBar.get();
    if (!s) return;
    engine::prefs().setFloat(keys::Sensitivity, s->value());
    SensitivityScript::Sensitivity = s->value();
}

// The names are strings kept apart from the members, so renaming a C++ member leaves the
// registered name, odd spelling included, as it was.
void BaseUI::describe(engine::Describe<BaseUI>& d) {
    d.field("Go_MainPrefab", &BaseUI::Go_MainPrefab)
        .field("GO_Title", &BaseUI::GO_Title)
        .field("GO_TotalKill", &BaseUI::GO_TotalKill)
        .field("GO_Performance", &BaseUI::GO_Performance)
        .field("Go_TotalReward", &BaseUI::Go_TotalReward)
        .field("PanelButtons", &BaseUI::PanelButtons)
        .field("TotalKillText", &BaseUI::TotalKillText)
        .field("PerformanceText", &BaseUI::PerformanceText)
        .field("TotalRewardText", &BaseUI::TotalRewardText)
        .field("PanelRoot", &BaseUI::PanelRoot)
        .field("SensitivityBar", &BaseUI::SensitivityBar)
        .field("LoadingPanle", &BaseUI::LoadingPanle)
        .field("totalKill", &BaseUI::totalKill)
        .field("totalReward", &BaseUI::totalReward)
        .field("totalXp", &BaseUI::totalXp)
        .field("tempNum", &BaseUI::tempNum)
        .field("loadingBar", &BaseUI::loadingBar)
        .field("isLoading", &BaseUI::isLoading)
        .op("GameStatusUI", &BaseUI::GameStatusUI)
        .op("Replay", &BaseUI::Replay)
        .op("LoadNextLevel", &BaseUI::LoadNextLevel)
        .op("Home", &BaseUI::Home)
        .op("Resume", &BaseUI::Resume)
        .op("onVaulueChange", &BaseUI::onVaulueChange)
        .op("PlayHitSound", &BaseUI::PlayHitSound)
        .op("PlaytypeSound", &BaseUI::PlaytypeSound);
}

FIELDOPS_COMPONENT(BaseUI);

} // namespace game
