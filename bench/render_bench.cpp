// The renderer's per-frame cost for a busy scene: 2,000 shapes and 300 UI elements.
//  - Submission: building the frame's draw list on the CPU (culling, batching, UI and text).
//  - GlSubmit: that plus the OpenGL calls and uploads, without waiting for the picture.
//  - SoftwareFrame: a whole frame drawn at 1280 x 720 in software (informative only).
// Each reports the draw calls of the frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/core/Random.h"
#include "engine/render/FrameBuilder.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/UiBatch.h"
#include "engine/render/Window.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;

namespace {

// A field of 2,000 shapes in front of the camera (some transparent, some textured, a few behind
// it) and a HUD of 300 elements: 200 images and 100 text labels.
void buildScene(World& world, FrameBuilder& builder) {
    Random random(42);
    renderRegistry(world).setScreenSize({1280, 720});
    SceneObject& cam = world.createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 8, -40});
    cam.transform().setEulerAngles({10, 0, 0});
    cam.addComponent<Camera>().farClipPlane = 500;
    SceneObject& sun = world.createObject("Sun");
    sun.transform().setEulerAngles({50, -30, 0});
    sun.addComponent<Light>();
    const PrimitiveShape shapes[] = {PrimitiveShape::Box, PrimitiveShape::Sphere, PrimitiveShape::Capsule,
                                     PrimitiveShape::Cylinder, PrimitiveShape::Quad};
    for (int i = 0; i < 2000; ++i) {
        SceneObject& o = world.createObject("shape");
        o.transform().setPosition(
            {random.range(-60.0f, 60.0f), random.range(0.0f, 20.0f), random.range(-50.0f, 150.0f)});
        o.transform().setRotation(random.rotation());
        auto& r = o.addComponent<MeshRenderer>();
        r.shape = shapes[i % 5];
        r.material.color = random.color();
        if (i % 10 == 0) r.material.color.a = 0.5f;
        if (i % 4 == 0) r.material.texture.path = "textures/crate.png";
    }
    builder.addOverlay(0, [](UiBatch& ui) {
        for (int i = 0; i < 200; ++i)
            ui.drawImage({float(i % 20) * 60, float(i / 20) * 30, 50, 20}, Color(0.2f, 0.2f, 0.2f, 0.8f),
                         kWhiteTexture, {0, 0, 1, 1}, {UiFill::Kind::Horizontal, 0.7f, false});
        TextFormat f;
        f.size = 16;
        for (int i = 0; i < 100; ++i)
            ui.drawText({float(i % 10) * 120, 400 + float(i / 10) * 30, 110, 24}, "Ammo 30/120", f);
    });
}

void Submission(benchmark::State& state) {
    World world;
    TextureTable textures("/nonexistent");
    FrameBuilder builder(textures);
    buildScene(world, builder);
    DrawList list;
    auto font = GlyphAtlas::system();
    for (auto _ : state) {
        builder.build(world, list, font.get());
        benchmark::DoNotOptimize(list.instances.data());
    }
    state.counters["draw_calls"] = builder.stats().drawCalls;
    state.counters["shapes_drawn"] = builder.stats().meshesDrawn;
    state.counters["ui_quads"] = builder.stats().uiQuads;
}
BENCHMARK(Submission)->Unit(benchmark::kMicrosecond);

void withGl(benchmark::State& state, bool finish) {
    std::string error;
    auto context = OffscreenContext::open(1280, 720, error);
    if (!context) {
        state.SkipWithError(("no offscreen context: " + error).c_str());
        return;
    }
    World world;
    RenderSystem& rs = world.system<RenderSystem>();
    buildScene(world, rs.builder());
    if (!rs.attach(OffscreenContext::procAddress, context->es(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    world.step(1.0f / 60); // first frame: uploads and atlas baking
    for (auto _ : state) {
        rs.onFrameEnd();
        if (finish) rs.gl().readPixels(1, 1); // waits for the frame
    }
    state.counters["draw_calls"] = rs.drawCalls();
    rs.detach();
}

void GlSubmit(benchmark::State& state) {
    withGl(state, false);
}
BENCHMARK(GlSubmit)->Unit(benchmark::kMicrosecond);

void SoftwareFrame(benchmark::State& state) {
    withGl(state, true);
}
BENCHMARK(SoftwareFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
