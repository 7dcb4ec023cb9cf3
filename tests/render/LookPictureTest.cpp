// The look of a lit scene, rendered offscreen in software: fog, point lights, the sky's sun, the
// highlight and the screen effects, each checked against the same scene without it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/WindowedGame.h"
#include "engine/render/Bitmap.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/UiBatch.h"
#include "engine/render/Window.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"
#include "engine/view/ScreenEffects.h"

using namespace engine;

namespace {

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

Rgb pixel(const Bitmap& img, int x, int y) {
    uint32_t p = img.at(x, y);
    return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
int distance(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

class LookPicture : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() /
            ("fieldops-look-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (!std::getenv("FIELDOPS_KEEP_PICTURES")) std::filesystem::remove_all(dir);
    }

    Camera& camera(World& w, Vector3 at, Vector3 euler,
                   CameraClearFlags clear = CameraClearFlags::SolidColor) {
        SceneObject& o = w.createObject("Main Camera");
        o.setTag("MainCamera");
        o.transform().setPosition(at);
        o.transform().setEulerAngles(euler);
        Camera& c = o.addComponent<Camera>();
        c.clearFlags = clear;
        c.backgroundColor = Color(0.2f, 0.3f, 0.5f);
        return c;
    }
    Light& sun(World& w, Vector3 euler) {
        SceneObject& o = w.createObject("Sun");
        o.transform().setEulerAngles(euler);
        return o.addComponent<Light>();
    }
    MeshRenderer& shape(World& w, PrimitiveShape s, Vector3 at, Vector3 scale, Color c) {
        SceneObject& o = w.createObject("shape");
        o.transform().setPosition(at);
        o.transform().setLocalScale(scale);
        auto& r = o.addComponent<MeshRenderer>();
        r.shape = s;
        r.material.color = c;
        r.material.specular = 0;
        return r;
    }
    Light& lamp(World& w, Vector3 at, float range) {
        SceneObject& o = w.createObject("Lamp");
        o.transform().setPosition(at);
        Light& l = o.addComponent<Light>();
        l.type = LightType::Point;
        l.color = Color(1, 0.8f, 0.5f);
        l.intensity = 3;
        l.range = range;
        return l;
    }
    Bitmap render(World& w, const std::string& name) {
        app::WindowOptions o;
        o.width = 320;
        o.height = 180;
        o.screenshotPath = (dir / (name + ".png")).string();
        o.frames = 2;
        EXPECT_EQ(app::runWindowed(w, o), 0);
        Bitmap img;
        std::string error;
        EXPECT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
        return img;
    }
    Rgb at(const Bitmap& img, const Camera& cam, Vector3 world) {
        Vector3 s = cam.worldToScreenPoint(world);
        return pixel(img, int(s.x), img.height - 1 - int(s.y));
    }

    std::filesystem::path dir;
};

TEST_F(LookPicture, FogTurnsAFarObjectTowardTheFogColourAndLeavesANearOneAlone) {
    const Color fogColor(0.8f, 0.3f, 0.8f);
    const Rgb fogRgb{204, 77, 204};
    auto scene = [&](World& w, bool fog) -> Camera& {
        Camera& cam = camera(w, {0, 1, -10}, {0, 0, 0});
        sun(w, {50, -30, 0});
        shape(w, PrimitiveShape::Box, {-1.5f, 1, -4}, {1, 1, 1}, Color(0.5f, 0.5f, 0.5f));
        shape(w, PrimitiveShape::Box, {30, 1, 150}, {20, 20, 20}, Color(0.5f, 0.5f, 0.5f));
        RenderSettings& s = w.createObject("settings").addComponent<RenderSettings>();
        s.fog = fog;
        s.fogColor = fogColor;
        s.fogDensity = 0.012f;
        return cam;
    };
    World plain, fogged;
    Camera& c0 = scene(plain, false);
    Camera& c1 = scene(fogged, true);
    Bitmap a = render(plain, "clear"), b = render(fogged, "fog");
    Vector3 nearBox(-1.5f, 1, -4.5f), farBox(30, 1, 140);
    EXPECT_LT(distance(at(a, c0, nearBox), at(b, c1, nearBox)), 24);
    EXPECT_GT(distance(at(a, c0, farBox), fogRgb), 150);
    EXPECT_LT(distance(at(b, c1, farBox), fogRgb), 30);
}

TEST_F(LookPicture, APointLightBrightensTheGroundAroundItButNotTheSideOfAWallFacingAway) {
    // The lamp stands behind the wall (seen from the camera), near its left end, low over the ground.
    auto scene = [&](World& w, bool lit) -> Camera& {
        Camera& cam = camera(w, {0, 4, -12}, {15, 0, 0});
        sun(w, {50, -30, 0}).intensity = 0.3f;
        shape(w, PrimitiveShape::Plane, {0, 0, 5}, {4, 1, 4}, Color(0.5f, 0.5f, 0.5f));
        shape(w, PrimitiveShape::Box, {1, 1.5f, 0}, {6, 3, 0.4f}, Color(0.6f, 0.6f, 0.6f));
        if (lit) lamp(w, {-1.5f, 0.8f, 1}, 5);
        return cam;
    };
    World dark, lit;
    Camera& c0 = scene(dark, false);
    Camera& c1 = scene(lit, true);
    Bitmap a = render(dark, "dark"), b = render(lit, "lit");
    // Ground beside the wall's end, within the lamp's reach: brighter.
    Vector3 ground(-3, 0, 1);
    EXPECT_GT(at(b, c1, ground).sum(), at(a, c0, ground).sum() + 60);
    // The wall's face toward the camera, right in front of the lamp: unchanged.
    Vector3 wallFace(-1.5f, 1, -0.21f);
    EXPECT_LT(distance(at(b, c1, wallFace), at(a, c0, wallFace)), 6);
    // Far from the lamp: unchanged.
    Vector3 far(3, 0, 12);
    EXPECT_LT(distance(at(b, c1, far), at(a, c0, far)), 6);
}

TEST_F(LookPicture, TheSkyShowsTheSunWhereTheLightComesFrom) {
    World w;
    // Looking north and a little up; the sun low in the north, shining south and down.
    Camera& cam = camera(w, {0, 1, 0}, {-10, 0, 0}, CameraClearFlags::Skybox);
    sun(w, {20, 180, 0});
    Bitmap img = render(w, "sky");
    Vector3 toSun = Quaternion::euler(20, 180, 0) * Vector3::forward() * -100.0f;
    Rgb sunPixel = at(img, cam, cam.transform().position() + toSun);
    EXPECT_GT(sunPixel.sum(), 3 * 240) << sunPixel.r << " " << sunPixel.g << " " << sunPixel.b;
    // Away from the sun the sky is blue, bluer toward the zenith than at the horizon.
    Rgb top = pixel(img, 20, 2), horizon = at(img, cam, cam.transform().position() + Vector3(-60, 0.5f, 100));
    EXPECT_GT(top.b, top.r + 30);
    EXPECT_GT(top.b - top.r, horizon.b - horizon.r);
    EXPECT_LT(top.sum(), sunPixel.sum() - 100);
    // Below the horizon, the ground band: darker than the horizon.
    Rgb below = pixel(img, 20, 177);
    EXPECT_LT(below.sum(), horizon.sum() - 60);
}

TEST_F(LookPicture, AShinySphereShowsAHighlightAMatteOneDoesNot) {
    World w;
    Camera& cam = camera(w, {0, 1, 0}, {0, 0, 0});
    sun(w, {35, 20, 0}); // from behind the camera
    MeshRenderer& shiny = shape(w, PrimitiveShape::Sphere, {-2, 1, 6}, {2, 2, 2}, Color(0.4f, 0.4f, 0.45f));
    shiny.material.specular = 1;
    shiny.material.smoothness = 0.8f;
    MeshRenderer& matte = shape(w, PrimitiveShape::Sphere, {2, 1, 6}, {2, 2, 2}, Color(0.4f, 0.4f, 0.45f));
    Bitmap img = render(w, "spheres");
    // The brightest pixel inside each sphere's outline.
    auto brightest = [&](const MeshRenderer& r) {
        Vector3 c = cam.worldToScreenPoint(r.transform().position());
        float radius = cam.worldToScreenPoint(r.transform().position() + Vector3(0.8f, 0, 0)).x - c.x;
        int best = 0;
        for (int y = int(c.y - radius); y <= int(c.y + radius); ++y)
            for (int x = int(c.x - radius); x <= int(c.x + radius); ++x)
                if ((float(x) - c.x) * (float(x) - c.x) + (float(y) - c.y) * (float(y) - c.y) <
                    radius * radius)
                    best = std::max(best, pixel(img, x, img.height - 1 - y).sum());
        return best;
    };
    EXPECT_GT(brightest(shiny), brightest(matte) + 120);
}

TEST_F(LookPicture, TheDamageFlashReddensTheEdgesAndTheVignetteDarkensTheCorners) {
    auto scene = [&](World& w, float vignette, float flash) {
        camera(w, {0, 0, -10}, {0, 0, 0});
        ScreenEffects& fx = w.createObject("effects").addComponent<ScreenEffects>();
        fx.vignette = vignette;
        fx.flash = flash;
        fx.flashFadeTime = 1000; // holds over the frames rendered
    };
    World none, vignette, flash;
    scene(none, 0, 0);
    scene(vignette, 1, 0);
    scene(flash, 0, 1);
    Bitmap a = render(none, "none"), b = render(vignette, "vignette"), c = render(flash, "flash");
    Rgb cornerA = pixel(a, 1, 1), cornerB = pixel(b, 1, 1), cornerC = pixel(c, 1, 1);
    EXPECT_LT(cornerB.sum(), cornerA.sum() / 3);
    EXPECT_GT(cornerC.r, cornerA.r + 80);
    EXPECT_LT(cornerC.b, cornerA.b);
    // The middle of the screen stays clear of both, but for the flash's faint tint.
    EXPECT_LT(distance(pixel(b, 160, 90), pixel(a, 160, 90)), 6);
    EXPECT_LT(distance(pixel(c, 160, 90), pixel(a, 160, 90)), 90);
}

TEST_F(LookPicture, ABoxCastsItsShadowOnTheGroundAwayFromTheSunWithoutAcneOrAGap) {
    // The sun shines from the west (-x) toward the east, steeply; the camera looks north at a box.
    auto scene = [&](World& w, bool shadows) -> Camera& {
        Camera& cam = camera(w, {0, 5, -9}, {25, 0, 0});
        sun(w, {50, 90, 0});
        shape(w, PrimitiveShape::Plane, {0, 0, 0}, {3, 1, 3}, Color(0.6f, 0.6f, 0.6f));
        shape(w, PrimitiveShape::Box, {0, 1, 0}, {2, 2, 2}, Color(0.6f, 0.6f, 0.6f));
        RenderSettings& s = w.createObject("settings").addComponent<RenderSettings>();
        s.shadows = shadows;
        return cam;
    };
    World plain, shaded;
    Camera& c0 = scene(plain, false);
    Camera& c1 = scene(shaded, true);
    Bitmap a = render(plain, "unshaded"), b = render(shaded, "shaded");
    // East of the box, right at its foot and a metre out: in shadow. West of it: lit as without.
    for (Vector3 east : {Vector3(1.3f, 0, -0.8f), Vector3(2.3f, 0, -0.5f)})
        EXPECT_LT(at(b, c1, east).sum(), at(a, c0, east).sum() - 90) << east.x;
    for (Vector3 west : {Vector3(-1.3f, 0, -0.8f), Vector3(-2.5f, 0, 0.5f)})
        EXPECT_LT(distance(at(b, c1, west), at(a, c0, west)), 8) << west.x;
    // Open ground and the sunlit top of the box: no speckles of self-shadow.
    for (Vector3 open :
         {Vector3(-4, 0, -4), Vector3(0, 0, -3.5f), Vector3(-0.5f, 2, -0.3f), Vector3(4, 0, 8)})
        EXPECT_LT(distance(at(b, c1, open), at(a, c0, open)), 8) << open.x << "," << open.z;
}

TEST_F(LookPicture, ShapesTheCameraDoesNotSeeStillShadowTheGround) {
    // A red box drawn into the shadow map alone, and a box floating above the view; the sun from
    // the west throws both shadows east onto ground in view.
    auto scene = [&](World& w, bool cast) -> Camera& {
        Camera& cam = camera(w, {0, 5, -9}, {25, 0, 0});
        sun(w, {50, 90, 0});
        shape(w, PrimitiveShape::Plane, {0, 0, 0}, {3, 1, 3}, Color(0.6f, 0.6f, 0.6f));
        MeshRenderer& hidden = shape(w, PrimitiveShape::Box, {-2, 1, 0}, {2, 2, 2}, Color(0.9f, 0.1f, 0.1f));
        hidden.shadowsOnly = true;
        MeshRenderer& above = shape(w, PrimitiveShape::Box, {-6, 12, 6}, {2, 2, 2}, Color(0.6f, 0.6f, 0.6f));
        hidden.castShadows = above.castShadows = cast;
        return cam;
    };
    World plain, shaded;
    Camera& c0 = scene(plain, false);
    Camera& c1 = scene(shaded, true);
    Bitmap a = render(plain, "uncast"), b = render(shaded, "cast");
    EXPECT_GT(c1.worldToViewportPoint({-6, 11, 6}).y, 1) << "the floating box stands above the view";
    int red = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            Rgb p = pixel(b, x, y);
            red += p.r > p.g + 60;
        }
    EXPECT_EQ(red, 0) << "the shadow-only box is not drawn";
    EXPECT_LT(at(b, c1, {-0.3f, 0, -0.5f}).sum(), at(a, c0, {-0.3f, 0, -0.5f}).sum() - 90);
    EXPECT_LT(at(b, c1, {4.1f, 0, 6}).sum(), at(a, c0, {4.1f, 0, 6}).sum() - 90);
    for (Vector3 open : {Vector3(-4, 0, -4), Vector3(3, 0, -2), Vector3(4, 0, 10)})
        EXPECT_LT(distance(at(b, c1, open), at(a, c0, open)), 8) << open.x << "," << open.z;
}

TEST_F(LookPicture, AHealthBarBehindAWallIsHiddenAndOneInTheOpenShows) {
    World w;
    Camera& cam = camera(w, {0, 1.5f, -10}, {0, 0, 0});
    sun(w, {50, -30, 0});
    shape(w, PrimitiveShape::Box, {-2, 1.5f, 0}, {3, 3, 0.3f}, Color(0.5f, 0.5f, 0.5f)); // the wall
    auto bar = [&](Vector3 at) {
        SceneObject& o = w.createObject("Bar");
        o.transform().setPosition(at);
        Canvas& c = o.addComponent<Canvas>();
        c.renderMode = Canvas::RenderMode::WorldSpace;
        o.addComponent<RectTransform>().sizeDelta = {1, 0.2f};
        SceneObject& fill = w.createObject("Fill", &o.transform());
        fill.addComponent<RectTransform>().stretch();
        fill.addComponent<Image>().color = Color(0, 1, 0);
    };
    bar({-2, 1.5f, 3}); // behind the wall
    bar({2, 1.5f, 3});  // in the open
    Bitmap img = render(w, "bars");
    Rgb hidden = at(img, cam, {-2, 1.5f, 3}), shown = at(img, cam, {2, 1.5f, 3});
    EXPECT_GT(shown.g, 200);
    EXPECT_LT(shown.r + shown.b, 60);
    EXPECT_LT(hidden.g, hidden.r + 30) << hidden.r << " " << hidden.g << " " << hidden.b; // the wall's grey
}

TEST_F(LookPicture, ANormalMapShadesTheReliefOfAFlatSurface) {
    // A flat wall of plain colour lit from the side: with the brick normal map the mortar
    // grooves catch the light differently from the bricks; at strength 0 it is flat again.
    auto scene = [&](World& w, const char* normalMap, float strength) -> Camera& {
        w.system<RenderSystem>().textures().setRoot(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data" /
                                                    "assets");
        Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
        cam.orthographic = true;
        cam.orthographicSize = 2.5f;
        sun(w, {20, 60, 0}); // from the left, grazing
        MeshRenderer& wall = shape(w, PrimitiveShape::Quad, {0, 0, 0}, {4, 4, 1}, Color(0.6f, 0.6f, 0.6f));
        wall.material.normalMap.path = normalMap;
        wall.material.normalStrength = strength;
        return cam;
    };
    World flat, bumpy, off;
    Camera& cam = scene(flat, "", 1);
    scene(bumpy, "textures/brick_n.png", 1);
    scene(off, "textures/brick_n.png", 0);
    Bitmap a = render(flat, "flat"), b = render(bumpy, "bumpy"), c = render(off, "off");
    auto spread = [&](const Bitmap& img) {
        int lo = 765, hi = 0;
        for (float y = -1.5f; y <= 1.5f; y += 0.05f) {
            int s = at(img, cam, {0.3f, y, 0}).sum();
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        return hi - lo;
    };
    EXPECT_LT(spread(a), 10);
    EXPECT_GT(spread(b), 60);
    EXPECT_LT(spread(c), 10);
}

TEST_F(LookPicture, ATiledTextureRepeatsAcrossTheSurface) {
    // The shipped brick texture on a quad facing the camera, twice across each way, unlit so the
    // picture is the texture's own colours.
    World w;
    w.system<RenderSystem>().textures().setRoot(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data" /
                                                "assets");
    Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
    cam.orthographic = true;
    cam.orthographicSize = 2.5f;
    MeshRenderer& wall = shape(w, PrimitiveShape::Quad, {0, 0, 0}, {4, 4, 1}, Color::white());
    wall.material.texture.path = "textures/brick.png";
    wall.material.tiling = Vector2(2, 2);
    wall.material.unlit = true;
    Bitmap img = render(w, "tiled");
    // Points one tile (2 m) apart show the same texel; points half a brick apart differ somewhere.
    int same = 0, differ = 0;
    for (float y : {-1.7f, -1.3f, -0.9f, -0.55f, -0.2f})
        for (float x : {-1.8f, -1.45f, -1.1f, -0.75f, -0.4f}) {
            Rgb a = at(img, cam, {x, y, 0}), b = at(img, cam, {x + 2, y + 2, 0});
            same += distance(a, b) < 24;
            differ += distance(a, at(img, cam, {x + 0.25f, y + 0.12f, 0})) > 40;
        }
    EXPECT_GE(same, 23);
    EXPECT_GE(differ, 3);
    // Not the white of a texture that failed to load.
    EXPECT_LT(at(img, cam, {-1, -1, 0}).sum(), 3 * 230);
}

TEST_F(LookPicture, TheEightBitSceneBufferShowsTheSameSceneAsTheHighRangeOne) {
    // Where the driver cannot render half floats, the surfaces apply the display curve themselves:
    // a lit, fogged scene with the sky, an unlit shape and the vignette looks the same either way.
    auto scene = [&](World& w, bool highRange) {
        w.system<RenderSystem>().gl().allowHighRange(highRange);
        camera(w, {0, 2, -8}, {10, 0, 0}, CameraClearFlags::Skybox);
        sun(w, {40, -30, 0});
        shape(w, PrimitiveShape::Plane, {0, 0, 10}, {6, 1, 6}, Color(0.5f, 0.45f, 0.4f));
        shape(w, PrimitiveShape::Box, {-2, 1, 2}, {2, 2, 2}, Color(0.7f, 0.3f, 0.2f)).material.specular =
            0.5f;
        shape(w, PrimitiveShape::Sphere, {2, 1, 3}, {2, 2, 2}, Color(0.2f, 0.8f, 0.3f)).material.unlit = true;
        lamp(w, {0, 0.5f, 0}, 4);
        RenderSettings& s = w.createObject("settings").addComponent<RenderSettings>();
        s.fog = true;
        s.fogDensity = 0.02f;
        w.createObject("effects").addComponent<ScreenEffects>().vignette = 0.5f;
    };
    World high, low;
    scene(high, true);
    scene(low, false);
    Bitmap a = render(high, "high-range"), b = render(low, "eight-bit");
    EXPECT_TRUE(high.system<RenderSystem>().gl().highRange());
    EXPECT_FALSE(low.system<RenderSystem>().gl().highRange());
    long total = 0;
    int far = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int d = distance(pixel(a, x, y), pixel(b, x, y));
            total += d;
            far += d > 9;
        }
    EXPECT_LT(double(total) / (a.width * a.height), 2.0);
    EXPECT_LT(far, a.width * a.height / 100);
}

// A white unlit card turned 30 degrees: its edges are diagonal across the picture.
void addTurnedCard(World& w) {
    SceneObject& card = w.createObject("card");
    card.transform().setEulerAngles({0, 0, 30});
    card.transform().setLocalScale({3, 3, 1});
    auto& r = card.addComponent<MeshRenderer>();
    r.shape = PrimitiveShape::Quad;
    r.material.unlit = true;
}

TEST_F(LookPicture, EdgeSmoothingSoftensADiagonalEdgeAndLeavesFlatAreasAlone) {
    // A white card turned 30 degrees on a dark background, unlit: without smoothing every pixel is
    // one colour or the other.
    auto scene = [&](World& w, AntiAliasing aa) {
        Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
        cam.orthographic = true;
        cam.orthographicSize = 2;
        addTurnedCard(w);
        w.createObject("settings").addComponent<RenderSettings>().antiAliasing = aa;
    };
    World sharp, smooth;
    scene(sharp, AntiAliasing::Auto); // pictures smooth only when the scene asks by name
    scene(smooth, AntiAliasing::Fxaa);
    Bitmap a = render(sharp, "sharp"), b = render(smooth, "smooth");
    EXPECT_STREQ(sharp.system<RenderSystem>().gl().lastAntiAliasing(), "none");
    EXPECT_STREQ(smooth.system<RenderSystem>().gl().lastAntiAliasing(), "fxaa");
    const Rgb white{255, 255, 255}, background{51, 77, 128};
    int between = 0, changedOffEdge = 0, hard = 0;
    for (int y = 2; y < a.height - 2; ++y)
        for (int x = 2; x < a.width - 2; ++x) {
            Rgb p = pixel(a, x, y);
            hard += distance(p, white) > 3 && distance(p, background) > 3;
            Rgb q = pixel(b, x, y);
            between += distance(q, white) > 30 && distance(q, background) > 30;
            bool nearEdge = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    nearEdge |= distance(pixel(a, x + dx, y + dy), p) > 0;
            changedOffEdge += !nearEdge && distance(p, q) > 0;
        }
    EXPECT_EQ(hard, 0) << "unsmoothed, the edge is a staircase of the two colours";
    EXPECT_GT(between, 150) << "smoothed, the edge's pixels mix the two";
    EXPECT_EQ(changedOffEdge, 0) << "flat areas are not touched";
}

TEST_F(LookPicture, OutsidePicturesTheSceneIsMultisampledWhereTheDriverCan) {
    // As a window draws: Auto at high quality takes multisampling, resolved before the full-screen
    // pass, so the diagonal edge of a card mixes its two colours; low quality smooths nothing.
    for (QualityLevel q : {QualityLevel::High, QualityLevel::Low}) {
        std::string error;
        auto context = OffscreenContext::open(320, 180, error);
        ASSERT_TRUE(context) << error;
        World w;
        renderRegistry(w).setQuality(q);
        renderRegistry(w).setScreenSize({320, 180});
        Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
        cam.orthographic = true;
        cam.orthographicSize = 2;
        addTurnedCard(w);
        RenderSystem& rs = w.system<RenderSystem>();
        ASSERT_TRUE(rs.attach(OffscreenContext::procAddress, context->es(), error)) << error;
        w.step(1.0f / 60);
        Bitmap img = rs.gl().readPixels(320, 180);
        std::string used = rs.gl().lastAntiAliasing();
        rs.detach();
        int between = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                Rgb p = pixel(img, x, y);
                between += distance(p, {255, 255, 255}) > 8 && distance(p, {51, 77, 128}) > 8;
            }
        if (q == QualityLevel::Low) {
            EXPECT_EQ(used, "none");
            EXPECT_EQ(between, 0);
        } else {
            EXPECT_TRUE(used == "multisampled" || used == "fxaa") << used;
            EXPECT_GT(between, 150) << used;
        }
    }
}

TEST_F(LookPicture, TheNearShadowIsSharperAtHighQualityAndAFarOneStillFalls) {
    // A post's shadow on the ground seen from above, the sun from the west throwing it east: at
    // high quality the near cascade gives it a narrower soft edge than medium quality's one map.
    auto near = [&](World& w, QualityLevel q) -> Camera& {
        renderRegistry(w).setQuality(q);
        Camera& cam = camera(w, {0.4f, 3, 1}, {90, 0, 0});
        sun(w, {55, 90, 0});
        shape(w, PrimitiveShape::Plane, {0, 0, 0}, {3, 1, 3}, Color(0.6f, 0.6f, 0.6f));
        shape(w, PrimitiveShape::Box, {-0.5f, 1, 1}, {0.3f, 2, 0.3f}, Color(0.6f, 0.6f, 0.6f));
        return cam;
    };
    World medium, high;
    Camera& cm = near(medium, QualityLevel::Medium);
    Camera& ch = near(high, QualityLevel::High);
    Bitmap m = render(medium, "medium"), h = render(high, "high");
    // Down a column across the shadow's strip: pixels between lit and shadowed.
    auto softEdge = [&](const Bitmap& img, const Camera& cam) {
        Vector3 c = cam.worldToScreenPoint({0.4f, 0, 1});
        int x = int(c.x), mid = img.height - 1 - int(c.y);
        int lit = 0, dark = 765;
        for (int y = mid - 40; y <= mid + 40; ++y) {
            lit = std::max(lit, pixel(img, x, y).sum());
            dark = std::min(dark, pixel(img, x, y).sum());
        }
        EXPECT_LT(dark, lit - 90) << "the post's shadow crosses the column";
        int soft = 0;
        for (int y = mid - 40; y <= mid + 40; ++y) {
            int v = pixel(img, x, y).sum();
            soft += v > dark + (lit - dark) / 5 && v < lit - (lit - dark) / 5;
        }
        return soft;
    };
    int softMedium = softEdge(m, cm), softHigh = softEdge(h, ch);
    EXPECT_LT(softHigh * 2, softMedium) << softHigh << " vs " << softMedium;

    // A box 30 m ahead: in the far cascade at high quality, its shadow still falls east of it.
    auto far = [&](World& w, bool shadows) -> Camera& {
        Camera& cam = camera(w, {0, 2, -4}, {5, 0, 0});
        sun(w, {55, 90, 0});
        shape(w, PrimitiveShape::Plane, {0, 0, 20}, {6, 1, 6}, Color(0.6f, 0.6f, 0.6f));
        shape(w, PrimitiveShape::Box, {-2, 1.5f, 28}, {3, 3, 3}, Color(0.6f, 0.6f, 0.6f));
        w.createObject("settings").addComponent<RenderSettings>().shadows = shadows;
        return cam;
    };
    World shaded, open;
    Camera& cs = far(shaded, true);
    Camera& co = far(open, false);
    Bitmap a = render(shaded, "far"), b = render(open, "open");
    Vector3 farShadow(0.3f, 0, 27);
    EXPECT_LT(at(a, cs, farShadow).sum(), at(b, co, farShadow).sum() - 90);
}

TEST_F(LookPicture, ALampThatCastsShadowsDarkensTheGroundBehindABoxAtHighQuality) {
    // A lamp low over the ground with a box beside it: the ground past the box, away from the lamp,
    // falls in its shadow; ground around the lamp on every other side (other faces of its map)
    // keeps its light. At medium quality no point light casts shadows.
    auto scene = [&](World& w, QualityLevel q, bool shadows) -> Camera& {
        renderRegistry(w).setQuality(q);
        Camera& cam = camera(w, {0, 6, -8}, {35, 0, 0});
        sun(w, {50, -30, 0}).intensity = 0.1f;
        shape(w, PrimitiveShape::Plane, {0, 0, 0}, {2, 1, 2}, Color(0.6f, 0.6f, 0.6f));
        shape(w, PrimitiveShape::Box, {1.5f, 0.5f, 0}, {1, 1, 1}, Color(0.6f, 0.6f, 0.6f));
        Light& l = lamp(w, {0, 1, 0}, 8);
        l.shadows = shadows;
        return cam;
    };
    World plain, shaded, medium;
    Camera& c0 = scene(plain, QualityLevel::High, false);
    Camera& c1 = scene(shaded, QualityLevel::High, true);
    Camera& c2 = scene(medium, QualityLevel::Medium, true);
    Bitmap a = render(plain, "unshadowed"), b = render(shaded, "lamp-shadow"), m = render(medium, "medium");
    for (Vector3 behind : {Vector3(3, 0, 0), Vector3(4, 0, 0.3f)})
        EXPECT_LT(at(b, c1, behind).sum(), at(a, c0, behind).sum() - 60) << behind.x;
    for (Vector3 open : {Vector3(-2.5f, 0, 0), Vector3(0, 0, -2), Vector3(0, 0, 2.5f),
                         Vector3(0.3f, 0, -0.3f), Vector3(1.5f, 0, -2)})
        EXPECT_LT(distance(at(b, c1, open), at(a, c0, open)), 8) << open.x << "," << open.z;
    EXPECT_LT(distance(at(m, c2, {3, 0, 0}), at(a, c0, {3, 0, 0})), 8);

    // Looking straight down, a lamp behind and a box between it and the ground, both out of view:
    // the box still shadows the ground the camera sees.
    auto unseen = [&](World& w, bool cast) -> Camera& {
        renderRegistry(w).setQuality(QualityLevel::High);
        Camera& cam = camera(w, {0, 3, 0}, {90, 0, 0}); // no sun, so the box is in no sun map
        shape(w, PrimitiveShape::Plane, {0, 0, 0}, {2, 1, 2}, Color(0.6f, 0.6f, 0.6f));
        shape(w, PrimitiveShape::Box, {0, 2.2f, -2.8f}, {0.6f, 0.6f, 0.6f}, Color(0.6f, 0.6f, 0.6f))
            .castShadows = cast;
        Light& l = lamp(w, {0, 3, -4}, 14);
        l.intensity = 4;
        l.shadows = true;
        return cam;
    };
    World open, blocked;
    Camera& co = unseen(open, false);
    Camera& cb = unseen(blocked, true);
    Bitmap o = render(open, "unseen-open"), k = render(blocked, "unseen-blocked");
    Vector3 v = cb.worldToViewportPoint({0, 2.5f, -2.8f});
    EXPECT_TRUE(v.x < 0 || v.x > 1 || v.y < 0 || v.y > 1) << "the box stands outside the view";
    EXPECT_LT(at(k, cb, {0, 0, 0.5f}).sum(), at(o, co, {0, 0, 0.5f}).sum() - 40);
    EXPECT_LT(distance(at(k, cb, {1.2f, 0, -1}), at(o, co, {1.2f, 0, -1})), 8);
}

TEST_F(LookPicture, BoxesWithTenTexturesDrawInOneCallPerPassAndAnOddSizedTextureShows) {
    // The ten shipped textures on ten boxes in a row, unlit so the picture is the textures' own
    // colours, casting shadows; below them a box with a 37 x 23 texture, red on its left part and
    // blue on its right.
    World w;
    RenderSystem& rs = w.system<RenderSystem>();
    rs.textures().setRoot(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data" / "assets");
    Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
    cam.orthographic = true;
    cam.orthographicSize = 6;
    sun(w, {50, 30, 0});
    const char* names[] = {"brick", "camouflage",   "concrete", "dirt", "glass",
                           "grass", "metal_plates", "sand",     "skin", "wood"};
    for (int i = 0; i < 10; ++i) {
        MeshRenderer& box =
            shape(w, PrimitiveShape::Box, {float(i) * 2 - 9, 2, 0}, {1.6f, 1.6f, 1.6f}, Color::white());
        box.material.texture.path = std::string("textures/") + names[i] + ".png";
        box.material.unlit = true;
    }
    Bitmap odd;
    odd.width = 37;
    odd.height = 23;
    for (int y = 0; y < odd.height; ++y)
        for (int x = 0; x < odd.width; ++x) {
            uint8_t px[4] = {uint8_t(x < 18 ? 230 : 20), 20, uint8_t(x < 18 ? 20 : 230), 255};
            odd.rgba.insert(odd.rgba.end(), px, px + 4);
        }
    rs.textures().add("odd", odd);
    MeshRenderer& oddBox = shape(w, PrimitiveShape::Box, {0, -3, 0}, {4, 4, 1}, Color::white());
    oddBox.material.texture.path = "odd";
    oddBox.material.unlit = true;
    Bitmap img = render(w, "arrays");

    // The ten boxes: one call; the odd texture's box: one more; the shadow map: one for the kind in
    // each of the two cascades; the full-screen pass.
    EXPECT_EQ(rs.drawCalls(), 5);
    EXPECT_EQ(rs.stats().shadowDrawCalls, 2);

    // Each box shows its own texture: its face's mean colour is near that texture's mean.
    auto meanOf = [](const Bitmap& b, int x0, int y0, int x1, int y1) {
        long r = 0, g = 0, bl = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                Rgb p = pixel(b, x, y);
                r += p.r, g += p.g, bl += p.b;
            }
        return Rgb{int(r / n), int(g / n), int(bl / n)};
    };
    std::vector<Rgb> expected;
    for (const char* n : names) {
        Bitmap t;
        std::string error;
        ASSERT_TRUE(loadImageFile(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data" / "assets" /
                                      "textures" / (std::string(n) + ".png"),
                                  t, error))
            << error;
        expected.push_back(meanOf(t, 0, 0, t.width, t.height));
    }
    for (int i = 0; i < 10; ++i) {
        Vector3 c = cam.worldToScreenPoint({float(i) * 2 - 9, 2, -0.8f});
        int x = int(c.x), y = img.height - 1 - int(c.y);
        Rgb seen = meanOf(img, x - 9, y - 9, x + 9, y + 9);
        int own = distance(seen, expected[size_t(i)]);
        EXPECT_LT(own, 45) << names[i];
        for (int j = 0; j < 10; ++j) {
            if (distance(expected[size_t(j)], expected[size_t(i)]) <= 3 * own + 30) continue;
            EXPECT_GT(distance(seen, expected[size_t(j)]), own) << names[i] << " looks like " << names[j];
        }
    }
    // The odd texture's two colours each cover a good part of its box's face (not white, not one
    // colour smeared over it).
    int red = 0, blue = 0, total = 0;
    for (float y = -4.6f; y <= -1.4f; y += 0.2f)
        for (float x = -1.6f; x <= 1.6f; x += 0.2f, ++total) {
            Rgb p = at(img, cam, {x, y, -0.5f});
            red += p.r > 180 && p.b < 60;
            blue += p.b > 180 && p.r < 60;
        }
    EXPECT_GT(red, total / 3);
    EXPECT_GT(blue, total / 3);
}

TEST_F(LookPicture, TexturesReplacedOrAddedWhileTheGameRunsShowTheirNewPictures) {
    // The first frame draws a red texture on the left quad, a green one on the right and forty
    // small quads whose textures do not exist yet; the game then gives the forty their pictures
    // (the next frame grows the array for them). A frame later it replaces the red picture with
    // a blue one of its size and the green one with a yellow one of another size. The last frame
    // shows every new picture.
    auto flat = [](int side, Color c) {
        Bitmap b;
        b.width = b.height = side;
        for (int i = 0; i < side * side; ++i) {
            uint8_t px[4] = {uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), 255};
            b.rgba.insert(b.rgba.end(), px, px + 4);
        }
        return b;
    };
    auto boxColor = [](int i) { return Color(float(i) / 40, 1 - float(i) / 40, float(i % 2)); };
    World w;
    RenderSystem& rs = w.system<RenderSystem>();
    Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
    cam.orthographic = true;
    cam.orthographicSize = 5;
    rs.textures().add("swap", flat(8, Color(1, 0, 0)));
    rs.textures().add("resize", flat(8, Color(0, 1, 0)));
    auto quad = [&](Vector3 at, float size, const char* texture) {
        MeshRenderer& q = shape(w, PrimitiveShape::Quad, at, {size, size, 1}, Color::white());
        q.material.texture.path = texture;
        q.material.unlit = true;
    };
    quad({-4, 2, 0}, 3, "swap");
    quad({4, 2, 0}, 3, "resize");
    std::vector<std::string> late;
    for (int i = 0; i < 40; ++i)
        late.push_back("late" + std::to_string(i));
    for (int i = 0; i < 40; ++i)
        quad({float(i % 10) - 4.5f, -1.0f - float(i / 10), 0}, 0.8f, late[size_t(i)].c_str());
    bool added = false, changed = false;
    int64_t addedAt = 0;
    rs.builder().addOverlay(0, [&](UiBatch&) {
        int64_t frame = w.time().frameCount();
        if (!added) {
            added = true;
            addedAt = frame;
            for (int i = 0; i < 40; ++i)
                rs.textures().add(late[size_t(i)], flat(8, boxColor(i)));
        }
        // After the frame in which the forty first drew (and the array grew).
        if (!changed && frame >= addedAt + 2) {
            changed = true;
            rs.textures().add("swap", flat(8, Color(0, 0, 1)));
            rs.textures().add("resize", flat(16, Color(1, 1, 0)));
        }
    });
    app::WindowOptions o;
    o.width = 320;
    o.height = 180;
    o.screenshotPath = (dir / "changed.png").string();
    o.frames = 4;
    ASSERT_EQ(app::runWindowed(w, o), 0);
    ASSERT_TRUE(added && changed);
    Bitmap img;
    std::string error;
    ASSERT_TRUE(loadImageFile(o.screenshotPath, img, error)) << error;
    EXPECT_LT(distance(at(img, cam, {-4, 2, -0.1f}), {0, 0, 255}), 12);
    EXPECT_LT(distance(at(img, cam, {4, 2, -0.1f}), {255, 255, 0}), 12);
    for (int i = 0; i < 40; ++i) {
        Color c = boxColor(i);
        Rgb want{int(c.r * 255), int(c.g * 255), int(c.b * 255)};
        EXPECT_LT(distance(at(img, cam, {float(i % 10) - 4.5f, -1.0f - float(i / 10), -0.1f}), want), 12)
            << i;
    }
}

TEST_F(LookPicture, AnAdditiveFlashBrightensAndAnAlphaSmokeDarkensWhatIsBehindIt) {
    // A grey wall; before it, the effects' sheet drawn as a glowing flash on the left and a dark
    // smoke puff on the right, against the same wall without them.
    auto scene = [&](World& w, bool effects) -> Camera& {
        w.system<RenderSystem>().textures().setRoot(std::filesystem::path(FIELDOPS_SOURCE_DIR) / "data" /
                                                    "assets");
        Camera& cam = camera(w, {0, 0, -10}, {0, 0, 0});
        sun(w, {30, 20, 0});
        shape(w, PrimitiveShape::Quad, {0, 0, 0}, {12, 8, 1}, Color(0.45f, 0.45f, 0.45f));
        if (!effects) return cam;
        auto puff = [&](Vector3 at, ParticleBlend blend, int cell, Color c) {
            SceneObject& o = w.createObject("fx");
            o.transform().setPosition(at);
            auto& p = o.addComponent<ParticleSystem>();
            p.playOnAwake = false;
            p.startSpeed = 0;
            p.startLifetime = 1000;
            p.startSize = 2.5f;
            p.startColor = p.endColor = c;
            p.blend = blend;
            p.texture.path = "sprites/fx/effects.png";
            p.sheetColumns = p.sheetRows = 4;
            p.sheetFrame = cell;
            p.emit(1);
        };
        puff({-2.5f, 0, -1}, ParticleBlend::Additive, 7, Color(1, 0.7f, 0.35f, 1));     // glow
        puff({2.5f, 0, -1}, ParticleBlend::Alpha, 0, Color(0.15f, 0.15f, 0.15f, 0.9f)); // smoke
        return cam;
    };
    World plain, withEffects;
    Camera& cam = scene(plain, false);
    scene(withEffects, true);
    Bitmap before = render(plain, "no-effects"), after = render(withEffects, "effects");
    const Rgb wallLeft = at(before, cam, {-2.5f, 0, 0}), wallRight = at(before, cam, {2.5f, 0, 0});
    const Rgb flash = at(after, cam, {-2.5f, 0, 0}), smoke = at(after, cam, {2.5f, 0, 0});
    EXPECT_GT(flash.sum(), wallLeft.sum() + 150);
    EXPECT_GT(flash.r, flash.b + 40); // its warm colour
    EXPECT_GE(flash.b, wallLeft.b);   // added light never darkens a channel, as painting over would
    EXPECT_LT(smoke.sum(), wallRight.sum() - 100);
    // Away from both the wall is as it was.
    EXPECT_LE(distance(at(after, cam, {0, 3, 0}), at(before, cam, {0, 3, 0})), 6);
}

} // namespace
