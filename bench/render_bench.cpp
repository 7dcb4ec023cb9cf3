// The renderer's per-frame cost for a busy scene: 2,000 shapes and 300 UI elements.
//  - Submission: building the frame's draw list on the CPU (culling, batching, UI and text).
//  - SoftwareFrame: a whole frame drawn at 1280 x 720 in software (informative only).
// Each reports the draw calls of the frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "AllocCounter.h"
#include "engine/core/Random.h"
#include "engine/render/FrameBuilder.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/UiBatch.h"
#include "engine/render/Window.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UISystem.h"
#include "engine/view/Camera.h"
#include "engine/view/Light.h"
#include "engine/view/MeshRenderer.h"
#include "engine/view/RenderRegistry.h"

using namespace engine;

namespace {

// A field of 2,000 shapes in front of the camera (some transparent, some textured, a few behind
// it) and a HUD of 300 elements: 200 images and 100 text labels. The crate texture is made here.
void buildScene(World& world) {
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
    Bitmap crate;
    crate.width = crate.height = 64;
    crate.rgba.assign(64 * 64 * 4, 200);
    world.system<RenderSystem>().textures().add("textures/crate.png", std::move(crate));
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
    // The HUD through the UI toolkit: 200 images (half of them filled bars) and 100 labels.
    SceneObject& canvasObj = world.createObject("HUD");
    canvasObj.addComponent<Canvas>();
    for (int i = 0; i < 300; ++i) {
        SceneObject& o = world.createObject("element", &canvasObj.transform());
        auto& rt = o.addComponent<RectTransform>();
        rt.anchoredPosition = {float(i % 20) * 60 - 600, float(i / 20) * 40 - 300};
        rt.sizeDelta = {55, 30};
        if (i % 3 == 2) {
            Text& t = o.addComponent<Text>();
            t.setText("Ammo 30/120");
            t.fontSize = 16;
        } else {
            Image& img = o.addComponent<Image>();
            img.color = Color(0.2f, 0.2f, 0.2f, 0.8f);
            if (i % 2) {
                img.type = Image::Type::Filled;
                img.setFillAmount(0.7f);
            }
        }
    }
    world.system<UISystem>().layout();
}

void Submission(benchmark::State& state) {
    World world;
    RenderSystem& rs = world.system<RenderSystem>(); // its builder draws the toolkit's canvases
    buildScene(world);
    FrameBuilder& builder = rs.builder();
    DrawList list;
    GlyphAtlas* font = rs.font();
    builder.build(world, list, font); // the first frame sizes the arrays and bakes glyphs
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        builder.build(world, list, font);
        allocs += benchalloc::count.load() - before;
        benchmark::DoNotOptimize(list.instances.data());
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
    state.counters["draw_calls"] = builder.stats().drawCalls;
    state.counters["shapes_drawn"] = builder.stats().meshesDrawn;
    state.counters["ui_quads"] = builder.stats().uiQuads;
}
BENCHMARK(Submission)->Unit(benchmark::kMicrosecond);

void SoftwareFrame(benchmark::State& state) {
    std::string error;
    auto context = OffscreenContext::open(1280, 720, error);
    if (!context) {
        state.SkipWithError(("no offscreen context: " + error).c_str());
        return;
    }
    World world;
    RenderSystem& rs = world.system<RenderSystem>();
    buildScene(world);
    if (!rs.attach(OffscreenContext::procAddress, context->es(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    world.step(1.0f / 60); // first frame: uploads and atlas baking
    for (auto _ : state) {
        rs.onFrameEnd();
        rs.gl().readPixels(1, 1); // waits for the frame
    }
    state.counters["draw_calls"] = rs.drawCalls();
    rs.detach();
}

BENCHMARK(SoftwareFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
