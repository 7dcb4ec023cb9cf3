#include "app/Bot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/input/InputInjection.h"
#include "engine/input/InputSystem.h"
#include "engine/input/KeyCode.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"
#include "game/enemies/AIHealth.h"
#include "game/enemies/GenericHealthScript.h"
#include "game/enemies/MachineGunEnemyHealth.h"
#include "game/frontend/GenericPopUp.h"
#include "game/level/TestTarget.h"
#include "game/player/PlayerInventory.h"
#include "game/player/weapons/PhysicsBullet.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponReloadSystem.h"
#include "game/squad/HealthScript.h"

namespace app {

using engine::Vector3;
using engine::World;

namespace {

constexpr float kRadToDeg = 57.2957795f;
constexpr char kStart[] = "InGameUI/ObjectivePanel/StartButton";
constexpr char kBullets[] = "Player/PlayerUI/PlayerHUD/WeaponHUD/AmmoPanel/Bullets";
constexpr char kClips[] = "Player/PlayerUI/PlayerHUD/WeaponHUD/AmmoPanel/Clips";
constexpr char kHealth[] = "Player/PlayerUI/PlayerHUD/WeaponHUD/HealthPanel/HealthText";
constexpr char kRespawn[] = "Player/RespawnUI/RespawnPanel";
constexpr char kCompleted[] = "FinishCanvas/MissionCompleted";
constexpr char kFailed[] = "FinishCanvas/MissionFailed";
constexpr char kWeaponSwitch[] = "InGameUI/HUD/WeaponSwitch";
// The main menu and its weapon store.
constexpr char kMainScreen[] = "Canvas/MainMenuScreen";
constexpr char kStoreButton[] = "Canvas/MainMenuScreen/WeaponsButton";
constexpr char kCash[] = "Canvas/TopBar/Cash/Amount";
constexpr char kStore[] = "Canvas/WeaponSelectionScreen";
constexpr char kStoreNext[] = "Canvas/WeaponSelectionScreen/NextButton";
constexpr char kStoreBack[] = "Canvas/WeaponSelectionScreen/BackButton";
constexpr char kStoreName[] = "Canvas/WeaponSelectionScreen/InfoPanel/Name";
constexpr char kStorePriceTag[] = "Canvas/WeaponSelectionScreen/InfoPanel/PriceTag";
constexpr char kStorePrice[] = "Canvas/WeaponSelectionScreen/InfoPanel/PriceTag/Price";
constexpr char kStoreDamage[] = "Canvas/WeaponSelectionScreen/InfoPanel/DAMAGERow/Percent";
constexpr char kStoreRange[] = "Canvas/WeaponSelectionScreen/InfoPanel/RANGERow/Percent";
constexpr char kStorePower[] = "Canvas/WeaponSelectionScreen/InfoPanel/POWERRow/Percent";
constexpr char kStoreBuy[] = "Canvas/WeaponSelectionScreen/InfoPanel/BuyButton";
constexpr char kStoreEquip[] = "Canvas/WeaponSelectionScreen/InfoPanel/EquipButton";
// The finger the bot taps with; the on-screen sticks and look areas are left to other fingers.
constexpr int kTapFinger = 0;
constexpr int kShopSettle = 3; // frames between taps: the screen shows the last one's effect first

constexpr float kReplanSeconds = 1.5f;
constexpr float kArrived = 0.6f;       // metres from a corner that count as there
constexpr float kStuckSeconds = 1.0f;  // walking this long ...
constexpr float kStuckDistance = 0.4f; // ... and getting less far than this is being stuck
constexpr size_t kAimPoints = 8;       // parts of an enemy tried for a line of sight
constexpr float kSightFrom = 6;        // aims down the sight at enemies farther than this
// Beyond this few rifle shots hit (about a third at 30-45 m): it closes in rather than trade fire.
constexpr float kFireRange = 30;
constexpr float kSpotDistance = 16; // the distance from its target it likes to fight at
constexpr float kSeenCost = 10;     // metres of walk worth saving one more enemy seeing the spot
constexpr float kThrowEvery = 6;    // seconds from one grenade to the next
// On the way to a spot, every few metres in sight of an enemy other than the target cost as much
// as some metres more of walking: it goes round the open ground others watch.
constexpr float kPathStep = 3, kPathSeenCost = 5;

float yawOf(Vector3 d) {
    return engine::emath::atan2(d.x, d.z) * kRadToDeg;
}
float pitchOf(Vector3 d) {
    return engine::emath::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kRadToDeg;
}
float wrap(float deg) {
    if (!std::isfinite(deg)) return 0;
    while (deg > 180)
        deg -= 360;
    while (deg < -180)
        deg += 360;
    return deg;
}
Vector3 flat(Vector3 v) {
    return {v.x, 0, v.z};
}
float flatDistance(Vector3 a, Vector3 b) {
    return flat(a - b).magnitude();
}

engine::SceneObject* activeAt(World& world, const char* path) {
    engine::SceneObject* o = world.findByPath(path);
    return o && o->activeInHierarchy() ? o : nullptr;
}

const engine::Text* textAt(World& world, const char* path) {
    engine::SceneObject* o = activeAt(world, path);
    return o ? o->getComponent<engine::Text>() : nullptr;
}

// The HUD's count, "--" or anything not a number giving -1.
int leadingNumber(const std::string& s) {
    int n = -1;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return r.ec == std::errc() ? n : -1;
}

// The health of a living enemy of any kind the levels hold; false when the object is none (or dead).
bool enemyHealth(const engine::SceneObject& o, float& health) {
    if (auto* t = o.getComponent<game::TestTarget>())
        return health = t->health, !t->isDead() && t->health > 0;
    // A squad soldier's shields take a hit before its health does.
    if (auto* h = o.getComponent<game::HealthScript>()) return health = h->health + h->shields, h->IsAlive();
    if (auto* h = o.getComponent<game::MachineGunEnemyHealth>()) return health = h->hitPoints, !h->IsDead();
    if (auto* h = o.getComponent<game::AIHealth>()) return health = h->health, h->IsAlive();
    if (auto* h = o.getComponent<game::GenericHealthScript>())
        return health = h->enemyHealth, h->enemyHealth > 0;
    return false;
}

template <class T>
void collect(World& world, std::vector<engine::SceneObject*>& out) {
    for (T* c : world.findAll<T>())
        if (c->object().activeInHierarchy()) out.push_back(&c->object());
}

// What a line meets first. Eyes (the enemies' and the bot's) see through triggers; the player's
// rounds stop at whatever a default query meets. The player's own body (`self`) is passed over.
enum class Line { Sight, Round };

bool castSolid(Vector3 from, Vector3 dir, float distance, const engine::Transform* self,
               engine::RaycastHit& hit, Line line = Line::Sight) {
    const auto triggers = line == Line::Sight ? engine::QueryTriggerInteraction::Ignore
                                              : engine::QueryTriggerInteraction::UseGlobal;
    for (int tries = 0; tries < 8 && distance > 0; ++tries) {
        if (!engine::Physics::raycast(from, dir, hit, distance, engine::kDefaultRaycastLayers, triggers))
            return false;
        const engine::Collider* c = hit.collider.get();
        if (!self || !c || !c->object().transform().isChildOf(*self)) return true;
        const float advance = hit.distance + 0.01f;
        from = from + dir * advance;
        distance -= advance;
    }
    return false;
}

bool partOf(const engine::RaycastHit& hit, const engine::Transform& target) {
    engine::Transform* t = hit.transform.get();
    if (!t && hit.collider.get()) t = &hit.collider.get()->object().transform();
    if (t && t->isChildOf(target)) return true;
    // A collider of the target's own parts under another body (a hit box on a bone).
    engine::Collider* c = hit.collider.get();
    return c && c->object().transform().isChildOf(target);
}

// Whether the line from `from` to `point` first strikes `target` (or a part of it).
bool strikes(Vector3 from, Vector3 point, const engine::SceneObject& target, const engine::Transform* self,
             Line line = Line::Sight) {
    Vector3 to = point - from;
    float d = to.magnitude();
    if (d < 1e-3f) return false;
    engine::RaycastHit hit;
    return castSolid(from, to * (1 / d), d + 1, self, hit, line) && partOf(hit, target.transform());
}

// A static obstacle low between a spot and what it looks at: the spot is covered.
bool lowCover(Vector3 feet, Vector3 toward, const engine::Transform* self) {
    Vector3 from = feet + Vector3(0, 0.6f, 0);
    Vector3 d = flat(toward - from);
    float m = d.magnitude();
    if (m < 1) return false;
    engine::RaycastHit hit;
    return castSolid(from, d * (1 / m), 2.5f, self, hit) && !hit.rigidbody.get();
}

game::PlayerInventory* inventoryOf(World& world) {
    return world.findFirst<game::PlayerInventory>();
}

const game::Weapon* activeWeapon(game::PlayerInventory& inv) {
    return game::weaponOf(inv.GetActiveWeapon());
}

bool throws(game::PlayerInventory& inv, const game::Weapon& w) {
    engine::Transform* t = inv.GetWeapon(w.id);
    auto* attack = t ? t->object().getComponent<game::WeaponAttackSystem>() : nullptr;
    return attack && attack->attackType == game::AttackType::Throw;
}

// What a weapon carried has left, in the magazine and the pouch.
int roundsLeft(game::PlayerInventory& inv, const game::Weapon& w) {
    engine::Transform* t = inv.GetWeapon(w.id);
    auto* reload = t ? t->object().getComponent<game::WeaponReloadSystem>() : nullptr;
    return reload ? reload->bulletCount + reload->clipCount : 0;
}

// The key that selects a weapon (by id) from the inventory; empty when no compartment holds it.
std::string keyFor(game::PlayerInventory& inv, const std::string& id) {
    for (const game::InventoryGroup& g : inv.inventoryGroups)
        for (const game::WeaponCompartment& c : g.weaponCompartment)
            if (c.weapon && c.weapon->id == id && c.key > 0 && c.key < 510)
                return std::string(engine::keyName(engine::KeyCode(c.key)));
    return {};
}

// A weapon worth picking up: one not carried yet with room for it in its group; into a full group
// only when out of rounds (the one it replaces is thrown down, and picking that up again would
// never end).
bool wanted(game::PlayerInventory& inv, const game::Weapon& w, bool unarmed) {
    bool room = false, known = false;
    for (const game::InventoryGroup& g : inv.inventoryGroups) {
        if (g.name == w.group)
            for (const game::WeaponCompartment& c : g.weaponCompartment)
                room = room || !c.weapon;
        for (const game::WeaponCompartment& c : g.weaponCompartment)
            known = known || (c.weapon && c.weapon->id == w.id);
    }
    return !known && (room || unarmed);
}

} // namespace

Bot::Bot(uint64_t seed) : m_rng(seed) {}
Bot::~Bot() = default;

const engine::Transform* Bot::self() const {
    const engine::SceneObject* o = m_self.get();
    return o ? &o->transform() : nullptr;
}

void Bot::press(World& world, std::string_view key, bool down) {
    auto it = std::find(m_held.begin(), m_held.end(), key);
    if ((it != m_held.end()) == down) return;
    if (down)
        m_held.emplace_back(key);
    else
        m_held.erase(it);
    engine::InputDevice& device = world.system<engine::InputSystem>().device();
    // The mouse rests at the top of the screen, off the on-screen sticks that would take its button.
    device.setMousePosition({device.screenSize().x * 0.5f, device.screenSize().y - 1});
    engine::injectKey(device, key, down);
}

void Bot::releaseAll(World& world) {
    while (!m_held.empty()) {
        std::string key = m_held.back();
        press(world, key, false);
    }
    look(world, 0, 0);
}

void Bot::look(World& world, float yawError, float pitchError) {
    // Degrees turned per unit of mouse axis: the player's look sensitivity.
    float s = engine::prefs().getFloat("Sensitivity", 2);
    if (!(s > 1e-3f)) s = 2;
    auto turn = [&](float err) { return std::clamp(err * 0.6f, -12.f, 12.f) / s; };
    auto& device = world.system<engine::InputSystem>().device();
    engine::injectAxis(device, "mouse_axis_0", turn(yawError));
    engine::injectAxis(device, "mouse_axis_1", turn(pitchError));
}

// Keys for a walk along a world direction, from where the player faces: the nearest of eight.
void Bot::move(World& world, Vector3 direction, bool run) {
    Vector3 d = flat(direction);
    bool go = d.magnitude() > 1e-3f;
    float a = go ? wrap(yawOf(d) - yawOf(m_forward)) : 0;
    press(world, "W", go && std::fabs(a) < 67.5f);
    press(world, "S", go && std::fabs(a) > 112.5f);
    press(world, "D", go && a > 22.5f && a < 157.5f);
    press(world, "A", go && a < -22.5f && a > -157.5f);
    press(world, "LeftShift", go && run && std::fabs(a) < 22.5f);
}

void Bot::readHud(World& world) {
    if (const engine::Text* h = textAt(world, kHealth)) {
        m_result.health = h->getText();
        int n = leadingNumber(m_result.health);
        m_healthPercent = n >= 0 ? n : 0;
        if (m_result.health == "%") m_result.health = "0%"; // the HUD prints a zero as nothing
    }
    m_bullets = m_clips = -1;
    if (const engine::Text* b = textAt(world, kBullets)) m_bullets = leadingNumber(b->getText());
    if (const engine::Text* c = textAt(world, kClips)) m_clips = leadingNumber(c->getText());
    // Another weapon out: its counts are its own.
    game::PlayerInventory* inv = inventoryOf(world);
    const game::Weapon* held = inv ? activeWeapon(*inv) : nullptr;
    std::string weapon = held ? held->id : std::string();
    if (weapon != m_weapon) {
        m_weapon = weapon;
        m_lastBullets = -1;
        m_mostBullets = 0;
        m_emptyTime = 0;
        m_weaponAge = 0;
    }
    m_weaponAge += world.time().unscaledDeltaTime();
    if (m_weaponAge < 0.5f) {
        // Still the last weapon's counts, maybe: read as unknown.
        m_bullets = m_clips = -1;
        m_lastBullets = -1;
        return;
    }
    // Shots: each drop of the magazine's count.
    if (m_lastBullets >= 0 && m_bullets >= 0 && m_bullets < m_lastBullets)
        m_result.shots += m_lastBullets - m_bullets;
    if (m_bullets > m_mostBullets) m_mostBullets = m_bullets;
    m_lastBullets = m_bullets;
}

bool Bot::sees(Vector3 from, const engine::SceneObject& target, Vector3& aim) const {
    // The parts it can be hit on, the middle of the body first.
    thread_local std::vector<engine::Collider*> colliders;
    thread_local std::vector<Vector3> points;
    colliders.clear();
    points.clear();
    target.getComponentsInChildren(colliders);
    Vector3 mean;
    for (engine::Collider* c : colliders) {
        if (c->isTrigger || !c->enabled()) continue;
        const engine::Transform& t = c->object().transform();
        points.push_back(t.position() + t.rotation() * c->center);
        mean = mean + points.back();
    }
    if (points.empty()) points.push_back(target.transform().position());
    mean = mean * (1.0f / float(points.size()));
    std::sort(points.begin(), points.end(),
              [&](Vector3 a, Vector3 b) { return (a - mean).sqrMagnitude() < (b - mean).sqrMagnitude(); });
    // The highest part first: a head takes the most damage a shot can do.
    auto top = std::max_element(points.begin(), points.end(), [](Vector3 a, Vector3 b) { return a.y < b.y; });
    if (points.size() > 2) std::rotate(points.begin(), top, top + 1);
    if (points.size() > kAimPoints) points.resize(kAimPoints);
    for (Vector3 p : points)
        if (strikes(from, p, target, self())) return aim = p, true;
    aim = points.front();
    return false;
}

void Bot::readEnemies(World& world) {
    thread_local std::vector<engine::SceneObject*> living;
    living.clear();
    collect<game::TestTarget>(world, living);
    collect<game::HealthScript>(world, living);
    collect<game::MachineGunEnemyHealth>(world, living);
    collect<game::AIHealth>(world, living);
    collect<game::GenericHealthScript>(world, living);

    // Hits when a known one's health drops, kills when it falls.
    for (Enemy& e : m_enemies) {
        engine::SceneObject* o = e.object.get();
        if (!e.alive) continue;
        float h = 0;
        bool alive = o && o->activeInHierarchy() && enemyHealth(*o, h);
        if (o && h < e.health) ++m_result.hits;
        e.health = h;
        if (!alive) {
            e.alive = false;
            ++m_result.kills;
        }
    }
    for (engine::SceneObject* o : living) {
        float h = 0;
        if (!enemyHealth(*o, h)) continue;
        if (std::none_of(m_enemies.begin(), m_enemies.end(),
                         [&](const Enemy& e) { return e.object.get() == o; })) {
            Enemy e;
            e.object = engine::Ref<engine::SceneObject>(o);
            e.health = h;
            m_enemies.push_back(e);
        }
    }
    for (Enemy& e : m_enemies) {
        engine::SceneObject* o = e.object.get();
        e.visible = false;
        if (!e.alive || !o) continue;
        e.position = o->transform().position();
        e.distance = (e.position - m_eye).magnitude();
        e.visible = sees(m_eye, *o, e.aim);
    }
}

engine::NavSpace* Bot::navigation(World& world) {
    if (auto* nw = world.findSystem<engine::NavigationWorld>(); nw && nw->space().hasMesh())
        return &nw->space();
    if (m_ownNav) return m_ownNav.get();
    if (m_ownNavTried) return nullptr;
    // The level has no agents of its own: a mesh from its static colliders, for the player's size.
    m_ownNavTried = true;
    auto* pw = world.findSystem<engine::PhysicsWorld>();
    if (!pw) return nullptr;
    engine::TriangleMesh geometry;
    pw->space().staticGeometry(geometry, engine::kDefaultRaycastLayers);
    engine::NavBuildSettings settings;
    settings.agentRadius = 0.4f;
    settings.agentHeight = 1.8f;
    auto nav = std::make_unique<engine::NavSpace>();
    if (!nav->build(geometry, settings)) return nullptr;
    m_ownNav = std::move(nav);
    return m_ownNav.get();
}

bool Bot::planTo(Vector3 goal) {
    m_path.valid = false;
    m_path.corners.clear();
    m_path.next = 0;
    engine::NavSpace* nav = m_nav;
    if (!nav || !nav->calculatePath(m_feet, goal, m_path.corners) || m_path.corners.empty()) return false;
    if (flatDistance(m_path.corners.back(), goal) > 1.5f) return false;
    m_path.goal = goal;
    m_path.valid = true;
    return true;
}

// A path to a spot that sees the target, near cover when there is some, or else toward it.
bool Bot::plan(World& world, const Enemy& target) {
    m_replanIn = kReplanSeconds;
    m_planFor = target.object;
    m_nav = navigation(world);
    engine::SceneObject* o = target.object.get();
    if (!m_nav || !o) return m_path.valid = false;

    struct Spot {
        Vector3 at;
        float score;
    };
    thread_local std::vector<Spot> spots;
    spots.clear();
    Vector3 near;
    if (m_range < 5 && m_nav->samplePosition(target.position, 3.0f, near) && planTo(near))
        return m_planFailures = 0, true; // a blade: up to it
    const Vector3 toPlayer = flat(m_feet - target.position);
    const float start = engine::emath::atan2(toPlayer.x, toPlayer.z);
    for (float radius : {5.f, 9.f, 13.f, 18.f, 25.f}) {
        if (radius > m_range) break;
        for (int i = 0; i < 16; ++i) {
            float a = start + float(i) * (6.2831853f / 16);
            Vector3 c =
                target.position + Vector3(engine::emath::sin(a) * radius, 0, engine::emath::cos(a) * radius);
            Vector3 p;
            if (!m_nav->samplePosition(c, 2.0f, p)) continue;
            bool bad = std::any_of(m_badGoals.begin(), m_badGoals.end(),
                                   [&](Vector3 g) { return flatDistance(g, p) < 2.0f; });
            if (bad) continue;
            Vector3 aim;
            if (!sees(p + Vector3(0, m_eyeHeight, 0), *o, aim)) continue;
            float score =
                flatDistance(m_feet, p) + 0.3f * std::fabs(flatDistance(p, target.position) - kSpotDistance);
            if (lowCover(p, aim, self())) score -= 4;
            spots.push_back({p, score});
        }
    }
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.score < b.score; });
    // Of the best few, those the other enemies see too cost more: one at a time is a fair fight.
    if (spots.size() > 10) spots.resize(10);
    for (Spot& spot : spots)
        spot.score += kSeenCost * float(exposure(spot.at + Vector3(0, m_eyeHeight, 0), o));
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.score < b.score; });
    // And the way there, walked in sight of others (the target aside).
    int best = -1;
    float bestScore = 0;
    for (size_t i = 0; i < spots.size() && i < 5; ++i) {
        if (!planTo(spots[i].at)) continue;
        float seen = 0;
        Vector3 at = m_feet;
        for (Vector3 c : m_path.corners) {
            Vector3 leg = c - at;
            float length = flat(leg).magnitude();
            for (float walked = kPathStep; walked < length; walked += kPathStep)
                seen += float(exposure(at + leg * (walked / length) + Vector3(0, m_eyeHeight, 0), o));
            at = c;
        }
        float score = spots[i].score + kPathSeenCost * seen;
        if (best < 0 || score < bestScore) best = int(i), bestScore = score;
    }
    if (best >= 0 && planTo(spots[size_t(best)].at)) return m_planFailures = 0, true;
    // Nowhere in sight of it: toward it.
    if (m_nav->samplePosition(target.position, 3.0f, near) && planTo(near)) return m_planFailures = 0, true;
    ++m_planFailures;
    return false;
}

Vector3 Bot::steer() {
    if (!m_path.valid) return {};
    while (m_path.next + 1 < m_path.corners.size() &&
           flatDistance(m_feet, m_path.corners[m_path.next]) < kArrived)
        ++m_path.next;
    Vector3 corner = m_path.corners[m_path.next];
    if (m_path.next + 1 == m_path.corners.size() && flatDistance(m_feet, corner) < kArrived) return {};
    return flat(corner - m_feet);
}

void Bot::levelChanged(World& world) {
    m_scene = &world.activeScene();
    m_sceneName = world.activeScene().name();
    m_ownNav.reset();
    m_ownNavTried = false;
    m_nav = nullptr;
    m_path = {};
    m_enemies.clear();
    m_target = -1;
    m_badGoals.clear();
    m_pickupsTried.clear();
    m_pickedUp.clear();
    m_pickup = {};
    m_throw = Throw::None;
    m_lastBullets = -1;
    m_mostBullets = 0;
    m_weapon.clear();
    m_throwTime = kThrowEvery;
    m_coverTime = 0;
    m_inCover = false;
    m_lastHealth = 100;
    releaseAll(world);
}

bool Bot::onResults(World& world) {
    if (!m_started) return false;
    releaseAll(world);
    if (m_result.outcome == BotResult::Playing) {
        if (world.findByPath(kCompleted))
            m_result.outcome = BotResult::Won;
        else if (world.findByPath(kFailed))
            m_result.outcome = BotResult::Lost;
        else
            return false; // the panel comes in the scene's first frame
    }
    if (results == Results::Stop) return true;
    // Once every button is in and the results hold (time stands still), as a player presses one.
    std::string path = std::string(m_result.outcome == BotResult::Won ? kCompleted : kFailed) + "/Body/";
    path += results == Results::Home             ? "HomeButton"
            : m_result.outcome == BotResult::Won ? "NextButton"
                                                 : "RetryButton";
    if (!m_resultsTapped && world.time().timeScale() == 0 && tap(world, path)) m_resultsTapped = true;
    return false;
}

// Puts a finger down on the centre of the button at `path`, as a player taps what they see: only
// when the button is on screen, uncovered there and can be pressed. The finger comes up the next
// frame (lift), and the UI takes the tap from the device as any other.
bool Bot::tap(World& world, const std::string& path) {
    if (m_tap.down) return false;
    engine::SceneObject* o = activeAt(world, path.c_str());
    auto* rect = o ? o->getComponent<engine::RectTransform>() : nullptr;
    if (!rect) return false;
    auto& ui = world.system<engine::UISystem>();
    // Canvas points of screen canvases are screen pixels (bottom-left origin), as the device's.
    const engine::Vector2 at = rect->canvasCenter();
    engine::SceneObject* hit = ui.raycast(at);
    if (!hit || !hit->transform().isChildOf(o->transform())) return false;
    // The control that takes the tap: none, or one greyed out, is not worth a tap.
    for (engine::Transform* t = &hit->transform(); t; t = t->parent()) {
        bool handler = false;
        for (const auto& c : t->object().components()) {
            if (!c->isActiveAndEnabled() || !dynamic_cast<engine::PointerClickHandler*>(c.get())) continue;
            if (auto* s = dynamic_cast<engine::Selectable*>(c.get()); s && !s->isInteractable()) return false;
            handler = true;
        }
        if (handler) break;
        if (t == &o->transform()) return false;
    }
    world.system<engine::InputSystem>().device().touchDown(kTapFinger, at);
    m_tap = {true, at};
    return true;
}

void Bot::lift(World& world) {
    world.system<engine::InputSystem>().device().touchUp(kTapFinger, m_tap.at);
    m_tap.down = false;
}

bool Bot::tapAt(World& world, const std::string& path) {
    if (!tap(world, path)) return false;
    m_shopFrames = kShopSettle;
    ++m_shopTaps;
    return true;
}

namespace {

// How the bot rates a store weapon for the way it fights, from 16 to 30 m off: the three figures the
// screen shows, a weapon with less than half the range being of no use there.
float rating(float damage, float range, float power) {
    return range < 50 ? 0 : damage + range + power;
}

int numberAt(World& world, const char* path) {
    const engine::Text* t = textAt(world, path);
    return t ? leadingNumber(t->getText()) : -1;
}

} // namespace

// The weapon store, from the main menu and back, through its buttons: it looks at every weapon the
// screen offers, buys the best it can afford that it rates above the one it carries (a purchase
// equips it), or, with a single gun, the cheapest second one as a reserve of rounds, its own gun
// equipped again to be carried first.
bool Bot::shop(World& world) {
    if (m_shopFrames > 0) return --m_shopFrames, false;
    // Enough for a few rounds of the whole catalogue; a screen that never answers ends the visit.
    if (m_shopTaps > 64 && m_shop != Shop::Done) m_shop = Shop::Leave;
    const engine::Text* nameText = textAt(world, kStoreName);
    const std::string shown = activeAt(world, kStore) && nameText ? nameText->getText() : std::string();
    const auto cash = [&] { return numberAt(world, kCash); };
    switch (m_shop) {
    case Shop::Open:
        if (!shown.empty()) {
            m_result.cashBefore = cash();
            m_shop = Shop::Survey;
            return false;
        }
        if (activeAt(world, kMainScreen)) tapAt(world, kStoreButton);
        return false;
    case Shop::Survey: {
        if (shown.empty()) return m_shop = Shop::Open, false;
        bool seen =
            std::any_of(m_offers.begin(), m_offers.end(), [&](const Offer& o) { return o.name == shown; });
        if (!seen) {
            Offer o;
            o.name = shown;
            o.owned = !activeAt(world, kStorePriceTag);
            o.equipped = o.owned && !activeAt(world, kStoreBuy) && !activeAt(world, kStoreEquip);
            o.price = o.owned ? 0 : numberAt(world, kStorePrice);
            o.damage = float(numberAt(world, kStoreDamage));
            o.range = float(numberAt(world, kStoreRange));
            o.power = float(numberAt(world, kStorePower));
            m_offers.push_back(o);
            tapAt(world, kStoreNext);
            return false;
        }
        // Round the whole catalogue: choose.
        const int money = cash();
        const Offer* carried = nullptr;
        int guns = 0;
        for (const Offer& o : m_offers) {
            guns += o.owned;
            if (o.equipped || (o.owned && !carried)) carried = &o;
        }
        const float carriedRating = carried ? rating(carried->damage, carried->range, carried->power) : 0;
        const Offer *better = nullptr, *spare = nullptr;
        for (const Offer& o : m_offers) {
            if (o.owned || o.price < 0 || o.price > money) continue;
            float r = rating(o.damage, o.range, o.power);
            if (r > carriedRating &&
                (!better || r > rating(better->damage, better->range, better->power) ||
                 (r == rating(better->damage, better->range, better->power) && o.price < better->price)))
                better = &o;
            if (!spare || o.price < spare->price) spare = &o;
        }
        if (better) {
            m_buy = better->name;
        } else if (guns == 1 && spare && carried) {
            m_buy = spare->name;
            m_equip = carried->name;
        }
        m_shop = m_buy.empty() ? Shop::Leave : Shop::Buy;
        return false;
    }
    case Shop::Buy:
        if (shown != m_buy) return tapAt(world, kStoreNext), false;
        if (tapAt(world, kStoreBuy)) m_shop = Shop::Confirm;
        return false;
    case Shop::Confirm:
        // The congratulation's button; a refusal (not enough cash after all) is closed.
        for (game::GenericPopUp* p : world.findAll<game::GenericPopUp>()) {
            engine::SceneObject& box = p->object();
            if (!box.activeInHierarchy()) continue;
            const std::string path = box.path();
            if (tapAt(world, path + "/Box/ActionButton") || tapAt(world, path + "/Box/CloseButton")) {
                if (world.findByPath(kStoreBuy) && !activeAt(world, kStoreBuy) &&
                    cash() < m_result.cashBefore)
                    m_result.bought.push_back(m_buy);
                m_shop = m_equip.empty() ? Shop::Leave : Shop::Equip;
                return false;
            }
        }
        return false;
    case Shop::Equip:
        if (shown != m_equip) return tapAt(world, kStoreNext), false;
        if (!activeAt(world, kStoreEquip) || tapAt(world, kStoreEquip)) m_shop = Shop::Leave;
        return false;
    case Shop::Leave:
        if (!shown.empty()) return tapAt(world, kStoreBack), false;
        if (!activeAt(world, kMainScreen)) return false;
        m_result.cashAfter = cash();
        m_shop = Shop::Done;
        return true;
    case Shop::Done:
        return true;
    }
    return true;
}

bool Bot::think(World& world, float dt) {
    if (m_tap.down) return lift(world), false;
    if (goal == Goal::Shopped) return world.activeScene().name() == "MainMenuUI" && shop(world);
    if (&world.activeScene() != m_scene || world.activeScene().name() != m_sceneName) {
        bool leftResults = m_sceneName == "FinishScene";
        levelChanged(world);
        if (leftResults && m_resultsTapped) return true;
    }
    if (m_sceneName == "FinishScene") return onResults(world) && results == Results::Stop;
    if (m_resultsTapped) return false; // the next scene is on its way

    engine::SceneObject* start = world.findByPath(kStart);
    if (start && start->activeInHierarchy()) {
        if (tap(world, kStart)) m_started = true;
        return false;
    }
    engine::Camera* camera = engine::Camera::main(world);
    if (!camera) return false;
    const engine::Transform& eye = camera->object().transform();
    m_eye = eye.position();
    m_forward = eye.forward();
    m_nav = navigation(world);
    game::PlayerInventory* player = inventoryOf(world);
    m_self =
        player ? engine::Ref<engine::SceneObject>(&player->object()) : engine::Ref<engine::SceneObject>();
    Vector3 floor;
    m_feet = m_nav && m_nav->samplePosition(m_eye - Vector3(0, m_eyeHeight, 0), 2.5f, floor)
                 ? floor
                 : m_eye - Vector3(0, m_eyeHeight, 0);
    if (m_nav && m_eye.y - m_feet.y > 0.5f && m_eye.y - m_feet.y < 2.5f) m_eyeHeight = m_eye.y - m_feet.y;
    readEnemies(world);
    // A level already under way (its start pressed before the bot took over).
    if (!m_started && start && !m_enemies.empty()) m_started = true;
    if (!m_started) return false;
    m_result.seconds += dt;
    readHud(world);
    if (player && !m_pickedUp.empty() && !keyFor(*player, m_pickedUp).empty()) {
        ++m_result.pickups;
        m_pickedUp.clear();
    }

    bool dead = activeAt(world, kRespawn) != nullptr;
    if (dead && !m_dead) ++m_result.deaths;
    m_dead = dead;
    if (dead) {
        releaseAll(world);
        m_path = {};
        return false;
    }

    m_replanIn -= dt;
    m_hurtTime += dt;
    if (m_healthPercent < m_lastHealth) m_hurtTime = 0;
    m_lastHealth = m_healthPercent;
    if (m_throw != Throw::Aiming && dodge(world)) return false;
    if (grenade(world, dt)) return false;

    // The nearest enemy in sight, else the nearest known one.
    int best = -1;
    for (size_t i = 0; i < m_enemies.size(); ++i) {
        const Enemy& e = m_enemies[i];
        if (!e.alive || !e.object) continue;
        if (best < 0) {
            best = int(i);
            continue;
        }
        const Enemy& b = m_enemies[size_t(best)];
        if (e.visible != b.visible ? e.visible : e.distance < b.distance) best = int(i);
    }
    // One at a time: the one it fights stays its target while in sight, unless another comes much
    // nearer.
    if (m_target >= 0 && size_t(m_target) < m_enemies.size() && best >= 0 && m_target != best) {
        const Enemy& kept = m_enemies[size_t(m_target)];
        if (kept.alive && kept.object && kept.visible &&
            m_enemies[size_t(best)].distance > kept.distance * 0.5f)
            best = m_target;
    }
    m_target = best;
    // Hurt and unable to answer (nobody in reach, or three at once on it): cover first.
    if (best >= 0 && m_throw == Throw::None && m_coverTime <= 0 && m_hurtTime == 0) {
        const Enemy& t = m_enemies[size_t(best)];
        bool answer = t.visible && t.distance <= m_range && m_bullets != 0;
        // Low, even two at once are too many.
        if (!answer || exposure(m_eye, nullptr) >= (m_healthPercent < 60 ? 2 : 3)) m_coverTime = 2.5f;
    }
    // A magazine refilled in the open, with the target in reach: hidden while it lasts.
    if (best >= 0 && m_throw == Throw::None && m_coverTime <= 0 && m_bullets == 0 && m_clips != 0) {
        const Enemy& t = m_enemies[size_t(best)];
        if (t.visible && t.distance <= m_range && !lowCover(m_feet, t.aim, self())) m_coverTime = 2.6f;
    }
    if (takeCover(world, dt)) return false;
    const bool unarmed = m_bullets == 0 && m_clips == 0;
    // On the way between fights (nobody in reach), a weapon lying near is worth the detour.
    const bool fighting =
        best >= 0 && m_enemies[size_t(best)].visible && m_enemies[size_t(best)].distance <= m_range;
    if (!fighting || unarmed) {
        if (pickup(world, dt)) return false;
    }
    if (best < 0) {
        // Nobody left in sight or known: wait for the next wave where it stands, looking around.
        move(world, {}, false);
        press(world, "Mouse0", false);
        look(world, 3, -pitchOf(m_forward));
        return false;
    }
    fight(world, m_enemies[size_t(best)], dt);
    return false;
}

void Bot::reload(World& world, bool wanted, float dt) {
    m_reloadWait -= dt;
    if (wanted && m_reloadWait <= 0) {
        m_reloadFrames = 4;
        m_reloadWait = 3;
    }
    if (m_reloadFrames > 0) --m_reloadFrames;
    press(world, "R", m_reloadFrames > 0);
}

bool Bot::reloadUnderWay() const {
    return (m_bullets == 0 && m_clips != 0) ||
           (m_reloadWait > 0 && m_bullets >= 0 && m_bullets < m_mostBullets);
}

float Bot::weaponRange(World& world) const {
    game::PlayerInventory* inv = inventoryOf(world);
    engine::Transform* held = inv ? inv->GetActiveWeapon() : nullptr;
    auto* attack = held ? held->object().getComponent<game::WeaponAttackSystem>() : nullptr;
    if (!attack || attack->attackType != game::AttackType::RayCast) return kFireRange;
    return std::min(kFireRange, attack->attackRange);
}

// Out of bullets: the carried gun with the most rounds left, else a blade (a weapon that never
// reloads).
void Bot::switchWeapon(World& world) {
    game::PlayerInventory* inv = inventoryOf(world);
    if (!inv) return;
    const game::Weapon* best = nullptr;
    int bestRounds = 0;
    for (const game::InventoryGroup& g : inv->inventoryGroups)
        for (const game::WeaponCompartment& c : g.weaponCompartment) {
            if (!c.weapon || c.weapon->id == m_weapon || throws(*inv, *c.weapon) ||
                keyFor(*inv, c.weapon->id).empty())
                continue;
            engine::Transform* t = inv->GetWeapon(c.weapon->id);
            bool blade = t && !t->object().getComponent<game::WeaponReloadSystem>();
            int rounds = blade ? 1 : roundsLeft(*inv, *c.weapon) * 1000;
            if (rounds > bestRounds) best = c.weapon.get(), bestRounds = rounds;
        }
    if (!best) {
        // Nothing left among the weapons it can key: the next one the player owns, by the on-screen
        // weapon button (bought weapons are carried there).
        tap(world, kWeaponSwitch);
        return;
    }
    press(world, keyFor(*inv, best->id), true);
    m_weaponBefore = best->id; // the one to keep out from now on
    m_switchWait = 0.6f;
}

void Bot::fight(World& world, Enemy& target, float dt) {
    m_range = weaponRange(world);
    const bool inRange = target.visible && target.distance <= m_range;
    // An empty magazine refills by itself; a low one is refilled while nobody is in reach, one press
    // at a time (a second press would start the reload over).
    // Nobody in reach at all: any shot spent is refilled before the next fight, not in its middle.
    bool quiet = true;
    for (const Enemy& e : m_enemies)
        quiet = quiet && !(e.alive && e.visible && e.distance <= m_range);
    const bool low = !inRange && m_clips > 0 && m_bullets > 0 && m_mostBullets > 3 &&
                     (quiet ? m_bullets < m_mostBullets : m_bullets * 3 < m_mostBullets);
    reload(world, low, dt);
    const bool reloading = reloadUnderWay();
    m_emptyTime = m_bullets == 0 && m_clips == 0 ? m_emptyTime + dt : 0;
    if (m_emptyTime > 0.5f) {
        switchWeapon(world);
        m_emptyTime = -1;
    }

    float aimError = 180;
    if (target.visible) {
        m_sinceSeen = 0;
        Vector3 to = target.aim - m_eye;
        float yawErr = wrap(yawOf(to) - yawOf(m_forward)), pitchErr = pitchOf(to) - pitchOf(m_forward);
        look(world, yawErr, pitchErr);
        aimError = std::max(std::fabs(yawErr), std::fabs(pitchErr));
    }
    if (inRange) {
        // Down the sight past a few metres: the steadiest aim the weapon has.
        press(world, "Mouse1", target.distance > kSightFrom && !reloading);
        // Fire while the crosshair is on it, let go a frame now and then so single shots repeat.
        // On the crosshair, and the round's own way clear: from the weapon's point (low cover may stop
        // the shot where the eye sees over it) along the barrel, which sways and kicks apart from the
        // view.
        Vector3 from = m_eye, barrel;
        game::PlayerInventory* inv = inventoryOf(world);
        if (engine::Transform* held = inv ? inv->GetActiveWeapon() : nullptr)
            if (auto* attack = held->object().getComponent<game::WeaponAttackSystem>())
                if (engine::Transform* point = attack->attackPoint.get()) {
                    from = point->position();
                    // The point itself is turned by the last round's spread.
                    const engine::Transform* parent = point->parent();
                    barrel = (parent ? parent->rotation() : point->rotation()) * Vector3(0, 0, 1);
                }
        const engine::SceneObject& aimed = *target.object.get();
        bool onTarget = m_bullets != 0 &&
                        strikes(m_eye, m_eye + m_forward * (target.distance + 1), aimed, self()) &&
                        strikes(from, target.aim, aimed, self(), Line::Round) &&
                        (barrel.magnitude() < 0.5f ||
                         strikes(from, from + barrel * (target.distance + 2), aimed, self(), Line::Round));
        m_fireFrames = onTarget ? m_fireFrames + 1 : 0;
        // Held while the aim is steady on it: a kicked-up barrel settles before the next shot.
        bool steady = aimError < 1.0f || target.distance < 8;
        press(world, "Mouse0", fire && onTarget && steady && m_fireFrames % 8 != 0);
        // Stand and shoot. Behind low cover under fire it peeks: up a while, down a while, and down
        // while the magazine is refilled. Hit in the open, it side-steps to low cover near by that
        // still sees the target, shooting on the way.
        const bool covered = lowCover(m_feet, target.aim, self());
        if (!covered && m_hurtTime < 3 && !m_fightMove && m_replanIn <= 0) {
            m_replanIn = kReplanSeconds;
            m_nav = navigation(world);
            for (float radius : {1.5f, 3.f, 5.f}) {
                for (int i = 0; i < 12 && !m_fightMove; ++i) {
                    float a = float(i) * (6.2831853f / 12);
                    Vector3 p, aim;
                    if (!m_nav ||
                        !m_nav->samplePosition(
                            m_feet + Vector3(engine::emath::sin(a), 0, engine::emath::cos(a)) * radius, 1.f,
                            p))
                        continue;
                    if (lowCover(p, target.aim, self()) &&
                        sees(p + Vector3(0, m_eyeHeight, 0), *target.object.get(), aim))
                        m_fightMove = planTo(p);
                }
                if (m_fightMove) break;
            }
        }
        Vector3 step = m_fightMove ? steer() : Vector3();
        if (step.magnitude() < 1e-3f) m_fightMove = false;
        move(world, step, false);
        m_peekTime = covered && m_hurtTime < 3 ? m_peekTime + dt : 0;
        const bool duck = covered && (reloading || std::fmod(m_peekTime, 1.8f) > 1.2f);
        press(world, "C", duck);
        if (duck) press(world, "Mouse0", false);
        if (!m_fightMove) m_path.valid = false;
        m_progressTime = 0;
        return;
    }
    m_fightMove = false;
    m_sinceSeen += dt;
    press(world, "Mouse0", false);
    press(world, "Mouse1", false);
    press(world, "C", false);
    m_fireFrames = 0;

    if (!m_path.valid || m_replanIn <= 0 || m_planFor.get() != target.object.get()) plan(world, target);
    Vector3 direction = steer();
    if (m_unstickTime > 0) {
        m_unstickTime -= dt;
        direction = m_unstickDirection;
    } else if (!m_nav || (!m_path.valid && m_planFailures > 0)) {
        direction = flat(target.position - m_feet); // no mesh to plan on: straight at it
    }
    if (direction.magnitude() < 1e-3f) {
        // At the spot, yet it is not in reach (it moved): look its way and plan again soon.
        if (!target.visible) {
            Vector3 to = target.aim - m_eye;
            look(world, wrap(yawOf(to) - yawOf(m_forward)), pitchOf(to) - pitchOf(m_forward));
        }
        move(world, {}, false);
        // A spot that does not see it after all (not quite there, or it moved): another one.
        if (m_path.valid && !target.visible) {
            m_badGoals.push_back(m_path.goal);
            if (m_badGoals.size() > 16) m_badGoals.erase(m_badGoals.begin());
            m_path.valid = false;
        }
        if (m_replanIn > 0.3f) m_replanIn = 0.3f;
        m_progressTime = 0;
        return;
    }
    // Eyes on it while it is in sight, else along the way.
    if (!target.visible) look(world, wrap(yawOf(direction) - yawOf(m_forward)), -pitchOf(m_forward));
    move(world, direction, !target.visible && direction.magnitude() > 6);

    // No progress while walking: the goal is given up for a while and a side-step gets it loose.
    if (m_progressTime == 0) m_progressFrom = m_feet;
    m_progressTime += dt;
    if (m_progressTime >= kStuckSeconds) {
        if (flatDistance(m_feet, m_progressFrom) < kStuckDistance && m_unstickTime <= 0) {
            if (m_path.valid) m_badGoals.push_back(m_path.goal);
            if (m_badGoals.size() > 16) m_badGoals.erase(m_badGoals.begin());
            Vector3 side = Vector3::cross(Vector3(0, 1, 0), direction.normalized());
            m_unstickDirection = (m_rng.value() < 0.5f ? side : side * -1) - direction.normalized() * 0.5f;
            m_unstickTime = 0.6f;
            press(world, "Space", true);
            m_path.valid = false;
        }
        m_progressTime = 0;
    } else {
        press(world, "Space", false);
    }
}

// How many living enemies (but one) have a clear line to an eye at `eye`.
int Bot::exposure(Vector3 eye, const engine::SceneObject* except) const {
    int n = 0;
    for (const Enemy& e : m_enemies) {
        const engine::SceneObject* o = e.object.get();
        if (!e.alive || !o || o == except) continue;
        engine::RaycastHit hit;
        Vector3 to = e.position + Vector3(0, 1.5f, 0) - eye;
        float d = to.magnitude();
        if (d < 1e-3f || !castSolid(eye, to * (1 / d), d, self(), hit) || partOf(hit, o->transform())) ++n;
    }
    return n;
}

// Hit while it cannot hit back (or by too many at once): to the nearest spot out of every enemy's
// sight, crouched there for a while.
bool Bot::takeCover(World& world, float dt) {
    if (m_coverTime <= 0) return false;
    if (!m_inCover) {
        m_inCover = true;
        m_coverSeen = 0;
        m_nav = navigation(world);
        struct Spot {
            Vector3 at;
            float distance;
        };
        thread_local std::vector<Spot> spots;
        spots.clear();
        for (float radius : {1.5f, 3.f, 5.f, 8.f, 12.f})
            for (int i = 0; i < 12; ++i) {
                float a = float(i) * (6.2831853f / 12);
                Vector3 c = m_feet +
                            Vector3(engine::emath::sin(a) * radius, 0, engine::emath::cos(a) * radius),
                        p;
                if (!m_nav || !m_nav->samplePosition(c, 1.5f, p)) continue;
                // Hidden standing, or at least crouched.
                if (exposure(p + Vector3(0, 0.9f, 0), nullptr) > 0) continue;
                spots.push_back(
                    {p, flatDistance(p, m_feet) -
                            (exposure(p + Vector3(0, m_eyeHeight, 0), nullptr) == 0 ? 3.f : 0.f)});
            }
        std::sort(spots.begin(), spots.end(),
                  [](const Spot& a, const Spot& b) { return a.distance < b.distance; });
        bool found = false;
        for (size_t i = 0; i < spots.size() && i < 5 && !found; ++i)
            found = planTo(spots[i].at);
        if (!found) {
            m_coverTime = 0;
            m_inCover = false;
            m_coverSearches = 0;
            return false;
        }
    }
    for (const char* k : {"Mouse0", "Mouse1"})
        press(world, k, false);
    Vector3 direction = steer();
    bool there = direction.magnitude() < 1e-3f;
    press(world, "C", there);
    m_coverTime -= dt;
    // A spot that is seen after all (an enemy moved) is given up for another, a few times over.
    m_coverSeen = there && exposure(m_eye, nullptr) > 0 ? m_coverSeen + dt : 0;
    if (m_coverSeen > 0.4f && m_coverSearches < 3) {
        ++m_coverSearches;
        m_inCover = false;
        return true;
    }
    // Refilled while hidden.
    reload(world, there && m_clips > 0 && m_bullets > 0 && m_bullets < m_mostBullets, dt);
    if (!there) look(world, wrap(yawOf(direction) - yawOf(m_forward)), -pitchOf(m_forward));
    move(world, direction, direction.magnitude() > 4);
    if (m_coverTime <= 0) {
        m_inCover = false;
        m_coverSearches = 0;
        m_path.valid = false;
        press(world, "C", false);
    }
    return true;
}

// A live grenade near, its own or not: away from it, running, before anything else.
bool Bot::dodge(World& world) {
    game::PlayerInventory* inv = inventoryOf(world);
    for (game::Grenade* g : world.findAll<game::Grenade>()) {
        const engine::SceneObject& o = g->object();
        if (!o.activeInHierarchy() || (inv && o.transform().isChildOf(inv->object().transform()))) continue;
        Vector3 at = o.transform().position();
        if (flatDistance(at, m_feet) > std::max(g->radius, 4.f) + 1.5f) continue;
        // One on its way out (just thrown) lands elsewhere.
        if (auto* body = o.getComponent<engine::Rigidbody>())
            if (Vector3::dot(flat(body->velocity()), flat(at - m_feet)) > 2) continue;
        Vector3 away = flat(m_feet - at);
        if (away.magnitude() < 0.1f) away = m_forward * -1;
        for (const char* k : {"Mouse0", "Mouse1", "C", "R"})
            press(world, k, false);
        look(world, wrap(yawOf(away) - yawOf(m_forward)), -pitchOf(m_forward));
        move(world, away, true);
        m_path.valid = false;
        return true;
    }
    return false;
}

// Picks up a weapon lying near: walks to it and presses the pickup key.
bool Bot::pickup(World& world, float dt) {
    game::PlayerInventory* inv = inventoryOf(world);
    if (!inv || m_throw != Throw::None) return false;
    m_pickupTime -= dt;
    for (const char* k : {"Mouse0", "Mouse1", "C", "R"})
        press(world, k, false);
    engine::SceneObject* p = m_pickup.get();
    if (p && (!p->activeInHierarchy() || p->destroyRequested() || m_pickupTime <= 0)) {
        m_pickupsTried.push_back(m_pickup);
        m_pickup = {};
        p = nullptr;
    }
    if (!p) {
        engine::SceneObject* player = &inv->object();
        // Farther for a weapon while its own runs low.
        const bool low = m_bullets >= 0 && m_clips >= 0 && m_bullets + m_clips < 60;
        float best = m_bullets == 0 && m_clips == 0 ? 40 : low ? 25 : 12;
        for (engine::SceneObject* w : world.findAllWithTag("Weapon")) {
            if (!w->activeInHierarchy() || w->transform().isChildOf(player->transform())) continue;
            auto* id = w->getComponent<game::WeaponIdentifier>();
            if (!id || !id->weapon || !wanted(*inv, *id->weapon, m_bullets == 0 && m_clips == 0)) continue;
            if (std::any_of(m_pickupsTried.begin(), m_pickupsTried.end(),
                            [&](const auto& r) { return r.get() == w; }))
                continue;
            float d = flatDistance(w->transform().position(), m_feet);
            if (d < best) best = d, p = w;
        }
        if (!p) return press(world, "F", false), false;
        m_pickup = engine::Ref<engine::SceneObject>(p);
        m_pickupTime = 8;
        if (!m_nav || !planTo(p->transform().position())) m_path.valid = false;
    }
    Vector3 at = p->transform().position();
    bool held = std::find(m_held.begin(), m_held.end(), "F") != m_held.end();
    if (held) {
        // Pressed the frame before: the pickup is the game's to take now.
        press(world, "F", false);
        // The game takes it in its own update: counted once the inventory holds it.
        auto* id = p->getComponent<game::WeaponIdentifier>();
        if (id && id->weapon && keyFor(*inv, id->weapon->id).empty()) m_pickedUp = id->weapon->id;
        m_pickupsTried.push_back(m_pickup);
        m_pickup = {};
        return true;
    }
    if (flatDistance(at, m_feet) < 1.0f) {
        move(world, {}, false);
        press(world, "F", true);
        return true;
    }
    Vector3 direction = m_path.valid ? steer() : flat(at - m_feet);
    if (direction.magnitude() < 1e-3f) direction = flat(at - m_feet);
    look(world, wrap(yawOf(direction) - yawOf(m_forward)), -pitchOf(m_forward));
    move(world, direction, false);
    return true;
}

// The low arc of a throw at the weapon's speed (its impulse on the grenade's mass) through a spot.
constexpr float kThrowSpeed = 22.5f, kGravity = 9.81f;

float Bot::throwPitch(Vector3 at) const {
    Vector3 to = at - m_eye;
    const float v2 = kThrowSpeed * kThrowSpeed, g = kGravity;
    float x = flat(to).magnitude(), h = to.y;
    float root = v2 * v2 - g * (g * x * x + 2 * h * v2);
    return x > 0.1f && root >= 0 ? engine::emath::atan((v2 - std::sqrt(root)) / (g * x)) * kRadToDeg : 45;
}

// Whether that arc gets there before it meets anything: a throw into the cover in front would
// come back at the thrower.
bool Bot::clearThrow(Vector3 at) const {
    float pitch = throwPitch(at) / kRadToDeg;
    Vector3 across = flat(at - m_eye).normalized();
    Vector3 v = across * (kThrowSpeed * engine::emath::cos(pitch)) +
                Vector3(0, kThrowSpeed * engine::emath::sin(pitch), 0);
    Vector3 p = m_eye + m_forward * 0.5f;
    for (float t = 0; t < 3; t += 0.05f) {
        Vector3 next = p + v * 0.05f;
        v.y -= kGravity * 0.05f;
        engine::RaycastHit hit;
        Vector3 step = next - p;
        if (castSolid(p, step.normalized(), step.magnitude(), self(), hit))
            return flatDistance(hit.point, at) < 3;
        p = next;
    }
    return false;
}

void Bot::aimThrow(World& world, bool& steady) {
    Vector3 to = m_throwAt - m_eye;
    float yawErr = wrap(yawOf(to) - yawOf(m_forward)), pitchErr = throwPitch(m_throwAt) - pitchOf(m_forward);
    look(world, yawErr, pitchErr);
    steady = std::fabs(yawErr) < 1.5f && std::fabs(pitchErr) < 1.5f;
}

// Throws a grenade at a group in sight: selects it, aims high enough to carry, throws, and takes
// back the weapon held before.
bool Bot::grenade(World& world, float dt) {
    game::PlayerInventory* inv = inventoryOf(world);
    if (!inv) return false;
    m_throwTime += dt;
    auto back = [&] {
        std::string key = keyFor(*inv, m_weaponBefore);
        if (!key.empty()) press(world, key, true);
        m_throw = Throw::None;
        m_throwTime = 0;
    };
    switch (m_throw) {
    case Throw::None: {
        // Keys pressed to change weapons are let go the frame after.
        for (const game::InventoryGroup& g : inv->inventoryGroups)
            for (const game::WeaponCompartment& c : g.weaponCompartment)
                if (c.key > 0 && c.key < 510) press(world, engine::keyName(engine::KeyCode(c.key)), false);
        // After a pickup the game holds the new weapon out; the bot goes back to its own.
        const game::Weapon* held = activeWeapon(*inv);
        m_switchWait -= dt;
        if (held && !m_weaponBefore.empty() && held->id != m_weaponBefore && !m_pickup) {
            std::string key = keyFor(*inv, m_weaponBefore);
            if (!key.empty() && m_switchWait <= 0) {
                press(world, key, true);
                m_switchWait = 0.6f;
                return true;
            }
            if (!key.empty()) return false;
        }
        if (held) m_weaponBefore = held->id;
        const game::Weapon* nade = nullptr;
        for (const game::InventoryGroup& g : inv->inventoryGroups)
            for (const game::WeaponCompartment& c : g.weaponCompartment)
                if (c.weapon && throws(*inv, *c.weapon)) nade = c.weapon.get();
        if (!fire || !nade || (held && held->id == nade->id) || roundsLeft(*inv, *nade) <= 0) return false;
        // A weapon brought out by the on-screen button has no key to take it back after a throw.
        if (held && keyFor(*inv, held->id).empty()) return false;
        // A throw takes seconds in the open without a shot back: not while being hit, nor when low,
        // nor with more than one enemy to fire at it meanwhile.
        if (m_throwTime < kThrowEvery || m_hurtTime < 2 || m_healthPercent < 60) return false;
        if (exposure(m_eye, nullptr) > 1) return false;
        // A group: two or more in sight within a blast's reach of each other, not too near.
        for (const Enemy& e : m_enemies) {
            if (!e.alive || !e.visible || e.distance < 16 || e.distance > 26) continue;
            int group = 0;
            for (const Enemy& o : m_enemies)
                group += o.alive && flatDistance(o.position, e.position) < 4.5f;
            if (group < 2 || !clearThrow(e.position)) continue;
            std::string key = keyFor(*inv, nade->id);
            if (key.empty()) return false;
            press(world, key, true);
            m_throwAt = e.position;
            m_throwHealth = m_healthPercent;
            m_throw = Throw::Selecting;
            m_throwTime = 0;
            releaseAll(world);
            press(world, key, true);
            return true;
        }
        return false;
    }
    case Throw::Selecting: {
        for (const std::string& k : std::vector<std::string>(m_held))
            press(world, k, false);
        if (m_healthPercent < m_throwHealth - 15) return back(), false;
        const game::Weapon* held = activeWeapon(*inv);
        if (held && throws(*inv, *held) && !inv->IsSelect() && m_throwTime > 0.6f) {
            m_throw = Throw::Aiming;
            m_throwTime = 0;
        } else if (m_throwTime > 3) {
            back();
        }
        return true;
    }
    case Throw::Aiming: {
        if (m_healthPercent < m_throwHealth - 15) {
            press(world, "Mouse0", false);
            return back(), false;
        }
        bool steady = false;
        aimThrow(world, steady);
        press(world, "Mouse0", steady);
        if (steady || m_throwTime > 3) {
            if (steady) ++m_result.grenades;
            m_throw = Throw::Thrown;
            m_throwTime = 0;
        }
        return true;
    }
    case Throw::Thrown: {
        // The throw leaves the hand after the weapon's delay; the aim is held till then.
        bool steady = false;
        aimThrow(world, steady);
        press(world, "Mouse0", false);
        float delay = 1.3f;
        if (engine::Transform* held = inv->GetActiveWeapon())
            if (auto* attack = held->object().getComponent<game::WeaponAttackSystem>();
                attack && attack->attackType == game::AttackType::Throw)
                delay = attack->attackRange;
        if (m_throwTime > delay + 0.3f) back();
        return true;
    }
    }
    return false;
}

} // namespace app
