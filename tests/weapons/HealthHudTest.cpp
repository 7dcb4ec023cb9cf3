/*
 * Checks the player's health and how the HUD, the crosshair, the hit marker and the weapon's
 * action states follow the game. The Health tests load a small scene with a player, a death
 * counter and a flash image, and mostly call PlayerHealth directly. The Hud tests add a canvas to
 * the range scene, drive keys, mouse and trigger, and read back texts, positions, colours and
 * active flags. In both fixtures the scene file has to be complete before load(), and components
 * react to a change when a frame is stepped.
 */
#include <fstream>
#include <iterator>
#include <limits>

#include "RangeScene.h"
#include "WeaponsFixture.h"
#include "engine/anim/Animator.h"
#include "engine/input/KeyCode.h"
#include "engine/scene/RoutineScheduler.h"
#include "engine/scene/SceneObject.h"
#include "game/level/InGameController.h"
#include "game/player/HUDManager.h"
#include "game/player/PlayerHealth.h"
#include "game/player/PlayerInventory.h"
#include "game/player/WeaponAnimationSystem.h"
#include "game/player/weapons/WeaponAttackSystem.h"
#include "game/player/weapons/WeaponReloadSystem.h"

using namespace engine;
using namespace game;
using namespace weaponstest;

namespace {

// Counts how often the player's death event is raised. The scene's onDeadEvent reaches it by text,
// so the component name and the op name in the JSON must match this type and the "Died" given in
// describe().
struct DeathCounter : Component {
    int deaths = 0;
    void Died() { ++deaths; }
    static void describe(Describe<DeathCounter>& d) { d.op("Died", &DeathCounter::Died); }
};
FIELDOPS_COMPONENT(DeathCounter);

struct Health : WeaponsFixture {
    // Null until player() has run. Each call of player() loads a new scene and points it at that
    // scene's player.
    PlayerHealth* h = nullptr;
    // The fields text is inserted after a trailing comma inside PlayerHealth's JSON, so it must
    // hold at least one field and must not end in a comma. Without withSound the scene has no
    // SoundController and so no death clip.
    void player(const std::string& fields, bool withSound = true) {
        data.write("scenes/Body.json", std::string(R"({"objects": [
          {"name": "Player", "components": [{"type": "AudioSource", "fields": {"playOnAwake": false}},
            {"type": "PlayerHealth", "fields": {"maxHealth": 100, "startHealth": 100, "damageImage": "flash",
              "onDeadEvent": [{"target": "counter", "component": "DeathCounter", "op": "Died"}], )") +
                                           fields + R"(}}]},
          {"id": "counter", "name": "Counter", "components": [{"type": "DeathCounter"}]},
          {"name": "Flash", "active": false, "components": [{"type": "Image", "id": "flash"}]})" +
                                           (withSound ? R"(, {"name": "Sound", "components": [
            {"type": "SoundController", "fields": {"playerDeathClip": "sounds/death.wav"}}]})"
                                                      : "") +
                                           "]}");
        start();
        load("Body");
        step();
        h = &get<PlayerHealth>("Player");
        // These two flags are static and carry over from one scene to the next, so each player
        // scene starts by putting them down.
        PlayerHealth::canDamage = false;
        PlayerHealth::holdFall = false;
    }
    int deaths() { return get<DeathCounter>("Counter").deaths; }
};

} // namespace

TEST_F(Health, DamageDownToNothingKillsOnceWithTheDeathSoundAndRaisesDeathEveryFrame) {
    struct Case {
        float health, damage;
        bool dies;
    } cases[] = {{10, 25, true}, {10, 10, true}, {10, 9.5f, false}};
    for (const Case& c : cases) {
        player("\"fallDamages\": []");
        h->health = c.health;
        h->TakeDamage(c.damage);
        EXPECT_EQ(h->IsAlive(), !c.dies) << c.damage;
        EXPECT_EQ(h->health, c.dies ? 0 : c.health - c.damage);
        EXPECT_EQ(played("sounds/death.wav"), c.dies ? 1 : 0);
        // In the first two cases this hit finds the player already dead, and the sound must not
        // play again. In the third it takes the remaining 0.5 and kills, which is why the expected
        // count below is read from playedDeathSound.
        h->TakeDamage(5);
        step(3);
        EXPECT_EQ(played("sounds/death.wav"), h->playedDeathSound ? 1 : 0);
        if (c.dies) {
            // One event for each of the three frames stepped while dead; TakeDamage() itself
            // raises none.
            EXPECT_EQ(deaths(), 3);
            EXPECT_TRUE(h->isStarting);
            h->Health(50); // the respawn gives health back
            step();
            EXPECT_FALSE(h->isStarting);
            EXPECT_EQ(deaths(), 3);
        }
    }
}

TEST_F(Health, DeathIsSilentWithoutAClipAndThePercentageIsNeverNaN) {
    player("\"fallDamages\": []", false);
    h->TakeDamage(200);
    EXPECT_FALSE(h->IsAlive());
    EXPECT_EQ(audio->events().size(), 0u);
    // Health is already 0 after the fatal hit, so a plain division by this maximum would be 0/0,
    // which is NaN.
    h->maxHealth = 0;
    EXPECT_EQ(h->HealthPercent(), 0);
    EXPECT_EQ(healthLabel(std::numeric_limits<float>::quiet_NaN()), "%");
}

TEST_F(Health, FallDamageMatchesEveryEntryStrictlyAroundTheDrop) {
    struct Case {
        float drop, damage;
    } cases[] = {{20, 150}, {40, 100}, {30, 100}, {5, 0}, {60, 0}};
    // An entry applies when the drop lies strictly between its two heights, and all entries that
    // apply are added. 20 fits both, 50 + 100 = 150; 40 fits only the second; 30 equals the first
    // entry's maximum and leaves the second; 5 equals both minimums; 60 is above both.
    for (const Case& c : cases) {
        player(R"("fallDamages": [
            {"minHeight": 5, "maxHeight": 30, "damage": 50}, {"minHeight": 5, "maxHeight": 50, "damage": 100}])");
        // 1000 leaves the player alive after the largest damage of 150, so each result can be read
        // from the remaining health.
        h->maxHealth = h->health = 1000;
        h->lastHeightPosition = c.drop; // the top of the fall; the player stands at 0
        h->FallDamage(true);
        EXPECT_EQ(h->health, 1000 - c.damage) << c.drop;
        // A landing that hurts sets the stored top back to 0, while one that matches no entry
        // leaves it as it was.
        EXPECT_EQ(h->lastHeightPosition, c.damage > 0 ? 0 : c.drop);
    }
}

TEST_F(Health, AirborneRisesRaiseTheTopAndHeldFallsChangeNothing) {
    player(R"("fallDamages": [{"minHeight": 1, "maxHeight": 50, "damage": 10}])");
    at("Player").transform().setPosition({0, 8, 0});
    h->FallDamage(false);
    EXPECT_EQ(h->lastHeightPosition, 8);
    at("Player").transform().setPosition({0, 0, 0});
    PlayerHealth::holdFall = true;
    h->FallDamage(true);
    EXPECT_EQ(h->health, 100);
    EXPECT_EQ(h->lastHeightPosition, 8);
    PlayerHealth::holdFall = false;
    // The held landing kept the top at 8, so the same landing now counts as a drop of 8. That lies
    // between 1 and 50 and costs 10.
    h->FallDamage(true);
    EXPECT_EQ(h->health, 90);
}

TEST_F(Health, AFallTriggerAddsItsTableOnceAndFlashesTheOverlayForASecond) {
    player("\"fallDamages\": []");
    h->FallDamageByTrigger();
    h->FallDamageByTrigger();
    ASSERT_EQ(h->fallDamages.size(), 2u);
    EXPECT_EQ(h->fallDamages[1].damage, 100);
    step();
    EXPECT_TRUE(at("Flash").activeSelf());
    world->runFor(0.5f);
    // Requests during the flash neither stack nor lengthen it, and start nothing (hits come every
    // frame of a fight).
    const size_t routines = world->routines().count();
    for (int i = 0; i < 20; ++i) {
        // Setting canDamage is the request for a flash; it is set anew before each frame, as
        // constant hits would do.
        PlayerHealth::canDamage = true;
        step();
    }
    EXPECT_EQ(world->routines().count(), routines);
    // One frame, 0.5 s, 20 frames (about 0.33 s) and 0.22 s make about 1.07 s since the flash
    // began. If a later request had lengthened it, the image would still be showing.
    world->runFor(0.22f);
    EXPECT_FALSE(at("Flash").activeSelf());
    // A few more frames would bring up a second flash if one of the requests had been queued.
    step(5);
    EXPECT_FALSE(at("Flash").activeSelf());
}

TEST_F(Health, RegenerationWaitsForQuietThenHealsToFull) {
    player(R"("useRegeniration": true, "regenerationSettings": {"interval": 1, "value": 3, "time": 5})");
    h->TakeDamage(1.5f);
    world->runFor(3);
    h->TakeDamage(0.5f); // hurt during the quiet wait: a full wait follows it
    // The second hit comes at 3 s, inside the first 5 s wait. That wait ends at 5 s and another
    // full one runs to 10 s, so the checks at 9.9 s and 10.1 s stand on either side of the
    // healing.
    world->runFor(6.9f);
    EXPECT_EQ(h->health, 98);
    world->runFor(0.2f);
    // 98 plus the step of 3 would be 101; the result is held to the maximum.
    EXPECT_EQ(h->health, 100);
    EXPECT_TRUE(h->regCall);
    // regCall stays up after the healing step and drops once the interval of 1 s has passed as
    // well.
    world->runFor(1.1f);
    EXPECT_FALSE(h->regCall);
}

// ---- HUD, crosshair and the action states

namespace {

struct Hud : WeaponsFixture {
    // Takes the options by value because the HUD is appended to the objects a test asks for. With
    // settle false no frame has run on return, so a test can act before the first one.
    void range(RangeOptions o = {}, bool settle = true) {
        writeWeaponAssets(data);
        o.objects +=
            R"(, {"name": "HUD", "components": [{"type": "Canvas"}, {"type": "HUDManager", "fields": {
              "player": "playerRoot", "healthCount": "hc", "bulletCount": "bc", "clipCount": "cc", "weaponName": "wn",
              "reloadIndicator": "reloading"}},
            {"type": "Crosshair", "fields": {"inventory": "inv", "up": "up", "down": "down", "left": "left", "right": "right",
              "hitMarker": "marker",
              "crosshairParam": [{"state": "Idle", "force": 1, "speed": 1000}, {"state": "Walk", "force": 2, "speed": 1000},
                                 {"state": "Fire", "force": 3, "speed": 1000}]}}],
          "children": [
            {"name": "Health", "components": [{"type": "RectTransform"}, {"type": "Text", "id": "hc"}]},
            {"name": "Bullets", "components": [{"type": "RectTransform"}, {"type": "Text", "id": "bc"}]},
            {"name": "Clips", "components": [{"type": "RectTransform"}, {"type": "Text", "id": "cc"}]},
            {"name": "Name", "components": [{"type": "RectTransform"}, {"type": "Text", "id": "wn"}]},
            {"id": "reloading", "name": "Reloading", "active": false},
            {"id": "marker", "name": "HitMarker"},
            {"name": "Up", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [0, 10]}}, {"type": "Image", "id": "up"}]},
            {"name": "Down", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [0, -10]}}, {"type": "Image", "id": "down"}]},
            {"name": "Left", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [-10, 0]}}, {"type": "Image", "id": "left"}]},
            {"name": "Right", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [10, 0]}}, {"type": "Image", "id": "right"}]}]})";
        writeRange(data, o);
        // The range's player gets ids and a health for the HUD to find.
        std::string scene;
        {
            // The inner scope closes the stream before the same file is written again below.
            std::ifstream in(data.file("scenes/Range.json"));
            scene.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The searched text must occur in the scene exactly as writeRange() writes it. Otherwise
        // find() returns npos and std::string::replace throws out_of_range, so a change in that
        // format stops these tests here.
        auto replace = [&](const std::string& from, const std::string& to) {
            scene.replace(scene.find(from), from.size(), to);
        };
        // The ids "playerRoot" and "inv" are what the HUDManager and the Crosshair above refer to,
        // so this has to happen before the scene is loaded.
        replace(
            R"({"name": "Player", "components": [{"type": "PlayerInventory",)",
            R"({"id": "playerRoot", "name": "Player", "components": [{"type": "PlayerHealth", "fields": {"maxHealth": 100, "startHealth": 80}}, {"type": "PlayerInventory", "id": "inv",)");
        data.write("scenes/Range.json", scene);
        start();
        load("Range");
        if (settle) step();
    }
    std::string text(const std::string& path) { return at("HUD/" + path).getComponent<Text>()->text; }
    Vector2 arm(const std::string& name) {
        return at("HUD/" + name).getComponent<RectTransform>()->anchoredPosition;
    }
    WeaponAnimationSystem& anim() { return get<WeaponAnimationSystem>("Player/Camera/Rifle"); }
};

} // namespace

TEST_F(Hud, ShowsHealthBulletsReserveAndTheWeaponName) {
    range();
    auto& health = get<PlayerHealth>("Player");
    EXPECT_EQ(text("Health"), ""); // first written when health first changes
    EXPECT_EQ(text("Bullets"), "30");
    EXPECT_EQ(text("Clips"), "90");
    EXPECT_EQ(text("Name"), "Test Rifle");
    // The maximum is 100, so health equals the percentage. Halves round to the even number, 62.5
    // to 62 and 63.5 to 64, and a value that rounds to zero shows no digit: 0.2 gives just "%".
    struct Case {
        float health;
        const char* label;
    } cases[] = {{62.5f, "62%"}, {63.5f, "64%"}, {100, "100%"}, {0.2f, "%"}, {0, "%"}};
    for (const Case& c : cases) {
        health.health = c.health;
        step();
        EXPECT_EQ(text("Health"), c.label) << c.health;
    }
    get<WeaponReloadSystem>("Player/Camera/Rifle").bulletCount = 0;
    step(2);
    EXPECT_TRUE(at("HUD/Reloading").activeSelf());
    // With the only weapon inactive the texts change to their empty-handed form, and the reload
    // indicator goes off although a reload had begun.
    at("Player/Camera/Rifle").setActive(false);
    step();
    EXPECT_EQ(text("Bullets"), "--");
    EXPECT_EQ(text("Clips"), "----");
    EXPECT_EQ(text("Name"), "Hands");
    EXPECT_FALSE(at("HUD/Reloading").activeSelf());
}

TEST_F(Hud, ActionStatesFollowMovementRunAndFire) {
    range();
    EXPECT_EQ(anim().ActiveState(), "Idle");
    key(KeyCode::W, true);
    step(2);
    EXPECT_EQ(anim().ActiveState(), "Walk");
    anim().RunPlayerOn(true);
    step();
    EXPECT_EQ(anim().ActiveState(), "Run");
    key(KeyCode::W, false);
    step(30);
    anim().RunPlayerOn(false);
    step();
    EXPECT_EQ(anim().ActiveState(), "Idle"); // "Run" stays set, "Idle" comes first
    EXPECT_TRUE(anim().state(WeaponAnimationSystem::Run));
    fire(true);
    step();
    // The parameter is 1 on the first frame of a press, 2 while the button stays down and -1 on
    // the frame after the release.
    EXPECT_EQ(anim().parameters.Fire, 1);
    step();
    EXPECT_EQ(anim().parameters.Fire, 2);
    fire(false);
    step();
    EXPECT_EQ(anim().parameters.Fire, -1);
}

TEST_F(Hud, FiringFromTheFirstFrameIsTheFireStateAndAutoFireKeepsTheParameterAtOne) {
    range({.objects = R"(, {"name": "Level", "components": [{"type": "InGameController"}]})"}, false);
    fire(true);
    step();
    fire(false);
    EXPECT_EQ(anim().ActiveState(), "Fire");
    step();
    // Auto fire: the detection ray of the last frame rests on a hit box.
    get<InGameController>("Level").isAutoFire = true;
    at("Target").setTag("HitBox");
    // Two frames are needed: the detection made in one frame is what auto fire acts on in the
    // next.
    step(2);
    for (int i = 0; i < 5; ++i) {
        step();
        // A held button would have moved on to 2 by the second frame; under auto fire the value
        // has to stay at 1.
        EXPECT_EQ(anim().parameters.Fire, 1);
    }
}

TEST_F(Hud, TheCrosshairSpreadsByStateTurnsRedOnATargetAndHidesWhileSighting) {
    range({.objects = R"(, {"name": "Level", "components": [{"type": "InGameController"}]})"});
    step(2);
    EXPECT_EQ(arm("Up"), Vector2(0, 10)); // idle: force 1
    key(KeyCode::W, true);
    step(2);
    // An arm's position is its place in the scene times the force of the state: 10 * 2 = 20 for Up
    // and -10 * 2 = -20 for Left. The speed of 1000 lets the arms arrive within the two frames.
    EXPECT_EQ(arm("Up"), Vector2(0, 20)); // walking: force 2
    EXPECT_EQ(arm("Left"), Vector2(-20, 0));
    key(KeyCode::W, false);
    EXPECT_EQ(at("HUD/Up").getComponent<Image>()->color, Color::white());
    at("Target").setTag("HitBox");
    step(2);
    EXPECT_EQ(at("HUD/Up").getComponent<Image>()->color, Color(1, 0, 0, 1));
    // Holding mouse button 1 is sighting; the crosshair hides while it is down and returns on the
    // frame after the release.
    device().setMouseButton(1, true);
    step();
    EXPECT_FALSE(at("HUD/Up").activeSelf());
    device().setMouseButton(1, false);
    step();
    EXPECT_TRUE(at("HUD/Up").activeSelf());
}

TEST_F(Hud, AHitMarkerFlashesForAShotThatLandsOnSomethingThatTakesDamageOnly) {
    struct Case {
        const char* target;
        bool marked;
    } cases[] = {{R"(, {"type": "TestGenericHealth"})", true},
                 {R"(, {"type": "TestHealth"})", true},
                 {"", false}}; // bare metal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        range({.target = c.target});
        EXPECT_FALSE(at("HUD/HitMarker").activeSelf()); // hidden from the start
        fire(true);
        step();
        fire(false);
        // The marker is checked one frame after the shot, which gives the hit time to reach the
        // HUD whichever component runs first.
        step();
        EXPECT_EQ(at("HUD/HitMarker").activeSelf(), c.marked);
        step(12); // 0.2 s: gone again
        EXPECT_FALSE(at("HUD/HitMarker").activeSelf());
    }
}

TEST_F(Hud, TheCrosshairFollowsAWeaponSwitchedWithoutTheInventory) {
    range();
    step(2);
    // A second weapon object whose animation is stuck in "Fire"; the level switches to it directly.
    SceneObject& other = world->spawn(at("Player/Camera/Rifle"), &at("Player/Camera").transform());
    // The copy gets its own name so that the path "Player/Camera/Rifle" keeps meaning the first
    // rifle.
    other.setName("Other");
    step();
    at("Player/Camera/Rifle").setActive(false);
    auto& otherAnim = *other.getComponent<WeaponAnimationSystem>();
    // All flags are cleared before "Fire" is set, because a state that comes earlier in the order
    // would otherwise be the active one.
    otherAnim.stateValue.assign(WeaponAnimationSystem::kStateCount, false);
    otherAnim.stateValue[WeaponAnimationSystem::Fire] = true;
    // Keep it in "Fire": holding the trigger (the old weapon's last state was "Idle").
    fire(true);
    step(2);
    fire(false);
    // 10 * 3 = 30 is the "Fire" force of the second weapon. Following the old rifle, last in
    // "Idle", would have left the arm at 10.
    EXPECT_EQ(arm("Up"), Vector2(0, 30));
}

TEST_F(Hud, TheWeaponsAnimatorReceivesTheParameters) {
    data.write("assets/anim/Weapon.json", R"({"type": "AnimatorController", "fields": {"parameters": [
        {"name": "Movement", "type": "Int"}, {"name": "Fire", "type": "Int"}, {"name": "Reload", "type": "Int"},
        {"name": "Sight", "type": "Bool"}, {"name": "TakeOut", "type": "Trigger"}],
        "layers": [{"name": "Base", "states": [{"name": "Idle"}]}]}})");
    // The Animator is added to the rifle itself, next to the WeaponAnimationSystem whose
    // parameters it is to receive. Its controller file has to exist before this call loads the
    // scene.
    range({.rifle = R"(, {"type": "Animator", "fields": {"controller": "anim/Weapon"}})"});
    auto& animator = get<Animator>("Player/Camera/Rifle");
    fire(true);
    step();
    EXPECT_EQ(animator.GetInteger("Fire"), 1);
    step();
    EXPECT_EQ(animator.GetInteger("Fire"), 2);
    fire(false);
    key(KeyCode::W, true);
    step(2);
    // Movement is 1 while walking, and it is set independently of Fire, which was released just
    // before.
    EXPECT_EQ(animator.GetInteger("Movement"), 1);
    anim().isZoomOn();
    EXPECT_TRUE(animator.GetBool("Sight"));
    EXPECT_EQ(log.count(LogLevel::Warning), 0);
}
