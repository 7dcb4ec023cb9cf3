#include "WeaponsFixture.h"

#include <cmath>

#include "engine/audio/AudioClipLibrary.h"
#include "engine/core/Numbers.h"
#include "engine/scene/SceneObject.h"
#include "game/input/InputController.h"

using namespace engine;

namespace weaponstest {

FIELDOPS_COMPONENT(TestSquadHitBox);
FIELDOPS_COMPONENT(TestGenericHealth);
FIELDOPS_COMPONENT(TestLocationDamage);
FIELDOPS_COMPONENT(TestHeliController);
FIELDOPS_COMPONENT(TestHeliHealth);
FIELDOPS_COMPONENT(TestDrone);
FIELDOPS_COMPONENT(TestGenericHitBox);
FIELDOPS_COMPONENT(TestHealth);
FIELDOPS_COMPONENT(BulletSimulationScript);

// One list for the whole process, created on first use; SetUp empties it so that no test sees the
// calls of another.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}
std::string fmt(float v) {
    return floatToString(v);
}
// To four places, so rotation rounding does not show.
std::string fmt(Vector3 v) {
    // 0.123456 becomes 1234.56, rounds to 1235 and ends as 0.1235. Adding 0.0f turns a negative
    // zero into a plain one, so a tiny negative such as -0.00001 does not print with a minus sign.
    auto r = [](float x) { return fmt(std::round(x * 1e4f) / 1e4f + 0.0f); };
    return "(" + r(v.x) + "," + r(v.y) + "," + r(v.z) + ")";
}

namespace {
void note(const Component& c, const std::string& what) {
    // The object's name goes last, as in "HeliHealth.ApplyDamage()@Target", so a test can tell
    // which of several receivers was hit.
    calls().push_back(what + "@" + c.object().name());
}
} // namespace

bool TestSquadHitBox::IsHealthAfterDamageGetsZero(float d) {
    note(*this, "HitBox.IsZero(" + fmt(d) + ")");
    // The answer is whatever the test has set; the damage is recorded but does not affect it.
    return kills;
}
void TestSquadHitBox::ApplyDamage(float d, Vector3 dir) {
    note(*this, "HitBox.ApplyDamage(" + fmt(d) + "," + fmt(dir) + ")");
}
void TestGenericHealth::ApplyDamage(float d) {
    note(*this, "GenericHealthScript.ApplyDamage(" + fmt(d) + ")");
}
void TestLocationDamage::ApplyDamage(float d, Vector3 dir, Vector3 pos, bool isPlayer, bool isExplosion) {
    note(*this, "Location.ApplyDamage(" + fmt(d) + "," + fmt(dir) + "," + fmt(pos) + "," +
                    (isPlayer ? "true" : "false") + "," + (isExplosion ? "true" : "false") + ")");
}
bool TestHeliController::IsHealthAfterDamageGetsZero(float d) {
    note(*this, "Heli.IsZero(" + fmt(d) + ")");
    // killAnswers limits how often kills is given as the answer. With 2 and kills true the answers
    // are true, true, then false from there on; a negative value is never counted down, so the
    // limit does not apply.
    if (killAnswers == 0) return false;
    if (killAnswers > 0) --killAnswers;
    return kills;
}
void TestHeliController::ApplyDamage(float d, Vector3 pos) {
    note(*this, "Heli.ApplyDamage(" + fmt(d) + "," + fmt(pos) + ")");
}
void TestHeliHealth::ApplyDamage() {
    note(*this, "HeliHealth.ApplyDamage()");
}
void TestDrone::ApplyDamage(float d, Vector3 pos) {
    note(*this, "Drone.ApplyDamage(" + fmt(d) + "," + fmt(pos) + ")");
}
bool TestGenericHitBox::IsHealthAfterDamageGetsZero(float d) {
    note(*this, "GenericHitBox.IsZero(" + fmt(d) + ")");
    return kills;
}
void TestGenericHitBox::ApplyDamage(float d, Vector3 pos) {
    note(*this, "GenericHitBox.ApplyDamage(" + fmt(d) + "," + fmt(pos) + ")");
}
void TestHealth::TakeDamage(float d) {
    // Health is not clamped and may go below zero.
    health -= d;
    note(*this, "IHealth.TakeDamage(" + fmt(d) + ")");
}

void BulletSimulationScript::FireBullet(SceneObject* barrel) {
    // A null barrel is recorded as "none" instead of being followed, so a shot without one can be
    // checked too.
    fired.push_back(barrel ? barrel->name() : "none");
}
void BulletSimulationScript::describe(Describe<BulletSimulationScript>& d) {
    d.field("minBulletTimeDistance", &BulletSimulationScript::minBulletTimeDistance)
        .op("FireBullet", &BulletSimulationScript::FireBullet)
        .op("MinBulletTimeDistance", &BulletSimulationScript::MinBulletTimeDistance);
}
void TestSquadHitBox::describe(Describe<TestSquadHitBox>& d) {
    d.field("kills", &TestSquadHitBox::kills);
}
void TestHeliController::describe(Describe<TestHeliController>& d) {
    d.field("kills", &TestHeliController::kills).field("killAnswers", &TestHeliController::killAnswers);
}
void TestGenericHitBox::describe(Describe<TestGenericHitBox>& d) {
    d.field("kills", &TestGenericHitBox::kills);
}

void WeaponsFixture::SetUp() {
    Log::setEchoToStderr(false);
    calls().clear();
    setPrefs(PreferenceStore::inMemory());
    // Each clip is 480 samples at 48000 per second, a hundredth of a second of one constant value,
    // so no audio files are needed.
    for (const char* clip : {"sounds/shot.wav", "sounds/empty.wav", "sounds/hit.wav", "sounds/death.wav"})
        AudioClipLibrary::add(clip, AudioClip::fromSamples(clip, 48000, 1, std::vector<float>(480, 0.1f)));
}

void WeaponsFixture::TearDown() {
    // The world goes first, while the preferences are still installed, so that components can
    // still reach them during their destruction.
    world.reset();
    setPrefs(nullptr);
    Log::setEchoToStderr(true);
}

void WeaponsFixture::start(float frameTime) {
    // The loader checks that a named clip exists in the data folder; the clips themselves are
    // made in code (SetUp).
    for (const char* clip : {"sounds/shot.wav", "sounds/empty.wav", "sounds/hit.wav", "sounds/death.wav"})
        data.write(std::string("assets/") + clip, "");
    // Destroys any earlier world before the new one is built, so that the two never exist
    // together.
    world.reset();
    world = std::make_unique<TestWorld>(frameTime);
    world->makeCurrent();
    Resources::install(*world);
    auto device = std::make_unique<RecordingAudioDevice>(48000);
    // The world's audio system takes ownership of the device in the next lines. This raw pointer
    // is kept for reading the recorded events and is valid only as long as that world.
    audio = device.get();
    world->system<AudioSystem>().setDevice(std::move(device));
    game::Singleton<game::InputController>::ResetSingletonState();
    SceneObject& input = world->createObject("Input");
    // The object stays inactive until the flag below is set, so activation finds the component
    // already configured.
    input.setActive(false);
    auto& manager = input.addComponent<game::InputManager>();
    manager._dontDestroyOnLoad = true;
    input.setActive(true);
    ASSERT_TRUE(game::InputManager::Load(FIELDOPS_SOURCE_DIR "/data/input/input_config.xml"));
    world->createObject("Controller").addComponent<game::StandaloneController>();
}

void WeaponsFixture::load(const std::string& name) {
    if (!world->loadSceneNow(name)) {
        std::string why;
        // The reason for a failed load is in the log, so its lines are joined into the failure
        // message. FAIL leaves only this function; the calling test goes on.
        for (const LogLine& r : log.records())
            why += r.text + "\n";
        FAIL() << name << " does not load:\n" << why;
    }
    // The input objects go with the old scene: make them again in the new one.
    game::Singleton<game::InputController>::ResetSingletonState();
    // Adds a controller only when the scene has none, so there are not two of them.
    if (!world->findFirst<game::StandaloneController>())
        world->createObject("Controller").addComponent<game::StandaloneController>();
}

SceneObject& WeaponsFixture::at(const std::string& path) {
    // A wrong path throws with the path in its message, so callers can use the reference without a
    // null check.
    SceneObject* o = world->findByPath(path);
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
}

// Counts one-shot plays only; other kinds of event for the same clip are ignored.
int WeaponsFixture::played(const std::string& clip) const {
    int n = 0;
    for (const AudioEvent& e : audio->events())
        if (e.kind == AudioEventKind::OneShot && e.clip == clip) ++n;
    return n;
}

// Rifle and Shotgun share the Primary group so that they compete for its compartments, and Pistol
// is in Secondary. Only the first two name a drop. These files must be written before a scene that
// refers to them is loaded.
void writeWeaponAssets(const TempData& data) {
    data.write("assets/weapons/Rifle.json", R"({"type": "Weapon", "fields": {"id": "rifle-id",
        "displayName": "Test Rifle", "group": "Primary", "drop": "Drops/Rifle"}})");
    data.write("assets/weapons/Shotgun.json", R"({"type": "Weapon", "fields": {"id": "shotgun-id",
        "displayName": "Test Shotgun", "group": "Primary", "drop": "Drops/Shotgun"}})");
    data.write("assets/weapons/Pistol.json", R"({"type": "Weapon", "fields": {"id": "pistol-id",
        "displayName": "Test Pistol", "group": "Secondary"}})");
    data.write("assets/weapons/Odd.json", R"({"type": "Weapon", "fields": {"id": "odd-id",
        "displayName": "Odd", "group": "Nowhere"}})");
    data.write("assets/weapons/RifleAmmo.json", R"({"type": "RayBullet", "fields": {"damage": 25}})");
    data.write("assets/weapons/Pellets.json",
               R"({"type": "RayBullet", "fields": {"damage": 10, "numberbullet": 8, "variance": 3}})");
    // The objects are named DropRifle and DropShotgun, which is how tests tell a thrown weapon
    // from the one in the hand.
    for (const char* drop : {"Rifle", "Shotgun"})
        data.write(std::string("resources/Drops/") + drop + ".json",
                   std::string(R"({"name": "Drop)") + drop + R"(", "tag": "Weapon", "components": [
                {"type": "BoxCollider", "fields": {"size": [0.3, 0.3, 1]}},
                {"type": "WeaponIdentifier", "fields": {"weapon": "weapons/)" +
                       drop + R"("}}]})");
}

} // namespace weaponstest
