// The death camera: playing hides the first-person view and lets the ragdoll fall while the
// camera turns toward the body; resetting brings everything back.
#include "game/player/KillCam.h"
#include "PlayerFixture.h"
#include "engine/physics/Rigidbody.h"

using namespace playertest;

TEST_F(PlayerWorld, TheDeathCameraShowsTheFallingBodyAndResetRestoresTheView) {
    ground();
    game::FPController& fp = player();
    SceneObject& body = world->createObject("FPSBody", &fp.transform());
    SceneObject& killCamera = world->createObject("KillCamera");
    // The camera starts out looking along +z, while the limb lies in direction (3, -1, 4), about
    // 38 degrees away. That leaves plenty of turning for the check of more than 5 degrees below.
    killCamera.transform().setPosition({0, 2, -4});
    killCamera.setActive(false);
    SceneObject& ragdoll = world->createObject("Ragdoll");
    ragdoll.transform().setPosition({3, 1, 0});
    SceneObject& limb = world->createObject("Limb", &ragdoll.transform());
    auto& limbBody = limb.addComponent<engine::Rigidbody>();
    // A kinematic limb hangs still until Play releases it, so any drop in its height comes from
    // playing the death camera.
    limbBody.isKinematic = true;
    limb.addComponent<engine::BoxCollider>().size = {0.3f, 0.3f, 0.3f};
    ragdoll.setActive(false);

    game::KillCam cam;
    cam.killCamera = &killCamera.transform();
    cam.playerModel = &ragdoll;
    cam._FPSBody = &body;
    cam.lookAt = &limb.transform();
    frames(2);
    cam.Init(fp.GetCamTransform(), fp.FPCharacterController());

    const engine::Quaternion before = killCamera.transform().rotation();
    // Play is called before every frame because the camera turns gradually. Thirty frames are 0.6
    // seconds, long enough for the limb to fall from y 1 to the ground.
    for (int i = 0; i < 30; ++i) {
        cam.Play();
        frames(1);
    }
    EXPECT_FALSE(fp.FPCharacterController()->enabled());
    EXPECT_FALSE(body.activeSelf());
    EXPECT_FALSE(fp.GetCamTransform()->object().activeSelf());
    EXPECT_TRUE(killCamera.activeSelf());
    EXPECT_TRUE(ragdoll.activeSelf());
    EXPECT_FALSE(limbBody.isKinematic);
    EXPECT_LT(limb.transform().position().y, 0.9f); // fell
    EXPECT_GT(engine::Quaternion::angle(before, killCamera.transform().rotation()), 5);

    // Everything that playing changed has to be undone, including the limb's kinematic flag.
    // Otherwise the limb would start the next death already loose.
    cam.Reset();
    EXPECT_FALSE(killCamera.activeSelf());
    EXPECT_FALSE(ragdoll.activeSelf());
    EXPECT_TRUE(limbBody.isKinematic);
    EXPECT_TRUE(fp.FPCharacterController()->enabled());
    EXPECT_TRUE(fp.GetCamTransform()->object().activeSelf());
    EXPECT_TRUE(body.activeSelf());
}
