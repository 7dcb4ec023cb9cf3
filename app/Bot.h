#pragma once
// A player of our own for the headless runner: each frame it reads what a player sees (the camera,
// the living targets, the HUD, the panels) and answers through the input device and UI clicks only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Handle.h"

namespace engine {
class World;
class SceneObject;
} // namespace engine

namespace app {

struct BotResult {
    bool won = false;
    double seconds = 0; // from the start button to the end of the level
    int shots = 0, hits = 0, kills = 0, deaths = 0;
    std::string health; // the HUD's health text at the end
};

class Bot {
public:
    // Before each frame. True once the level has ended (its results reached).
    bool think(engine::World& world, float dt);
    const BotResult& result() const { return m_result; }
    // Told the path of every UI element it clicks.
    std::function<void(const std::string&)> onClick;

private:
    void press(engine::World& world, const char* key, bool down, bool& state);
    void look(engine::World& world, float yawError, float pitchError);
    void readHud(engine::World& world);

    BotResult m_result;
    bool m_started = false;
    bool m_fire = false, m_reload = false, m_walk = false, m_strafe = false;
    int m_reloadFrames = 0, m_strafeFrames = 0, m_stuckFrames = 0;
    // Degrees turned per unit of mouse axis, learned from the camera's answer to the last input.
    float m_yawGain = 0, m_pitchGain = 0;
    float m_lastYawInput = 0, m_lastPitchInput = 0, m_lastYaw = 0, m_lastPitch = 0;
    bool m_haveLast = false, m_dead = false;
    int m_lastBullets = -1;
    engine::Vector3 m_lastPosition;
    struct Seen {
        engine::Ref<engine::SceneObject> object;
        float health = 0;
        bool alive = true;
    };
    std::vector<Seen> m_targets;
};

} // namespace app
