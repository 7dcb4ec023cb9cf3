#pragma once
// Brings a dead player back: after a delay, automatically or on a key, restores full health and
// places the player at a random point of a circle or rectangle around this spawn point, while a
// panel counts down.
#include <cstdint>

#include "engine/audio/AudioSource.h"
#include "engine/input/KeyCodeNames.h"
#include "engine/scene/Describe.h"
#include "engine/ui/Text.h"
#include "game/player/common/IHealth.h"

namespace game {

enum class SpawnShape : int32_t { Rectangle = 0, Circle = 1 };

class SpawnManager : public engine::Component {
public:
    SpawnShape shape = SpawnShape::Circle;
    engine::Ref<engine::Transform> player;
    engine::Vector3 rotation;
    float radius = 1;
    float lenght = 1;
    float weight = 1;
    float time = 3;
    bool autoSpawn = true;
    engine::KeyCode spawnKey = engine::KeyCode::R;
    engine::AudioClipRef sound;
    engine::Ref<engine::Transform> panel;
    engine::Ref<engine::Text> message;
    engine::Ref<IHealth> health;
    engine::Ref<engine::AudioSource> audioSource;
    float displayTime = 0;
    bool isCalled = false;
    bool doSpawn = false;
    // Set in the player template, whose spawn point is a child of the player: it is left where the
    // player began when it first runs, so the spawn point does not walk with the player.
    bool detachOnStart = false;

    void onStart() override;
    void onUpdate() override;

    virtual void Spawn(float time);
    virtual engine::Routine SpawnHandler(float time);

    static void describe(engine::Describe<SpawnManager>& d);

protected:
    // Places the player and gives back full health.
    void respawn();
    bool spawnKeyDown() const;
};

} // namespace game

FIELDOPS_ENUM(game::SpawnShape, {0, "Rectangle"}, {1, "Circle"});
