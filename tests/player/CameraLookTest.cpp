// Look, field-of-view kick and head bob of the first-person camera.
#include "PlayerFixture.h"

using namespace playertest;
using game::SensitivityScript;

namespace {

// Gives a signed angle: a yaw above 180 has 360 taken off, so 350 becomes -10 while 180 stays 180.
// Without this a small turn to the left would read as nearly a full circle and the differences in
// the tests would fail.
float yawOf(const engine::Transform& t) {
    float y = t.localEulerAngles().y;
    return y > 180 ? y - 360 : y;
}
float pitchOf(const engine::Transform& t) {
    float x = t.localEulerAngles().x;
    return x > 180 ? x - 360 : x;
}

} // namespace

TEST_F(PlayerWorld, SensitivityComesFromThePreferenceAndIsStoredOnFirstRun) {
    struct Case {
        bool stored;
        float value;
        float expectedDegreesPerUnit;
    };
    // The 0 in the first case is never written, because stored is false; that pass expects the
    // default of 2 to be used and saved. The second expects 3.5 to be left as it was.
    for (Case c : {Case{false, 0, 2}, Case{true, 3.5f, 3.5f}}) {
        SetUp();
        if (c.stored) engine::prefs().setFloat("Sensitivity", c.value);
        game::FPController& fp = player();
        ground();
        frames(1);
        EXPECT_FLOAT_EQ(engine::prefs().getFloat("Sensitivity"), c.expectedDegreesPerUnit);
        EXPECT_FLOAT_EQ(SensitivityScript::Sensitivity, c.expectedDegreesPerUnit);
        // Taken after the first frame, so the check measures a single frame's turn. Five units
        // give 10 degrees at sensitivity 2 and 17.5 at 3.5; the two units on the other axis give
        // pitches of -4 and -7.
        const float yaw0 = yawOf(fp.transform());
        device().setAxis("mouse_axis_0", 5);
        device().setAxis("mouse_axis_1", 2);
        frames(1);
        EXPECT_NEAR(yawOf(fp.transform()) - yaw0, 5 * c.expectedDegreesPerUnit, 1e-3f);
        // Both axes turn by the same sensitivity; looking up is a negative pitch.
        EXPECT_NEAR(pitchOf(*fp.GetCamTransform()), -2 * c.expectedDegreesPerUnit, 1e-3f);
        // Only the body turns about y, only the camera about x.
        EXPECT_NEAR(pitchOf(fp.transform()), 0, 1e-3f);
        EXPECT_NEAR(yawOf(*fp.GetCamTransform()), 0, 1e-3f);
        TearDown();
    }
}

TEST_F(PlayerWorld, PitchStopsAtTheLimitsWhateverTheInput) {
    game::FPController& fp = player();
    ground();
    frames(1);
    for (int i = 0; i < 5; ++i) {
        device().setAxis("mouse_axis_1", 40); // 80 degrees up per frame
        frames(1);
    }
    EXPECT_NEAR(pitchOf(*fp.GetCamTransform()), -90, 0.01f);
    for (int i = 0; i < 10; ++i) {
        // Each frame asks for 80 degrees down, so the pitch goes from -90 to -10, then 70, then
        // stays at 90 for the remaining frames.
        device().setAxis("mouse_axis_1", -40);
        frames(1);
    }
    EXPECT_NEAR(pitchOf(*fp.GetCamTransform()), 90, 0.01f);
    // Ten units are 20 degrees, hence 70. Had the excess of the frames before been added up, this
    // small move would leave the pitch at 90.
    device().setAxis("mouse_axis_1", 10); // back from the limit at once, no wind-up
    frames(1);
    EXPECT_NEAR(pitchOf(*fp.GetCamTransform()), 70, 0.01f);
}

TEST_F(PlayerWorld, LookAtPlayerTargetHoldsAgainstTheNextFramesLook) {
    game::FPController& fp = player();
    ground();
    frames(1);
    // The rotation is split: the body takes the yaw of 135 and the camera the pitch of 20. Look
    // code that kept an older target of its own would turn both back during the three frames that
    // follow.
    fp.LookAtPlayerTarget(engine::Quaternion::euler(20, 135, 0));
    frames(3);
    EXPECT_NEAR(yawOf(fp.transform()), 135, 1e-3f);
    EXPECT_NEAR(pitchOf(*fp.GetCamTransform()), 20, 1e-3f);
}

TEST_F(PlayerWorld, FovKickDownFromRestEndsAtOnceAndUpReachesTheIncrease) {
    game::FPController& fp = player();
    ground();
    frames(1);
    engine::Camera& cam = *fp.Camera();
    const float original = fp.m_FovKick.originalFov;
    fp.startRoutine(fp.m_FovKick.FOVKickDown());
    // No frame runs after the start, so the routine must already have finished its work when
    // startRoutine returns.
    EXPECT_FLOAT_EQ(cam.fieldOfView, original);
    fp.startRoutine(fp.m_FovKick.FOVKickUp());
    frames(80);
    EXPECT_NEAR(cam.fieldOfView, original + fp.m_FovKick.FOVIncrease, 0.2f);
    // Interrupted half way down, the kick goes back up from where it stands.
    fp.stopAllRoutines();
    fp.startRoutine(fp.m_FovKick.FOVKickDown());
    frames(25);
    const float halfway = cam.fieldOfView;
    EXPECT_LT(halfway, original + fp.m_FovKick.FOVIncrease - 0.5f);
    // The downward routine has to end first, or two routines would drive the same field of view.
    fp.stopAllRoutines();
    fp.startRoutine(fp.m_FovKick.FOVKickUp());
    frames(1);
    EXPECT_GE(cam.fieldOfView, halfway);
}

TEST(NGFOVKick, SetupRefusesAMissingCameraOrCurve) {
    engine::LogCapture log;
    engine::Log::setEchoToStderr(false);
    // No curve is set on this kick, so once a camera is supplied the second call can only fail on
    // the curve.
    game::NGFOVKick kick;
    EXPECT_FALSE(kick.Setup(nullptr));
    EXPECT_TRUE(log.contains(engine::LogLevel::Error,
                             "FOVKick camera is null, please supply the camera to the constructor"));
    engine::TestWorld world;
    auto& cam = world.createObject("Cam").addComponent<engine::Camera>();
    EXPECT_FALSE(kick.Setup(&cam));
    EXPECT_TRUE(
        log.contains(engine::LogLevel::Error,
                     "FOVKick Increase curve is null, please define the curve for the field of view kicks"));
}

TEST(NGCurveControlledBob, BothCyclesAdvanceTogetherAndWrapAfterTwoUnits) {
    engine::TestWorld world;
    engine::SceneObject& cam = world.createObject("Cam");
    // The z of 0.3 is there to show that the bob returns 0 for z instead of keeping the starting
    // value.
    cam.transform().setLocalPosition({0, 1.6f, 0.3f});
    game::NGCurveControlledBob bob;
    bob.Setup(cam.transform(), 2);
    EXPECT_FLOAT_EQ(bob.m_Time, 2);
    // speed 1, interval 2, dt 1: half a unit per call.
    engine::Vector3 p = bob.DoHeadBob(1, 1);
    EXPECT_EQ(p, engine::Vector3(0, 1.6f, 0)); // evaluated before advancing; z always 0
    p = bob.DoHeadBob(1, 1);
    EXPECT_NEAR(p.y, 1.6f + 0.33f, 1e-5f); // the curve's peak at 0.5
    EXPECT_NEAR(p.x, 0.33f, 1e-5f);
    // These make five calls in all: 5 times 0.5 is 2.5, which wraps at 2 to 0.5.
    for (int i = 0; i < 3; ++i)
        bob.DoHeadBob(1, 1);
    EXPECT_FLOAT_EQ(bob.m_CyclePositionX, bob.m_CyclePositionY);
    EXPECT_NEAR(bob.m_CyclePositionX, 0.5f, 1e-5f); // 2.5 wrapped
}

TEST_F(PlayerWorld, LandingDipsTheCameraAndRisesBack) {
    game::FPController& fp = player({0, 3, 0});
    ground();
    const float eye = 0.7f;
    float lowest = eye;
    // The dip is brief and its frame depends on the fall, so the lowest height over all 120 frames
    // is kept instead of sampling one moment.
    for (int i = 0; i < 120; ++i) {
        frames(1);
        lowest = std::fmin(lowest, fp.GetCamTransform()->localPosition().y);
    }
    EXPECT_LT(lowest, eye - 0.05f);
    EXPECT_NEAR(fp.GetCamTransform()->localPosition().y, eye, 1e-4f);
}
