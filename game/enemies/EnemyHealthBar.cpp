/*
 * Spawns a health bar panel for an enemy, shows it for a while after each hit and moves it to the
 * enemy's place on screen. InitHealthBar must run first, as it finds the root and camera and
 * creates the panel; ShowHealthbar then sets the front bar and restarts the timers, and onUpdate
 * does the rest until time runs out. HealthBarHelper offers the root through one file-wide Ref.
 */
#include "game/enemies/EnemyHealthBar.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "game/level/InGameController.h"

namespace game {

using namespace engine;

namespace {
Ref<HealthBarHelper> g_helper;

Image* imageOfChild(SceneObject& panel, int index) {
    // A template with fewer children gives null here, and the users of the two bars check for
    // that.
    Transform* child = panel.transform().child(index);
    return child ? child->object().getComponent<Image>() : nullptr;
}
} // namespace

HealthBarHelper* HealthBarHelper::_instance() {
    return g_helper.get();
}

SceneObject* HealthBarHelper::GetRootObjectToSpawn() {
    if (SceneObject* root = hpRoot.get()) return root;
    return &object();
}

// The helper created last takes over the shared Ref.
void HealthBarHelper::onCreate() {
    g_helper = Ref<HealthBarHelper>(this);
}

void HealthBarHelper::onDestroy() {
    // Clears the Ref only if it is still this helper's, so destroying an old one does not unhook
    // its successor.
    if (g_helper.get() == this) g_helper = {};
}

void EnemyHealthBar::InitHealthBar(float health) {
    enemyHealth = health;
    TotalHealth = health;
    if (!MainCanvas) {
        if (HealthBarHelper* helper = HealthBarHelper::_instance())
            MainCanvas = Ref<SceneObject>(helper->GetRootObjectToSpawn());
        else
            Log::warning("CanvasUiObject is not assigend", object().path());
    }
    if (InGameController* level = InGameController::Instance())
        mainPlayerCamera = Ref<Camera>(level->GetMainCamera());
    SceneObject* original = EnemyHealthObj.get();
    SceneObject* root = MainCanvas.get();
    // An existing panel is kept, so a second call resets the health totals without spawning a
    // duplicate.
    if (!original || !root || healthBarPanel) return;
    SceneObject& panel = world().spawn(*original, &root->transform());
    healthBarPanel = panel.ref();
    healthBar1 = Ref<Image>(imageOfChild(panel, 0));
    healthBar2 = Ref<Image>(imageOfChild(panel, 1));
    if (Image* i = healthBar1.get()) i->setFillAmount(1);
    if (Image* i = healthBar2.get()) i->setFillAmount(1);
}

// A hit restarts both timers but leaves the trailing bar where it is, so it drains on from there.
// At zero health or less only the front bar is emptied, and the panel is not brought up.
void EnemyHealthBar::ShowHealthbar(float health) {
    if (health > 0) {
        lerp = 0;
        displayHealth = true;
        disableHealth = showwHealthTime;
        // A starting health of 0 would divide by zero: such a bar shows full.
        if (Image* front = healthBar2.get()) front->setFillAmount(TotalHealth > 0 ? health / TotalHealth : 1);
    } else if (Image* front = healthBar2.get()) {
        front->setFillAmount(0);
    }
}

void EnemyHealthBar::onUpdate() {
    if (!displayHealth) return;
    SceneObject* panel = healthBarPanel.get();
    if (!panel) return;
    const float dt = time().deltaTime();
    disableHealth -= dt;
    const Vector3 anchor = transform().position() + Vector3(0, healthPanelOffset, 0);
    Camera* camera = mainPlayerCamera.get();
    if (!camera) {
        Log::warning("mainPlayerCameraNotFound", object().path());
        return;
    }
    const Vector3 screen = camera->worldToScreenPoint(anchor);
    // Activated only after the camera check, so the panel does not appear before it can be placed.
    panel->setActive(true);
    if (auto* rect = panel->getComponent<RectTransform>()) {
        // Screen pixels to the root canvas's units, from its bottom-left corner.
        float scale = 1;
        if (Canvas* canvas = panel->getComponentInParent<Canvas>())
            scale = canvas->scaleFor(Vector2(camera->pixelWidth(), camera->pixelHeight()));
        // Written as a negation so that NaN also falls back to 1, as zero and negative scales do.
        if (!(scale > 0)) scale = 1;
        // With both anchors at the corner, anchoredPosition counts from there: at a scale of 2,
        // pixel 960 becomes 480.
        rect->setAnchors(Vector2(0, 0), Vector2(0, 0));
        rect->anchoredPosition = Vector2(screen.x / scale, screen.y / scale);
    } else {
        panel->transform().setPosition(Vector3(screen.x, screen.y, 0));
    }
    lerp += dt;
    Image* trailing = healthBar1.get();
    Image* front = healthBar2.get();
    if (trailing && front) {
        const float factor = showwHealthTime > 0 ? mathf::clamp01(lerp / showwHealthTime) : 1.0f;
        // Blends from the current fill, not from the fill at the time of the hit, so the drain
        // speeds up. With 1 of 2 seconds gone the factor is 0.5, and a trailing fill of 1 over a
        // front of 0.6 moves to 0.8. The factor reaches 1 about when disableHealth runs out, so
        // the bars meet just before the panel is hidden.
        trailing->setFillAmount(mathf::lerp(trailing->fillAmount(), front->fillAmount(), factor));
    }
    if (disableHealth <= 0) {
        lerp = 0;
        disableHealth = showwHealthTime;
        panel->setActive(false);
        displayHealth = false;
    }
}

void EnemyHealthBar::DestroyHealthBar() {
    displayHealth = false;
    // Tells onDestroy that the cleanup is done, so it does not run twice.
    isDestroyed = true;
    if (SceneObject* panel = healthBarPanel.get()) world().destroy(*panel);
    healthBarPanel = {};
    setEnabled(false);
}

void EnemyHealthBar::onDestroy() {
    // No orphan panel left on screen when the enemy goes by other means.
    if (!isDestroyed) DestroyHealthBar();
}

void EnemyHealthBar::describe(Describe<EnemyHealthBar>& d) {
    using B = EnemyHealthBar;
    d.field("MainCanvas", &B::MainCanvas)
        .field("EnemyHealthObj", &B::EnemyHealthObj)
        .field("healthBarPanel", &B::healthBarPanel)
        .field("healthPanelOffset", &B::healthPanelOffset)
        .field("healthBar2", &B::healthBar2)
        .field("healthBar1", &B::healthBar1)
        .field("enemyHealth", &B::enemyHealth)
        .field("TotalHealth", &B::TotalHealth)
        .field("mainPlayerCamera", &B::mainPlayerCamera)
        .field("displayHealth", &B::displayHealth)
        .field("disableHealth", &B::disableHealth)
        .field("showwHealthTime", &B::showwHealthTime)
        .field("lerp", &B::lerp)
        .field("isDestroyed", &B::isDestroyed)
        .op("InitHealthBar", &B::InitHealthBar)
        .op("ShowHealthbar", &B::ShowHealthbar)
        .op("DestroyHealthBar", &B::DestroyHealthBar);
}

FIELDOPS_COMPONENT(EnemyHealthBar);
FIELDOPS_COMPONENT(HealthBarHelper);

} // namespace game
