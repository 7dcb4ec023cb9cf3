#pragma once
// Copies a field-of-view enemy at random points of an area around itself, one every interval,
// while spawning is on, and hands each copy its patrol points.
#include <vector>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

enum class SpawnShape { Rectangle = 0, Circle = 1 };

class AISpawnManager final : public engine::Component {
public:
    SpawnShape shape = SpawnShape::Rectangle;
    engine::Ref<engine::Transform> _AI;
    engine::Vector3 rotation;
    float radius = 1;
    float lenght = 1;
    float weight = 1;
    float interval = 1;
    float startTime = -1;
    std::vector<engine::Ref<engine::Transform>> patrolPoint;
    bool isSpawn = false;

    SpawnShape Shape() const { return shape; }
    void Shape(SpawnShape s) { shape = s; }
    engine::Vector3 Rotation() const { return rotation; }
    void Rotation(engine::Vector3 r) { rotation = r; }
    float Radius() const { return radius; }
    void Radius(float r) { radius = r; }
    float Lenght() const { return lenght; }
    void Lenght(float l) { lenght = l; }
    float Weight() const { return weight; }
    void Weight(float w) { weight = w; }
    float Interval() const { return interval; }
    void Interval(float i) { interval = i; }
    float StartTime() const { return startTime; }
    void StartTime(float t) { startTime = t; }
    bool IsSpawn() const { return isSpawn; }
    void IsSpawn(bool on) { isSpawn = on; }

    // A point of the area at the spawner's height.
    engine::Vector3 SpawnPoint() const;

    void onStart() override;

    static void describe(engine::Describe<AISpawnManager>& d);

private:
    engine::Routine spawning(float every);
};

} // namespace game

FIELDOPS_ENUM(game::SpawnShape, {0, "Rectangle"}, {1, "Circle"});
