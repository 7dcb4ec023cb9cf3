/*
 * Checks the camera's mapping between world space and screen pixels in both directions, how a
 * viewport rect changes it, which camera counts as the main one, and that degenerate settings
 * still give finite numbers. Tests set the screen size on the world's render registry, create
 * cameras at a given pose and query them directly; the world is never stepped. A screen point
 * holds pixels in x and y and the distance along the camera's forward axis in z.
 */
#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;

namespace {

void expectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

struct CameraFixture : ::testing::Test {
    World world;
    Camera& make(const char* name, Vector3 at = {}, Vector3 euler = {}) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(at);
        o.transform().setEulerAngles(euler);
        return o.addComponent<Camera>();
    }
};

TEST_F(CameraFixture, WorldToScreenMapsTheViewToPixelsFromTheBottomLeft) {
    renderRegistry(world).setScreenSize({1280, 720});
    Camera& cam = make("cam", {0, 0, -10});
    // Straight ahead is the centre, at its distance.
    expectNear(cam.worldToScreenPoint({0, 0, 0}), {640, 360, 10});
    // At the top edge of a 60 degree view: tan(30) * distance above the axis.
    float top = std::tan(30 * kDeg2Rad) * 10;
    expectNear(cam.worldToScreenPoint({0, top, 0}), {640, 720, 10}, 0.05f);
    // Right of the axis is right on the screen (left-handed: +x right, +z forward).
    EXPECT_GT(cam.worldToScreenPoint({1, 0, 0}).x, 640);
    // Behind the camera: negative distance.
    EXPECT_LT(cam.worldToScreenPoint({0, 0, -20}).z, 0);
}

TEST_F(CameraFixture, ScreenPointToRayAndScreenToWorldInvertWorldToScreen) {
    renderRegistry(world).setScreenSize({800, 600});
    struct Case {
        bool ortho;
        Vector3 at, euler;
    };
    // The poses cover a plain view, a turned one, an orthographic camera looking straight down and
    // one with roll, so a mistake in a single rotation axis cannot cancel out.
    for (const Case& c : {Case{false, {0, 0, -10}, {0, 0, 0}}, Case{false, {3, 2, 1}, {20, 135, 0}},
                          Case{true, {0, 5, 0}, {90, 0, 0}}, Case{false, {-4, 1, 7}, {-10, -60, 15}}}) {
        Camera& cam = make("cam", c.at, c.euler);
        cam.orthographic = c.ortho;
        for (Vector3 p : {Vector3(0, 0, 5), Vector3(1, -2, 8), Vector3(-3, 0.5f, 12)}) {
            // This `world` is a point and hides the fixture's World until the inner loop ends.
            // Since p is in camera space, p.z is the depth that s.z must return.
            Vector3 world = cam.transform().transformPoint(p); // in front of the camera
            Vector3 s = cam.worldToScreenPoint(world);
            EXPECT_NEAR(s.z, p.z, 1e-3f);
            expectNear(cam.screenToWorldPoint(s), world, 2e-3f);
            Ray ray = cam.screenPointToRay(s);
            EXPECT_NEAR(ray.direction.magnitude(), 1, 1e-4f);
            // The ray passes through the point.
            Vector3 toPoint = world - ray.origin;
            // With a unit direction the dot product is a distance along the ray. The point found
            // there equals the target only if the ray passes through it, wherever the ray starts.
            float along = Vector3::dot(toPoint, ray.direction);
            expectNear(ray.getPoint(along), world, 2e-3f);
        }
        world.destroyImmediate(cam.object());
    }
}

TEST_F(CameraFixture, ViewportRectPlacesTheCameraInPartOfTheScreen) {
    renderRegistry(world).setScreenSize({1000, 500});
    Camera& cam = make("cam");
    // The rect is x, y, width, height in screen fractions: 500 x 250 px starting at (500, 0), so
    // its centre is at (750, 125).
    cam.rect = {0.5f, 0, 0.5f, 0.5f};
    EXPECT_FLOAT_EQ(cam.pixelWidth(), 500);
    EXPECT_FLOAT_EQ(cam.pixelHeight(), 250);
    EXPECT_FLOAT_EQ(cam.aspect(), 2);
    Vector3 centre = cam.worldToScreenPoint({0, 0, 5});
    EXPECT_NEAR(centre.x, 750, 1e-2f);
    EXPECT_NEAR(centre.y, 125, 1e-2f);
    // A rect hanging off the screen is clamped, never negative.
    cam.rect = {0.8f, -1, 0.5f, 0.5f};
    EXPECT_GE(cam.pixelWidth(), 0);
    EXPECT_EQ(cam.pixelHeight(), 0);
    EXPECT_FLOAT_EQ(cam.aspect(), 1);
}

TEST_F(CameraFixture, MainCameraIsTheEnabledTaggedOneWithTheLowestDepth) {
    EXPECT_EQ(Camera::main(world), nullptr);
    Camera& untagged = make("plain");
    EXPECT_EQ(Camera::main(world), nullptr);
    Camera& a = make("a");
    a.object().setTag("MainCamera");
    a.depth = 5;
    Camera& b = make("b");
    b.object().setTag("MainCamera");
    b.depth = -1;
    EXPECT_EQ(Camera::main(world), &b);
    b.setEnabled(false);
    EXPECT_EQ(Camera::main(world), &a);
    // The component is still enabled, but an inactive object rules its camera out as well.
    a.object().setActive(false);
    EXPECT_EQ(Camera::main(world), nullptr);
    b.setEnabled(true);
    EXPECT_EQ(Camera::main(world), &b);
    world.destroyImmediate(b.object());
    // b is destroyed and a's object is still inactive, so no candidate remains.
    EXPECT_EQ(Camera::main(world), nullptr);
    (void)untagged;
}

TEST_F(CameraFixture, DegenerateSettingsStayFinite) {
    renderRegistry(world).setScreenSize({0, 0}); // a minimised window
    EXPECT_EQ(renderRegistry(world).screenSize(), Vector2(1, 1));
    Camera& cam = make("cam");
    // Equal clip planes and a zero angle would each put a zero divisor into a perspective
    // projection.
    cam.nearClipPlane = 0;
    cam.farClipPlane = 0;
    cam.fieldOfView = 0;
    Vector3 s = cam.worldToScreenPoint({0, 0, 0}); // on the camera itself
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z));
    Ray r = cam.screenPointToRay({0, 0, 0});
    EXPECT_TRUE(std::isfinite(r.direction.x) && std::isfinite(r.origin.x));
    EXPECT_NEAR(r.direction.magnitude(), 1, 1e-4f);
}

} // namespace
