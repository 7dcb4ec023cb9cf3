#pragma once
// A player of our own for the headless runner: each frame it reads what a player sees or knows (the
// camera, the living enemies and where they stand, the navigation mesh, the HUD, the panels) and
// answers through the input device only (keys, look axes, and taps on the on-screen buttons, as a
// player's finger); it never calls gameplay code nor presses a button by the UI's own hand.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Random.h"
#include "engine/scene/Handle.h"

namespace engine {
class World;
class SceneObject;
class Scene;
class NavSpace;
} // namespace engine

namespace app {

struct BotResult {
    enum Outcome { Playing, Won, Lost } outcome = Playing;
    double seconds = 0; // from the start button to the end of the level
    int shots = 0, hits = 0, kills = 0, deaths = 0, grenades = 0, pickups = 0;
    std::string health; // the HUD's health text at the end
    // In the weapon store: the weapons bought, in order, and the cash the screen showed before and
    // after.
    std::vector<std::string> bought;
    int cashBefore = -1, cashAfter = -1;
};

class Bot {
public:
    // What the bot does on the results screen: stop there, or go on by one of its buttons once the
    // reward is paid and the button can be pressed.
    enum class Results { Stop, Next, Home };
    // What a step plays for: a level to its end, or a visit to the weapon store from the main menu
    // (back on the main menu once it has bought what it judged worth its cash).
    enum class Goal { LevelEnd, Shopped };

    explicit Bot(uint64_t seed = 1);
    ~Bot();

    // Before each frame. True once the level has ended and the results are dealt with.
    bool think(engine::World& world, float dt);
    const BotResult& result() const { return m_result; }
    Results results = Results::Stop;
    Goal goal = Goal::LevelEnd;
    // Off, it plays on but never fires nor throws (a run that loses, for tests).
    bool fire = true;

private:
    struct Enemy {
        engine::Ref<engine::SceneObject> object;
        float health = 0;
        bool alive = true;
        bool visible = false;
        engine::Vector3 position; // feet
        engine::Vector3 aim;      // the part of it to shoot at (a visible one when there is one)
        float distance = 0;
    };
    struct Waypoints {
        std::vector<engine::Vector3> corners;
        size_t next = 0;
        engine::Vector3 goal;
        bool valid = false;
    };

    bool onResults(engine::World& world);
    bool shop(engine::World& world);
    bool tapAt(engine::World& world, const std::string& path);
    bool tap(engine::World& world, const std::string& path);
    void lift(engine::World& world);
    void levelChanged(engine::World& world);
    void press(engine::World& world, std::string_view key, bool down);
    void releaseAll(engine::World& world);
    void look(engine::World& world, float yawError, float pitchError);
    void move(engine::World& world, engine::Vector3 direction, bool run);
    void readHud(engine::World& world);
    void readEnemies(engine::World& world);
    bool sees(engine::Vector3 from, const engine::SceneObject& target, engine::Vector3& aim) const;
    engine::NavSpace* navigation(engine::World& world);
    bool plan(engine::World& world, const Enemy& target);
    bool planTo(engine::Vector3 goal);
    engine::Vector3 steer();
    void fight(engine::World& world, Enemy& target, float dt);
    float weaponRange(engine::World& world) const;
    void reload(engine::World& world, bool wanted, float dt);
    bool reloadUnderWay() const;
    void switchWeapon(engine::World& world);
    bool grenade(engine::World& world, float dt);
    bool pickup(engine::World& world, float dt);
    bool dodge(engine::World& world);
    int exposure(engine::Vector3 eye, const engine::SceneObject* except) const;
    bool takeCover(engine::World& world, float dt);
    void aimThrow(engine::World& world, bool& steady);
    float throwPitch(engine::Vector3 at) const;
    bool clearThrow(engine::Vector3 at) const;

    // The player's own body, passed over by the bot's sight lines as the enemies' eyes pass over theirs.
    const engine::Transform* self() const;
    engine::Ref<engine::SceneObject> m_self;

    BotResult m_result;
    engine::Random m_rng;
    bool m_started = false, m_dead = false;
    const engine::Scene* m_scene = nullptr;
    std::string m_sceneName;

    // Keys held now, by name.
    std::vector<std::string> m_held;

    // Body and eye, read each frame.
    engine::Vector3 m_eye, m_forward, m_feet;
    float m_eyeHeight = 1.6f;

    // HUD.
    int m_bullets = -1, m_lastBullets = -1, m_mostBullets = 0, m_clips = -1, m_healthPercent = 100;
    std::string m_weapon;  // the id of the weapon held, whose counts the HUD shows
    float m_emptyTime = 0; // seconds with an empty magazine and nothing to refill it
    float m_weaponAge = 0; // seconds since that weapon came out (the HUD follows a frame or so late)
    int m_reloadFrames = 0, m_fireFrames = 0;
    float m_reloadWait = 0; // from one reload press to the next

    std::vector<Enemy> m_enemies;
    int m_target = -1; // index into m_enemies
    float m_sinceSeen = 0;

    // Navigation: the level's mesh when it has one, else one the bot builds from the level's static
    // colliders.
    std::unique_ptr<engine::NavSpace> m_ownNav;
    bool m_ownNavTried = false;
    engine::NavSpace* m_nav = nullptr; // this frame's
    Waypoints m_path;
    float m_replanIn = 0;
    int m_planFailures = 0;
    engine::Ref<engine::SceneObject> m_planFor;

    // Unsticking: progress over the last second of walking.
    engine::Vector3 m_progressFrom;
    float m_progressTime = 0;
    float m_unstickTime = 0;
    engine::Vector3 m_unstickDirection;
    std::vector<engine::Vector3> m_badGoals;

    // Grenades and pickups.
    enum class Throw { None, Selecting, Aiming, Thrown } m_throw = Throw::None;
    float m_throwTime = 0;
    engine::Vector3 m_throwAt;
    int m_throwHealth = 100; // the health when the throw began: one hurt badly on the way is given up
    engine::Ref<engine::SceneObject> m_pickup;
    std::vector<engine::Ref<engine::SceneObject>> m_pickupsTried;
    float m_pickupTime = 0;
    std::string m_pickedUp; // a weapon taken: counted once the inventory holds it
    std::string m_weaponBefore;
    float m_switchWait = 0;
    float m_range = 32; // the reach of the weapon held
    // Under fire with nobody to shoot back at: a spot out of every enemy's sight, held a while.
    int m_lastHealth = 100;
    float m_hurtTime = 10; // seconds since the health last dropped
    float m_coverTime = 0;
    float m_peekTime = 0;
    bool m_fightMove = false; // stepping to cover while it shoots
    bool m_inCover = false;
    float m_coverSeen = 0; // seconds seen at the spot
    int m_coverSearches = 0;

    // The weapon store, as the screen shows each weapon.
    struct Offer {
        std::string name;
        int price = 0;
        bool owned = false, equipped = false;
        float damage = 0, range = 0, power = 0;
    };
    enum class Shop { Open, Survey, Buy, Confirm, Equip, Leave, Done } m_shop = Shop::Open;
    std::vector<Offer> m_offers;
    std::string m_buy, m_equip; // what it goes for: the weapon to buy, the one to carry first
    int m_shopFrames = 0;       // frames left before the next tap (the screen refreshes first)
    int m_shopTaps = 0;

    // A tap under way: the finger went down on the button's centre last frame and comes up this one.
    struct Tap {
        bool down = false;
        engine::Vector2 at;
    } m_tap;

    float m_resultsTime = 0;
    bool m_resultsTapped = false;
};

} // namespace app
