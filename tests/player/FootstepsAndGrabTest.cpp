// Footsteps chosen by the ground's material, and grabbing, carrying and throwing marked bodies.
#include "PlayerFixture.h"
#include "engine/physics/Rigidbody.h"
#include "game/player/FootstepsSoundSystem.h"
#include "game/player/Marking.h"

using namespace playertest;
using game::FootstepsSoundSystem;
using game::FootstepSurface;

namespace {

// Keeps the clip names in the order they were recorded, so comparing with a list checks the order
// and the number of sounds as well as their names.
std::vector<std::string> oneShots(engine::RecordingAudioDevice& rec) {
    std::vector<std::string> out;
    for (const engine::AudioEvent& e : rec.eventsOf(engine::AudioEventKind::OneShot))
        out.push_back(e.clip);
    return out;
}

} // namespace

TEST_F(PlayerWorld, AFootstepPlaysEveryEntryNamedLikeTheGroundsMaterial) {
    // Each box is 4 wide and has its top at y 0, so they cover x -7 to -3, -2 to 2 and 3 to 7. A
    // source at x 20 has nothing below it.
    box("Grass", {-5, -0.5f, 0}, {4, 1, 4}, "Grass");
    box("Metal", {0, -0.5f, 0}, {4, 1, 4}, "Metal");
    box("Bare", {5, -0.5f, 0}, {4, 1, 4});
    SceneObject& source = world->createObject("Feet");
    auto& audio = source.addComponent<engine::AudioSource>();
    audio.playOnAwake = false;
    const std::vector<FootstepSurface> surfaces = {
        {"Grass", {clip("grass")}},       {"Metal", {clip("metal")}},
        {"Metal", {clip("clang")}},                      // a second entry for the same surface plays too
        {"Not Defined", {clip("plain")}}, {"Grass", {}}, // empty entries play nothing
    };
    frames(1);
    struct Case {
        float x;
        std::vector<std::string> played;
    };
    // The bare box at x 5 has a collider without a material name, which selects the "Not Defined"
    // entry. Having no ground at all, as at x 20, plays nothing.
    for (const Case& c :
         {Case{-5, {"grass"}}, Case{0, {"metal", "clang"}}, Case{5, {"plain"}}, Case{20, {}}}) {
        // The recorder accumulates events, so without this a case would also see the sounds of the
        // cases before it.
        sound->clearEvents();
        source.transform().setPosition({c.x, 1, 0});
        FootstepsSoundSystem::Play(surfaces, source.transform(), &audio);
        EXPECT_EQ(oneShots(*sound), c.played) << "at x " << c.x;
    }
    // Climbing names its surface; none given is "Not Defined".
    sound->clearEvents();
    FootstepsSoundSystem::Play(surfaces, std::string_view(), &audio);
    EXPECT_EQ(oneShots(*sound), std::vector<std::string>{"plain"});
}

TEST_F(PlayerWorld, WalkingPlaysFootstepsAtTheStepInterval) {
    ground("Gravel");
    game::FPController& fp = player();
    fp.surfaceList = {{"Gravel", {clip("gravel")}}};
    frames(5);
    // Drops whatever was recorded while the player settled, so only the walk is counted.
    sound->clearEvents();
    key(KeyCode::W, true);
    frames(250); // five seconds at 4 m/s, a step every 5 units of (speed + capsule speed)
    const auto played = oneShots(*sound);
    // At full speed the sum grows by 4 + 4 = 8 a second, which makes 40 in five seconds and about
    // 8 steps at 5 each. The bounds leave room for getting up to speed and for where the first
    // step falls.
    EXPECT_GE(played.size(), 6u);
    EXPECT_LE(played.size(), 9u);
    for (const auto& name : played)
        EXPECT_EQ(name, "gravel");
}

namespace {

struct Grab : PlayerWorld {
    game::FPController* fp = nullptr;
    SceneObject& crate(const char* name, bool body, std::optional<game::MarkItem> mark) {
        // The player's camera sits at 1.01 + 0.7 = 1.71, so a crate centred at 1.7 and two units
        // ahead is straight in view. Gravity is off to keep it there until it is grabbed.
        SceneObject& c = box(name, {0, 1.7f, 2}, {0.5f, 0.5f, 0.5f});
        if (body) c.addComponent<engine::Rigidbody>().useGravity = false;
        if (mark) c.addComponent<game::Marking>().markItem = *mark;
        return c;
    }
    // The frame after the release lets the next call count as a new press instead of a key still
    // held.
    void press(KeyCode k) {
        key(k, true);
        frames(1);
        key(k, false);
        frames(1);
    }
};

} // namespace

TEST_F(Grab, OnlyMarkedBodiesAreGrabbed) {
    using game::MarkItem;
    struct Case {
        const char* what;
        bool body;
        std::optional<MarkItem> mark;
        bool grabbed;
    };
    for (const Case& c :
         {Case{"no marking", true, std::nullopt, false}, Case{"a ladder", true, MarkItem::Ladder, false},
          Case{"water", true, MarkItem::Water, false}, Case{"no body", false, MarkItem::Grab, false},
          Case{"grabbable", true, MarkItem::Grab, true}}) {
        // Each case needs its own world, so the fixture's steps are run by hand here, on top of
        // the SetUp that the test framework has already done. The framework's own TearDown at the
        // end then finds the world pointer already empty.
        SetUp();
        ground();
        fp = &player();
        crate("Crate", c.body, c.mark);
        frames(2);
        press(KeyCode::V);
        EXPECT_EQ(fp->m_FPGrab.isGrab, c.grabbed) << c.what;
        TearDown();
    }
}

TEST_F(Grab, ACarriedBodyFollowsTheViewAndFireThrowsIt) {
    ground();
    fp = &player();
    SceneObject& c = crate("Crate", true, game::MarkItem::Grab);
    auto* body = c.getComponent<engine::Rigidbody>();
    frames(2);
    press(KeyCode::V);
    ASSERT_TRUE(fp->m_FPGrab.isGrab);
    EXPECT_TRUE(body->isKinematic);
    EXPECT_FALSE(body->useGravity);
    // Turning by 90 degrees moves the view from +z to +x, so the crate has to swing from in front
    // of the start position to rangeObject units along x. The 60 frames give it 1.2 seconds to get
    // there.
    fp->LookAtPlayerTarget(engine::Quaternion::euler(0, 90, 0));
    frames(60);
    const engine::Transform& cam = *fp->GetCamTransform();
    EXPECT_NEAR(
        (c.transform().position() - (cam.position() + cam.forward() * fp->m_FPGrab.rangeObject)).magnitude(),
        0, 0.05f);

    press(KeyCode::Mouse0);
    EXPECT_FALSE(fp->m_FPGrab.isGrab);
    // The crate was built with gravity off, so this shows that throwing switches gravity on and
    // does not restore the earlier setting.
    EXPECT_TRUE(body->useGravity);
    EXPECT_FALSE(body->isKinematic);
    frames(10);
    EXPECT_GT(body->velocity().x, 1); // thrown along the view
    // A second press of the grab button on nothing grabs nothing.
    press(KeyCode::V);
    EXPECT_FALSE(fp->m_FPGrab.isGrab);
}
