// What a frame submits, without a graphics context: culling, batching, ordering, lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/render/FrameBuilder.h"
#include "engine/render/MeshLibrary.h"
#include "engine/render/Meshes.h"
#include "engine/render/UiBatch.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;

namespace {

// Shared set-up for the frame tests: one world, its tables and the list that receives the frame.
// The root folders do not exist, so no image can come from disk and a texture has pixels only
// after textures.add. The builder is constructed from the two tables, which therefore have to be
// declared above it.
struct BuilderFixture : ::testing::Test {
    TestWorld world;
    TextureTable textures{"/nonexistent"};
    MeshLibrary meshes{"/nonexistent"};
    FrameBuilder builder{textures, meshes};
    DrawList list;

    // No rotation is set, so the camera looks along +z and the default position sees shapes around
    // the origin from ten units away.
    Camera& camera(Vector3 at = {0, 0, -10}) {
        SceneObject& o = world.createObject("cam");
        o.transform().setPosition(at);
        return o.addComponent<Camera>();
    }
    // An alpha below 1 in c makes the shape transparent, which sends it down the merged path and
    // not into instanced mesh commands. An empty texture path means untextured.
    MeshRenderer& shape(PrimitiveShape s, Vector3 at, Color c = Color::white(), const char* texture = "") {
        SceneObject& o = world.createObject("shape");
        o.transform().setPosition(at);
        auto& r = o.addComponent<MeshRenderer>();
        r.shape = s;
        r.material.color = c;
        r.material.texture.path = texture;
        return r;
    }
    // Each build reuses the same list, and the counts read afterwards belong to the latest frame
    // alone.
    void build() { builder.build(world, list, nullptr); }
    // Returns pointers into list.commands, so they must be dropped before the next build. Merged
    // transparent shapes have another kind and are left out; decals and shadow-only casters are
    // included.
    std::vector<const DrawCommand*> meshCommands() const {
        std::vector<const DrawCommand*> out;
        for (auto& c : list.commands)
            if (c.kind == DrawKind::Mesh) out.push_back(&c);
        return out;
    }
    // Adds up instances, not calls, and counts shadow-only ones too: five calls of 200 make 1000.
    int instancesDrawn() const {
        int n = 0;
        for (auto* c : meshCommands())
            n += int(c->count);
        return n;
    }
};

// Fills all four channels, alpha included, with one value. Most tests care only about the size,
// since images of equal size become layers of one texture array. The sizes are widened before
// multiplying so the product is not computed in int.
Bitmap flatImage(int width, int height, uint8_t value) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.rgba.assign(size_t(width) * size_t(height) * 4, value);
    return b;
}

TEST_F(BuilderFixture, ShapesOfOneKindDrawInOneCallPerPassWhateverTheirTexturesOfOneSize) {
    // Far enough back for the whole grid, 40 columns by 25 rows around the axis, to be in view.
    camera({0, 0, -60});
    world.createObject("sun").addComponent<Light>().transform().setEulerAngles({50, 30, 0});
    const PrimitiveShape shapes[] = {PrimitiveShape::Box, PrimitiveShape::Sphere, PrimitiveShape::Capsule,
                                     PrimitiveShape::Cylinder, PrimitiveShape::Quad};
    std::vector<std::string> names;
    for (int t = 0; t < 20; ++t) {
        names.push_back("t" + std::to_string(t) + ".png");
        textures.add(names.back(), flatImage(16, 16, uint8_t(t * 10)));
    }
    textures.add("relief.png", flatImage(16, 16, 128));
    int untextured = 10; // the shadow-only casters below need no texture
    for (int i = 0; i < 1000; ++i) {
        // Colours differ per shape: colour is per instance, so it never splits a batch.
        Color c(float(i % 7) / 7, 0.5f, 1);
        // Some untextured, one texture that does not load (drawn untextured), some normal-mapped.
        const char* tex = i % 9 == 0 ? "" : i % 11 == 0 ? "missing.png" : names[size_t(i / 5) % 20].c_str();
        // Counts on along with the choice above: 112 multiples of 9 and 91 of 11, less the 11 that
        // are both, make 192. With the 10 casters added later that is 202.
        untextured += i % 9 == 0 || i % 11 == 0;
        // The shape follows i % 5 and the texture i / 5, so each kind meets all twenty textures.
        // Using i % 20 for the texture would give each kind only four and prove much less about
        // batching.
        MeshRenderer& r = shape(shapes[i % 5], {float(i % 40) - 20, float(i / 40) - 12, 0}, c, tex);
        // The relief map has the size of the colour textures, so it becomes one more layer of the
        // same array and does not split the batches.
        if (i % 3 == 0) r.material.normalMap.path = "relief.png";
    }
    // Casters behind the camera, in the shadow map only.
    for (int i = 0; i < 10; ++i)
        shape(shapes[i % 5], {float(i), 0, -62});
    build();
    auto cmds = meshCommands();
    int seen = 0;
    for (auto* c : cmds) {
        if (c->shadowOnly) continue;
        ++seen;
        // 1000 shapes over five kinds make 200 in a single call, whatever their colours, textures
        // and normal maps.
        EXPECT_EQ(c->count, 200u);
        EXPECT_EQ(c->textureArray, textures.slot(textures.idFor("t0.png")).array);
        EXPECT_EQ(c->normalArray, c->textureArray) << "textures and normal maps of one size share an array";
    }
    EXPECT_EQ(seen, 5);
    // The 1000 shapes in view plus the 10 casters behind the camera. The mesh count below leaves
    // those casters out.
    EXPECT_EQ(instancesDrawn(), 1010);
    EXPECT_EQ(builder.stats().meshesDrawn, 1000);
    // High quality: two sun cascades.
    EXPECT_EQ(builder.stats().shadowDrawCalls, 10)
        << "seen and unseen casters of a kind in one run a cascade";
    // Each instance names its own texture's layer, or says it has none.
    std::vector<bool> layerSeen(21);
    for (auto* c : cmds)
        for (uint32_t k = c->first; k < c->first + c->count; ++k) {
            // A command covers count instances from first on. A first surface value at or above
            // kUntexturedFlag says that the instance has no colour texture, so its layer is not
            // recorded. Valid layers run from 0 to 20: twenty colour textures and the relief map.
            const MeshInstance& inst = list.instances[k];
            if (inst.surface[0] < kUntexturedFlag) layerSeen[size_t(inst.layers[0])] = true;
            EXPECT_LT(inst.layers[0], 21);
        }
    for (int t = 0; t < 20; ++t) {
        uint32_t layer = textures.slot(textures.idFor(names[size_t(t)])).layer;
        EXPECT_TRUE(layerSeen[layer]) << names[size_t(t)];
    }
    int missing = 0;
    for (const MeshInstance& inst : list.instances)
        missing += inst.surface[0] >= kUntexturedFlag;
    // The flag is counted over all instances, so missing.png has to be marked untextured just like
    // an empty path.
    EXPECT_EQ(missing, untextured);

    // Textures of another size go to an array of their own: boxes with one now take two calls,
    // the shadow map still one per kind.
    textures.add("big.png", flatImage(32, 32, 200));
    for (int i = 0; i < 5; ++i)
        shape(PrimitiveShape::Box, {float(i), 5, 0}, Color::white(), "big.png");
    build();
    seen = 0;
    for (auto* c : meshCommands())
        seen += !c->shadowOnly;
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(builder.stats().shadowDrawCalls, 10);
    EXPECT_NE(textures.slot(textures.idFor("big.png")).array, textures.slot(textures.idFor("t0.png")).array);
}

TEST_F(BuilderFixture, ShapesOutsideTheViewOrItsLayersAreNotSubmitted) {
    Camera& cam = camera();
    shape(PrimitiveShape::Box, {0, 0, 0});                       // ahead
    shape(PrimitiveShape::Box, {0, 0, -20});                     // behind
    shape(PrimitiveShape::Box, {500, 0, 0});                     // far off to the side
    shape(PrimitiveShape::Box, {0, 0, 2000});                    // past the far plane
    MeshRenderer& big = shape(PrimitiveShape::Box, {0, 30, 10}); // only its scaled bounds reach in
    // Scaled by 50 the box reaches 25 units from its centre, so its lower side comes down from y =
    // 30 to y = 5. Culling by the centre or by the unscaled size would lose it.
    big.transform().setLocalScale({50, 50, 50});
    MeshRenderer& layered = shape(PrimitiveShape::Sphere, {1, 0, 0});
    layered.object().setLayer(8);
    build();
    // Drawn are the box ahead, the scaled box and the sphere. The boxes behind, to the side and
    // past the far plane make up the three culled.
    EXPECT_EQ(instancesDrawn(), 3);
    EXPECT_EQ(builder.stats().meshesCulled, 3);
    // The mask has one bit per layer. Clearing bit 8 hides the sphere alone and takes the count
    // from 3 to 2.
    cam.cullingMask = ~(1 << 8);
    build();
    EXPECT_EQ(instancesDrawn(), 2);
}

TEST_F(BuilderFixture, CastersTheCameraDoesNotSeeGoToTheShadowMapAlone) {
    camera();
    world.createObject("sun").addComponent<Light>().transform().setEulerAngles({50, 30, 0});
    shape(PrimitiveShape::Box, {0, 0, 0}).material.color = Color(1, 0, 0); // seen
    shape(PrimitiveShape::Box, {2, 0, 0}).shadowsOnly = true;              // in view, shadow only
    shape(PrimitiveShape::Box, {0, 0, -12});                               // behind, in the map
    shape(PrimitiveShape::Box, {0, 0, -900});                              // behind, past the map
    shape(PrimitiveShape::Box, {1, 0, -12}).castShadows = false;
    shape(PrimitiveShape::Sphere, {-1, 0, -12}, Color(1, 1, 1, 0.5f)); // see-through: no shadow
    // Not drawn for the camera because of shadowsOnly and not in the shadow map because of
    // castShadows, so it is submitted nowhere and counts as culled.
    MeshRenderer& off = shape(PrimitiveShape::Box, {0, 0, 0});
    off.shadowsOnly = true;
    off.castShadows = false;
    // Sums the instances of either the commands the camera sees or those meant for the shadow map
    // only.
    auto count = [&](bool shadowOnly) {
        int n = 0;
        for (auto* c : meshCommands())
            if (c->shadowOnly == shadowOnly) n += int(c->count);
        return n;
    };
    build();
    EXPECT_EQ(count(false), 1);
    EXPECT_EQ(count(true), 2);
    EXPECT_EQ(builder.stats().meshesDrawn, 1);
    EXPECT_EQ(builder.stats().shadowOnlyMeshes, 2);
    // The seven shapes divide into one drawn, two for the shadow map and four culled: the one past
    // the map, the one that casts nothing, the see-through sphere and the one with both switches
    // against it.
    EXPECT_EQ(builder.stats().meshesCulled, 4);
    int seenCommands = 0;
    for (auto* c : meshCommands())
        seenCommands += !c->shadowOnly;
    // drawCalls leaves out the shadow-only commands, which are reported through the builder's
    // statistics.
    EXPECT_EQ(list.drawCalls(), seenCommands + int(list.ui.commands().size()));
    // Without shadows nothing unseen is submitted.
    world.createObject("settings").addComponent<RenderSettings>().shadows = false;
    build();
    EXPECT_EQ(count(false), 1);
    // The shadowsOnly box goes as well, although it stands in view, because without a shadow map
    // it has nothing to be drawn into.
    EXPECT_EQ(count(true), 0);
}

TEST_F(BuilderFixture, TransparentShapesDrawAfterOpaqueOnesFarthestFirstMergedUntilATextureArrayChanges) {
    camera();
    // Two images of one size and a third of another: the first two can share a call and the third
    // forces a new one.
    textures.add("glass.png", flatImage(8, 8, 90));
    textures.add("tint.png", flatImage(8, 8, 160));
    textures.add("smoke.png", flatImage(16, 16, 200));
    shape(PrimitiveShape::Box, {0, 0, 1}, Color(1, 0, 0, 0.5f));
    shape(PrimitiveShape::Box, {0, 0, 8}, Color(0, 1, 0, 0.5f), "glass.png");
    shape(PrimitiveShape::Sphere, {0, 0, 4}, Color(0, 0, 1, 0.5f));
    shape(PrimitiveShape::Capsule, {0, 0, 5}, Color(0, 0, 1, 0.5f), "tint.png");
    shape(PrimitiveShape::Sphere, {0, 0, 3}, Color(0, 0, 1, 0.5f), "smoke.png");
    // The farthest shape of all, yet it has to come first because it is opaque and writes depth.
    shape(PrimitiveShape::Box, {0, 0, 30}, Color(1, 1, 1, 1));
    build();
    ASSERT_EQ(list.commands.size(), 3u);
    const DrawCommand& opaque = list.commands[0];
    EXPECT_EQ(opaque.kind, DrawKind::Mesh);
    EXPECT_EQ(opaque.blend, BlendMode::Opaque);
    EXPECT_TRUE(opaque.depthWrite);
    // Far to near: glass box (8), tinted capsule (5, another texture of the glass's size), plain
    // sphere (4) in one call; the smoke texture, of another size, needs a second, which the plain
    // box (1) joins.
    const DrawCommand& glass = list.commands[1];
    const DrawCommand& smoke = list.commands[2];
    for (const DrawCommand* c : {&glass, &smoke}) {
        EXPECT_EQ(c->kind, DrawKind::MergedMesh);
        EXPECT_EQ(c->blend, BlendMode::Alpha);
        EXPECT_FALSE(c->depthWrite);
    }
    TextureSlot glassSlot = textures.slot(textures.idFor("glass.png"));
    TextureSlot tintSlot = textures.slot(textures.idFor("tint.png"));
    EXPECT_EQ(glass.textureArray, glassSlot.array);
    EXPECT_EQ(tintSlot.array, glassSlot.array);
    EXPECT_EQ(smoke.textureArray, textures.slot(textures.idFor("smoke.png")).array);
    EXPECT_NE(smoke.textureArray, glass.textureArray);
    // Reads the depth of the vertex behind the k-th index of a command. Merged vertices are
    // already in world space, so their z can be compared with the position the shape was placed
    // at.
    auto depthOf = [&](const DrawCommand& c, size_t k) {
        return list.mergedVertices[list.mergedIndices[c.first + k]].position.z;
    };
    size_t boxIndices = makePrimitive(PrimitiveShape::Box).indices.size();
    size_t capsuleIndices = makePrimitive(PrimitiveShape::Capsule).indices.size();
    size_t sphereIndices = makePrimitive(PrimitiveShape::Sphere).indices.size();
    // The merged shapes lie one after another in the index list, so the capsule starts at
    // boxIndices and the sphere at boxIndices + capsuleIndices. The offsets below depend on that
    // far-to-near order.
    ASSERT_EQ(glass.count, boxIndices + capsuleIndices + sphereIndices);
    ASSERT_EQ(smoke.count, sphereIndices + boxIndices);
    // A vertex can lie up to half a unit from the centre of its shape; the tolerance adds a little
    // for rounding.
    EXPECT_NEAR(depthOf(glass, 0), 8, 0.51f);
    EXPECT_NEAR(depthOf(glass, boxIndices), 5, 0.51f);
    EXPECT_NEAR(depthOf(glass, boxIndices + capsuleIndices), 4, 0.51f);
    auto layerOf = [&](const DrawCommand& c, size_t k) {
        return list.mergedVertices[list.mergedIndices[c.first + k]].layer;
    };
    // The layer travels in each vertex as a float, which lets shapes with different textures of
    // one array share a call.
    EXPECT_EQ(layerOf(glass, 0), float(glassSlot.layer));
    EXPECT_EQ(layerOf(glass, boxIndices), float(tintSlot.layer));
    EXPECT_NE(glassSlot.layer, tintSlot.layer);
    EXPECT_NEAR(depthOf(smoke, 0), 3, 0.51f);
    EXPECT_NEAR(depthOf(smoke, sphereIndices), 1, 0.51f);
    // Untextured vertices say so, so the bound texture does not tint them.
    EXPECT_EQ(list.mergedVertices[list.mergedIndices[smoke.first + sphereIndices]].flags,
              kLitFlag + kUntexturedFlag);
}

TEST_F(BuilderFixture, OnlyEnabledRenderersOnActiveObjectsAreDrawnAndDestroyedOnesLeave) {
    camera();
    MeshRenderer& a = shape(PrimitiveShape::Box, {0, 0, 0});
    MeshRenderer& b = shape(PrimitiveShape::Box, {1, 0, 0});
    MeshRenderer& c = shape(PrimitiveShape::Box, {-1, 0, 0});
    build();
    EXPECT_EQ(instancesDrawn(), 3);
    // The two ways to switch a renderer off, through the component itself and through its object.
    // Both have to be reversible, as the end of the test shows.
    a.setEnabled(false);
    b.object().setActive(false);
    build();
    EXPECT_EQ(instancesDrawn(), 1);
    world.destroy(c.object());
    // destroy takes effect during the step. The reference c must not be used after it.
    world.step();
    build();
    EXPECT_EQ(instancesDrawn(), 0);
    a.setEnabled(true);
    b.object().setActive(true);
    build();
    EXPECT_EQ(instancesDrawn(), 2);
}

TEST_F(BuilderFixture, CamerasDrawInDepthOrderAndAFrameWithoutOneIsUiAlone) {
    int overlayCalls = 0;
    builder.addOverlay(0, [&](UiBatch& ui) {
        // Counts the callback runs, which must happen even though the first frame has no camera.
        ++overlayCalls;
        ui.drawRect({0, 0, 10, 10}, Color::red());
    });
    shape(PrimitiveShape::Box, {0, 0, 0});
    build();
    // With no camera the box is submitted nowhere, so the overlay's single rectangle makes the
    // only draw call.
    EXPECT_TRUE(list.passes.empty());
    EXPECT_EQ(list.ui.quadCount(), 1u);
    EXPECT_EQ(list.drawCalls(), 1);
    EXPECT_EQ(overlayCalls, 1);

    // The camera that draws last is made first, so sorting by depth cannot be confused with the
    // order of creation. Its different clear mode is how the passes are told apart below.
    Camera& front = camera();
    front.depth = 10;
    front.clearFlags = CameraClearFlags::Depth;
    Camera& back = camera();
    back.depth = -1;
    Camera& off = camera();
    off.setEnabled(false);
    build();
    ASSERT_EQ(list.passes.size(), 2u);
    EXPECT_EQ(list.passes[0].clear, CameraClearFlags::SolidColor);
    EXPECT_EQ(list.passes[1].clear, CameraClearFlags::Depth);
    // The box once for each of the two enabled cameras, plus one call for the overlay. The
    // disabled camera adds neither a pass nor a call.
    EXPECT_EQ(list.drawCalls(), 3);
    (void)off;
}

TEST_F(BuilderFixture, LightAndFogComeFromTheFirstEnabledComponents) {
    camera();
    build();
    // With neither a light nor settings in the world, the pass gets neutral values: no fog and a
    // black light.
    EXPECT_EQ(list.passes[0].fog, FogKind::None);
    EXPECT_EQ(list.passes[0].lightColor, Color::black());
    SceneObject& sun = world.createObject("sun");
    sun.transform().setEulerAngles({90, 0, 0}); // straight down
    Light& light = sun.addComponent<Light>();
    light.color = Color(1, 0.5f, 0.25f);
    light.intensity = 2;
    RenderSettings& settings = world.createObject("settings").addComponent<RenderSettings>();
    settings.fog = true;
    settings.fogMode = FogMode::Linear;
    settings.fogStartDistance = 10;
    settings.fogEndDistance = 5; // inverted: kept a proper range
    settings.ambientLight = Color(0.1f, 0.2f, 0.3f);
    build();
    const CameraPass& p = list.passes[0];
    // The light shines along its forward axis, and a turn of 90 degrees about x points that axis
    // down, to y = -1.
    EXPECT_NEAR(p.lightDirection.y, -1, 1e-5f);
    // Intensity multiplies all four channels, alpha included: (1, 0.5, 0.25, 1) times 2 gives (2,
    // 1, 0.5, 2).
    EXPECT_EQ(p.lightColor, Color(2, 1, 0.5f, 2));
    EXPECT_EQ(p.ambient, Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(p.fog, FogKind::Linear);
    EXPECT_GT(p.fogEnd, p.fogStart);
}

TEST_F(BuilderFixture, PointLightsNearestTheCameraWinUpToTheQualityBudget) {
    camera({0, 0, 0});
    // Twelve lamps ahead at 2, 4, ... 24 m, made in a shuffled order; one behind the camera, one
    // switched off and one with no range never count.
    for (int i : {5, 0, 11, 3, 8, 1, 10, 6, 2, 9, 4, 7}) {
        SceneObject& o = world.createObject("lamp");
        o.transform().setPosition({0, 0, 2.0f * float(i + 1)});
        Light& l = o.addComponent<Light>();
        l.type = LightType::Point;
        l.range = 1;
        // The intensity follows the distance, so position and colour can be matched later: the
        // lamp at 6 m must arrive with a red of 3.
        l.intensity = float(i + 1);
    }
    auto extra = [&](Vector3 at, float intensity, float range) {
        SceneObject& o = world.createObject("extra");
        o.transform().setPosition(at);
        Light& l = o.addComponent<Light>();
        l.type = LightType::Point;
        l.intensity = intensity;
        l.range = range;
    };
    // With a range of 1 its light ends at z = -4, still behind the camera, so it cannot touch
    // anything in view.
    extra({0, 0, -5}, 1, 1);
    // This lamp and the next stand nearer than the first real one at 2 m. If either counted it
    // would take the first slot and shift all the positions checked below.
    extra({0, 0, 1}, 0, 5);
    // NaN makes every ordering comparison false, so a plain test for a range of 0 or less would
    // let this light through.
    extra({0, 0, 1.5f}, 1, std::nanf(""));
    for (auto [quality, budget] :
         {std::pair{QualityLevel::High, 8}, {QualityLevel::Medium, 4}, {QualityLevel::Low, 2}}) {
        renderRegistry(world).setQuality(quality);
        build();
        const CameraPass& p = list.passes[0];
        ASSERT_EQ(p.pointLightCount, budget);
        // The lights are also expected in order, nearest first: the low budget of 2 leaves the
        // lamps at 2 m and 4 m.
        for (int i = 0; i < budget; ++i) {
            EXPECT_NEAR(p.pointLights[i].position.z, 2.0f * float(i + 1), 1e-5f);
            EXPECT_NEAR(p.pointLights[i].color.r, 1.0f * float(i + 1), 1e-4f); // colour times intensity
        }
    }
}

TEST_F(BuilderFixture, ParticlesLinesAndDecalsBatchByBlendAndTexture) {
    camera();
    for (int i = 0; i < 3; ++i) {
        SceneObject& o = world.createObject("fx");
        auto& ps = o.addComponent<ParticleSystem>();
        ps.seed = 7;
        // Two systems blend by alpha and the third adds its colour, so the particles alone need
        // two calls.
        ps.blend = i == 2 ? ParticleBlend::Additive : ParticleBlend::Alpha;
        ps.emit(10);
    }
    SceneObject& lineObj = world.createObject("line");
    auto& line = lineObj.addComponent<LineRenderer>();
    // Three points give two segments, and each segment becomes one quad of four vertices in the
    // effect buffer.
    line.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    SceneObject& decalObj = world.createObject("decal");
    decalObj.addComponent<Decal>().material.color = Color(0, 0, 0, 0.8f);
    renderRegistry(world).drawLine({0, 0, 0}, {0, 1, 0}, Color::green());
    // The last argument turns the depth test off, which puts this line into a command of its own.
    renderRegistry(world).drawLine({0, 0, 0}, {1, 1, 0}, Color::green(), 0, false);
    build();
    int fxAlpha = 0, fxAdd = 0, lines = 0, decals = 0;
    for (auto& c : list.commands) {
        if (c.kind == DrawKind::FxQuads) (c.blend == BlendMode::Additive ? fxAdd : fxAlpha)++;
        if (c.kind == DrawKind::Lines) ++lines;
        // Decals are ordinary mesh commands; the polygon offset is what sets them apart here.
        if (c.kind == DrawKind::Mesh && c.polygonOffset) ++decals;
    }
    EXPECT_EQ(fxAlpha, 2); // the two alpha particle systems together, then the line ribbon
    EXPECT_EQ(fxAdd, 1);
    EXPECT_EQ(lines, 2); // depth-tested and on-top debug lines
    EXPECT_EQ(decals, 1);
    EXPECT_EQ(list.fxVertices.size(), (30 + 2) * 4u);
    // Debug lines of no duration go once the frame is drawn.
    world.step();
    // The step has passed the lines' duration of 0, so this frame must not contain them.
    build();
    EXPECT_TRUE(list.lineVertices.empty());
}

TEST_F(BuilderFixture, EffectsOnOneSheetDrawInOneCallPerBlendWhicheverCellsTheyShow) {
    camera();
    const char* sheet = "sprites/fx/effects.png";
    for (int i = 0; i < 6; ++i) {
        SceneObject& o = world.createObject("fx");
        // The depths repeat every three systems while the blend alternates, so each depth holds
        // one system of each blend. Drawing strictly by distance would switch back and forth; one
        // call per blend is what must come out.
        o.transform().setPosition({float(i), 0, float(i % 3)});
        auto& ps = o.addComponent<ParticleSystem>();
        ps.seed = 7;
        ps.texture.path = sheet;
        ps.sheetColumns = ps.sheetRows = 4;
        // Cells 0 to 10 of the sixteen on a 4 by 4 sheet, a different one for each system.
        ps.sheetFrame = i * 2;
        ps.stretch = i % 2 ? 0.05f : 0;
        ps.startRotation = 360;
        ps.blend = i % 2 ? ParticleBlend::Additive : ParticleBlend::Alpha;
        ps.emit(5);
    }
    for (int i = 0; i < 4; ++i) {
        SceneObject& o = world.createObject("mark");
        o.transform().setPosition({float(i), -1, 0});
        auto& d = o.addComponent<Decal>();
        d.material.texture.path = sheet;
        // A tiling of a quarter shows one cell and the offset picks its column: the mark with i =
        // 3 covers u from 0.75 to 1. Neither may split the batch.
        d.material.tiling = Vector2(0.25f, 0.25f);
        d.material.offset = Vector2(0.25f * float(i), 0);
    }
    build();
    int alpha = 0, additive = 0, decals = 0;
    for (auto& c : list.commands) {
        if (c.kind == DrawKind::FxQuads) (c.blend == BlendMode::Additive ? additive : alpha)++;
        if (c.kind == DrawKind::Mesh && c.polygonOffset) ++decals;
    }
    EXPECT_EQ(alpha, 1);
    EXPECT_EQ(additive, 1);
    EXPECT_EQ(decals, 1);
    // Six systems of five particles give 30 quads with four vertices each.
    EXPECT_EQ(list.fxVertices.size(), 30 * 4u);
    // Every quad samples inside one cell of the sheet.
    for (size_t q = 0; q < list.fxVertices.size(); q += 4) {
        // Vertices q and q + 2 are opposite corners of a quad. Their distance in texture space
        // must be one cell, 1/4 each way, for the rotated and the stretched particles too.
        const Vector2 a = list.fxVertices[q].uv, b = list.fxVertices[q + 2].uv;
        EXPECT_NEAR(b.x - a.x, 0.25f, 1e-6f);
        EXPECT_NEAR(b.y - a.y, 0.25f, 1e-6f);
    }
}

} // namespace
