#pragma once
// The floating health bar over a hurt enemy: a panel under a screen-space interface root, placed
// each frame at the enemy's projected anchor while shown; a front bar that jumps to the new health
// and a trailing bar that drains after it.
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/view/Camera.h"

namespace game {

class EnemyHealthBar final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> MainCanvas;
    engine::Ref<engine::SceneObject> EnemyHealthObj; // template: child 0 trailing, child 1 front
    engine::Ref<engine::SceneObject> healthBarPanel;
    float healthPanelOffset = 2.8f;
    engine::Ref<engine::Image> healthBar2; // front
    engine::Ref<engine::Image> healthBar1; // trailing
    float enemyHealth = 100;
    float TotalHealth = 100;
    engine::Ref<engine::Camera> mainPlayerCamera;
    bool displayHealth = false;
    float disableHealth = 2;
    float showwHealthTime = 2;
    float lerp = 0;
    bool isDestroyed = false;

    void InitHealthBar(float health);
    void ShowHealthbar(float health);
    void DestroyHealthBar();

    void onUpdate() override;
    void onDestroy() override;

    static void describe(engine::Describe<EnemyHealthBar>& d);
};

// The level's root for health bars.
class HealthBarHelper final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> hpRoot;
    static HealthBarHelper* _instance();

    engine::SceneObject* GetRootObjectToSpawn();
    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<HealthBarHelper>& d) {
        d.field("hpRoot", &HealthBarHelper::hpRoot);
    }
};

} // namespace game
