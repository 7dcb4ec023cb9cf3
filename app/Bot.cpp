#include "app/Bot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/input/InputInjection.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"
#include "game/level/TestTarget.h"

namespace app {

using engine::Vector3;

namespace {

constexpr float kRadToDeg = 57.2957795f;
constexpr char kStart[] = "InGameUI/ObjectivePanel/StartButton";
constexpr char kBullets[] = "Player/PlayerUI/PlayerHUD/WeaponHUD/AmmoPanel/Bullets";
constexpr char kHealth[] = "Player/PlayerUI/PlayerHUD/WeaponHUD/HealthPanel/HealthText";
constexpr char kRespawn[] = "Player/RespawnUI/RespawnPanel";

float yawOf(Vector3 d) {
    return std::atan2(d.x, d.z) * kRadToDeg;
}
float pitchOf(Vector3 d) {
    return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kRadToDeg;
}
float wrap(float deg) {
    while (deg > 180)
        deg -= 360;
    while (deg < -180)
        deg += 360;
    return deg;
}

const engine::Text* textAt(engine::World& world, const char* path) {
    engine::SceneObject* o = world.findByPath(path);
    return o && o->activeInHierarchy() ? o->getComponent<engine::Text>() : nullptr;
}

// The HUD's count, "--" or anything not a number giving -1.
int leadingNumber(const std::string& s) {
    int n = -1;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return r.ec == std::errc() ? n : -1;
}

// Whether the ray from `from` along `dir` first strikes `target` (or a part of it).
bool strikes(Vector3 from, Vector3 dir, const engine::SceneObject& target, float range) {
    engine::RaycastHit hit;
    if (!engine::Physics::raycast(from, dir, hit, range)) return false;
    engine::Transform* t = hit.transform.get();
    if (!t && hit.collider.get()) t = &hit.collider.get()->object().transform();
    return t && t->isChildOf(target.transform());
}

} // namespace

void Bot::press(engine::World& world, const char* key, bool down, bool& state) {
    if (state == down) return;
    state = down;
    engine::InputDevice& device = world.system<engine::InputSystem>().device();
    // The mouse rests at the top of the screen, off the on-screen sticks that would take its button.
    Vector3 top(device.screenSize().x * 0.5f, device.screenSize().y - 1, 0);
    device.setMousePosition({top.x, top.y});
    engine::injectKey(device, key, down);
}

void Bot::look(engine::World& world, float yawError, float pitchError) {
    // Degrees turned per unit of mouse axis: the player's look sensitivity.
    float s = engine::prefs().getFloat("Sensitivity", 2);
    if (!(s > 1e-3f)) s = 2;
    auto turn = [&](float err) { return std::clamp(err * 0.6f, -12.f, 12.f) / s; };
    auto& device = world.system<engine::InputSystem>().device();
    engine::injectAxis(device, "mouse_axis_0", turn(yawError));
    engine::injectAxis(device, "mouse_axis_1", turn(pitchError));
}

void Bot::readHud(engine::World& world) {
    if (const engine::Text* h = textAt(world, kHealth)) m_result.health = h->getText();
}

bool Bot::think(engine::World& world, float dt) {
    if (world.activeScene().name() == "FinishScene") {
        m_result.won = m_started;
        return m_started;
    }
    engine::SceneObject* start = world.findByPath(kStart);
    if (start && start->activeInHierarchy()) {
        if (world.system<engine::UISystem>().click(*start)) {
            m_started = true;
            if (onClick) onClick(kStart);
        }
        return false;
    }
    // A level already under way (its start pressed before the bot took over).
    if (!m_started && start && world.findFirst<game::TestTarget>()) m_started = true;
    if (!m_started) return false;
    m_result.seconds += dt;
    readHud(world);

    engine::SceneObject* respawn = world.findByPath(kRespawn);
    bool dead = respawn && respawn->activeInHierarchy();
    if (dead && !m_dead) ++m_result.deaths;
    m_dead = dead;

    engine::Camera* camera = engine::Camera::main(world);
    if (!camera) return false;
    const engine::Transform& eye = camera->object().transform();
    Vector3 from = eye.position(), forward = eye.forward();

    // Targets: hits when a known one's health drops, kills when it falls.
    std::vector<game::TestTarget*> living = world.findAll<game::TestTarget>();
    for (Seen& seen : m_targets) {
        auto* o = seen.object.get();
        auto* t = o ? o->getComponent<game::TestTarget>() : nullptr;
        if (!seen.alive || !t) continue;
        if (t->health < seen.health) ++m_result.hits;
        seen.health = t->health;
        if (t->health <= 0 || !o->activeInHierarchy()) {
            seen.alive = false;
            ++m_result.kills;
        }
    }
    game::TestTarget* aim = nullptr;
    game::TestTarget* nearest = nullptr;
    float aimDistance = 0, nearestDistance = 0;
    for (game::TestTarget* t : living) {
        engine::SceneObject& o = t->object();
        if (t->health <= 0) continue;
        if (std::none_of(m_targets.begin(), m_targets.end(),
                         [&](const Seen& s) { return s.object.get() == &o; }))
            m_targets.push_back({engine::Ref<engine::SceneObject>(&o), t->health, true});
        Vector3 to = o.transform().position() - from;
        float d = to.magnitude();
        if (d < 1e-3f) continue;
        if ((!nearest || d < nearestDistance)) nearest = t, nearestDistance = d;
        if ((!aim || d < aimDistance) && strikes(from, to * (1 / d), o, d + 1)) aim = t, aimDistance = d;
    }

    // Shots: each drop of the magazine's count.
    int bullets = -1;
    if (const engine::Text* b = textAt(world, kBullets)) bullets = leadingNumber(b->getText());
    if (m_lastBullets >= 0 && bullets >= 0 && bullets < m_lastBullets)
        m_result.shots += m_lastBullets - bullets;
    m_lastBullets = bullets;

    game::TestTarget* goal = aim ? aim : nearest;
    if (!goal || dead) {
        look(world, 0, 0);
        press(world, "Mouse0", false, m_fire);
        press(world, "W", false, m_walk);
        press(world, "D", false, m_strafe);
        return false;
    }
    Vector3 to = goal->object().transform().position() - from;
    look(world, wrap(yawOf(to) - yawOf(forward)), pitchOf(to) - pitchOf(forward));

    if (bullets == 0 && m_reloadFrames == 0) m_reloadFrames = 10;
    if (m_reloadFrames > 0) --m_reloadFrames;
    press(world, "R", m_reloadFrames > 5, m_reload);

    // Fire while the crosshair is on it; released every other frame, so a single-shot weapon fires too.
    bool onTarget = aim && bullets != 0 && strikes(from, forward, aim->object(), aimDistance + 1);
    press(world, "Mouse0", onTarget, m_fire);

    // Walk to a target out of sight; side-step while the walk gets nowhere.
    Vector3 here = eye.position();
    bool walk = !aim;
    m_stuckFrames = walk && (here - m_lastPosition).magnitude() < 0.01f ? m_stuckFrames + 1 : 0;
    if (m_stuckFrames > 20) m_strafeFrames = 40;
    if (m_strafeFrames > 0) --m_strafeFrames;
    m_lastPosition = here;
    press(world, "W", walk, m_walk);
    press(world, "D", walk && m_strafeFrames > 0, m_strafe);
    return false;
}

} // namespace app
