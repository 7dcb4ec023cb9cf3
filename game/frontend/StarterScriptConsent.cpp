/*
 * Runs the start-up scene. onCreate hides both panels and makes sure a consent value is stored;
 * onStart then shows the consent panel or goes straight to loading. Accepting stores the consent
 * and joins the same path through beginLoading. The loading routine moves the bar in steps between
 * fixed waits, spawns the services and then polls the asynchronous load of the menu scene.
 */
#include "game/frontend/StarterScriptConsent.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/data/Resources.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/services/AppServices.h"
#include "engine/ui/Slider.h"
#include "game/ads/GAManager.h"
#include "game/ads/ServiceSettings.h"
#include "game/frontend/MenuEffects.h"
#include "game/progression/PrefKeys.h"

namespace game {

namespace {
// Only kConsented is compared against; this value just marks the question as still open.
constexpr const char* kConsentRequired = "consentRequired";
constexpr const char* kConsented = "Consented";
} // namespace

void StarterScriptConsent::setBar(float v) {
    if (auto* bar = loadingFiller.get()) bar->setValue(v);
}

void StarterScriptConsent::ReadBtnClicked() {
    playButtonClick();
    engine::AppServices::openUrl(ServiceSettings::get().privacyPolicyUrl);
}

void StarterScriptConsent::AcceptBtnClicked() {
    if (m_loading) return; // a second tap changes nothing
    playButtonClick();
    engine::prefs().setString(keys::PrivacyPolicy, kConsented);
    beginLoading();
}

// Reached from onStart and from the accept button. m_loading is not cleared again, so the routine
// starts once per component.
void StarterScriptConsent::beginLoading() {
    if (m_loading) return;
    m_loading = true;
    startRoutine(loading(), "loading");
}

// The fixed waits add up to 5 seconds (1 + 2 + 2) before the menu load is requested.
engine::Routine StarterScriptConsent::loading() {
    if (auto* p = loadingPanel.get()) {
        p->setActive(true);
        fadeInScreen(*p);
    }
    if (auto* p = panel.get()) p->setActive(false);
    setBar(engine::rng().range(0.1f, 0.2f));
    if (auto* ga = objGA.get()) ga->setActive(true);
    co_await engine::wait(1.0f);

    if (engine::SceneObject* services = pluginMangers.get()) {
        // Every service seeds its first-launch keys inside one transaction: one disk sync, not one each.
        engine::PrefsTransaction seeding(engine::prefs());
        // The block closes right after the spawn, so the transaction is not held open across the
        // next wait.
        world().spawn(*services);
    }
    if (GAManager* ga = GAManager::Instance()) ga->LogEvent("Splash:Loading");
    co_await engine::wait(2.0f);

    // This range starts above the first one (0.1 to 0.2), so the bar can only move forward here.
    setBar(engine::rng().range(0.25f, 0.35f));
    co_await engine::wait(2.0f);

    auto* resources = world().findSystem<engine::Resources>();
    // Without the resource system there is no progress to follow, so the scene is loaded directly.
    if (!resources) {
        world().loadScene(kMenuScene);
        co_return;
    }
    m_load = resources->loadSceneAsync(kMenuScene);
    co_await engine::wait(0.2f);
    // Progress up to 0.35 is not shown, so the bar never slides back from where it stands.
    while (m_load && !m_load->isDone()) {
        if (m_load->progress() > 0.35f) setBar(m_load->progress());
        co_await engine::wait(0.1f);
    }
    if (m_load && m_load->failed()) engine::Log::error("the main menu did not load", object().path());
}

void StarterScriptConsent::onCreate() {
    if (auto* p = panel.get()) p->setActive(false);
    if (auto* p = loadingPanel.get()) p->setActive(false);
    // Written only when the key is absent, so a consent given on an earlier launch survives.
    if (!engine::prefs().hasKey(keys::PrivacyPolicy))
        engine::prefs().setString(keys::PrivacyPolicy, kConsentRequired);
}

void StarterScriptConsent::onStart() {
    engine::AppServices::setDebugLogEnabled(false);
    engine::AppServices::setKeepScreenAwake(true);
    // With no panel there is nothing to accept, so loading begins and the stored value stays as it
    // was.
    if (!panel || engine::prefs().getString(keys::PrivacyPolicy) == kConsented) {
        beginLoading();
    } else if (auto* p = panel.get()) {
        p->setActive(true);
        fadeInScreen(*p);
    }
}

void StarterScriptConsent::describe(engine::Describe<StarterScriptConsent>& d) {
    using S = StarterScriptConsent;
    d.field("objGA", &S::objGA)
        .field("pluginMangers", &S::pluginMangers)
        .field("panel", &S::panel)
        .field("loadingPanel", &S::loadingPanel)
        .field("loadingFiller", &S::loadingFiller)
        .op("ReadBtnClicked", &S::ReadBtnClicked)
        .op("AcceptBtnClicked", &S::AcceptBtnClicked);
}

FIELDOPS_COMPONENT(StarterScriptConsent);

} // namespace game
