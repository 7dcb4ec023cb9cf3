/*
 * Watches the player's health each frame and runs one respawn per death. On the first dead frame
 * onUpdate starts SpawnHandler, which waits, then polls for automatic spawning, the key or doSpawn
 * before calling respawn. The countdown text runs on its own timer, displayTime, beside the
 * routine's wait. Once health reads alive again, onUpdate closes the panel and re-arms both
 * isCalled and displayTime.
 */
#include "game/player/SpawnManager.h"

#include <cmath>

#include "engine/core/Numbers.h"
#include "engine/input/InputSystem.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/player/FPController.h"
#include "game/player/PlayerHealth.h"
#include "game/player/common/Extension.h"

namespace game {

void SpawnManager::describe(engine::Describe<SpawnManager>& d) {
    d.field("shape", &SpawnManager::shape)
        .field("player", &SpawnManager::player)
        .field("rotation", &SpawnManager::rotation)
        .field("radius", &SpawnManager::radius)
        .field("lenght", &SpawnManager::lenght)
        .field("weight", &SpawnManager::weight)
        .field("time", &SpawnManager::time)
        .field("autoSpawn", &SpawnManager::autoSpawn)
        .field("spawnKey", &SpawnManager::spawnKey)
        .field("sound", &SpawnManager::sound)
        .field("panel", &SpawnManager::panel)
        .field("message", &SpawnManager::message)
        .field("displayTime", &SpawnManager::displayTime)
        .field("isCalled", &SpawnManager::isCalled)
        .field("doSpawn", &SpawnManager::doSpawn)
        .field("detachOnStart", &SpawnManager::detachOnStart)
        .op("Spawn", &SpawnManager::Spawn);
}

// Health is looked up on the player object itself. When none is found, onUpdate treats the player
// as alive and starts nothing.
void SpawnManager::onStart() {
    if (detachOnStart) transform().setParent(nullptr, true);
    if (engine::Transform* p = player.get()) health = p->object().getComponent<IHealth>();
    audioSource = getComponent<engine::AudioSource>();
    displayTime = time;
}

bool SpawnManager::spawnKeyDown() const {
    auto* input = world().findSystem<engine::InputSystem>();
    return input && input->device().getKeyDown(spawnKey);
}

void SpawnManager::onUpdate() {
    IHealth* h = health.get();
    engine::Transform* panelTransform = panel.get();
    if (h && !h->IsAlive()) {
        // Without this guard each dead frame would start another routine.
        if (!isCalled) {
            Spawn(time);
            isCalled = true;
        }
        // Qualified because the float member time hides the inherited time() here.
        displayTime -= engine::Component::time().deltaTime();
        std::string text = "Respawn after: ";
        // With automatic spawning the countdown text stays even past zero; otherwise the key
        // prompt replaces it once displayTime is negative. For example, 2.4 seconds left prints 2.
        if (autoSpawn || displayTime >= 0) {
            // Rounded halves to even; zero prints as nothing.
            const int whole = engine::roundToInt(std::fmax(displayTime, 0.0f));
            if (whole != 0) text += std::to_string(whole);
        } else {
            text += "Press the \"" + std::string(engine::keyName(spawnKey)) + "\" Key";
            if (spawnKeyDown() && panelTransform) panelTransform->object().setActive(false);
        }
        if (engine::Text* label = message.get()) label->text = text;
        if (panelTransform && !panelTransform->object().activeSelf())
            panelTransform->object().setActive(true);
    } else if (panelTransform && panelTransform->object().activeSelf()) {
        panelTransform->object().setActive(false);
        isCalled = false;
        displayTime = time;
    }
}

void SpawnManager::Spawn(float delay) {
    startRoutine(SpawnHandler(delay), "SpawnHandler");
}

engine::Routine SpawnManager::SpawnHandler(float delay) {
    co_await engine::wait(delay);
    // The key counts only in the frame it goes down, so it is polled every frame, and a press
    // during the delay is not seen. A doSpawn set from outside during the delay is kept and acts
    // as soon as the wait ends.
    while (true) {
        if (autoSpawn || spawnKeyDown()) doSpawn = true;
        if (doSpawn) {
            respawn();
            doSpawn = false;
            co_return;
        }
        // Yields to the next frame; without it the loop would spin forever inside one frame.
        co_await engine::nextFrame();
    }
}

void SpawnManager::respawn() {
    // Runs before the player check, so health is restored even when there is no player transform
    // to move.
    if (IHealth* h = health.get()) h->Health(h->MaxHealth());
    engine::Transform* p = player.get();
    if (!p) return;
    const engine::Vector3 center = transform().position();
    const engine::Vector3 at = shape == SpawnShape::Circle
                                   ? Extension::RandomPositionInCircle(center, radius)
                                   : Extension::RandomPositionInRectangle(center, lenght, weight);
    const engine::Quaternion facing = engine::Quaternion::euler(rotation);
    p->setPositionAndRotation(at, facing);
    // The look keeps its own targets: set them too, or the next frame's look turns the player back.
    if (auto* fp = p->object().getComponent<FPController>()) fp->LookAtPlayerTarget(facing);
    // The fall that killed the player is over: a spawn point below the last top is no fall.
    if (auto* fall = p->object().getComponent<PlayerHealth>()) fall->lastHeightPosition = at.y;
    if (engine::AudioSource* source = audioSource.get(); source && sound) source->playOneShot(sound);
}

FIELDOPS_COMPONENT(SpawnManager);

} // namespace game
