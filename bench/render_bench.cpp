// The renderer's per-frame cost for a level-sized scene: 2,000 shapes over 20 textures, the sun's
// shadows, 8 point lights (of 16 in the scene), 500 particles and 300 UI elements; and the effect
// particles alone at three sizes against a bare loop writing the same quads (turned, stretched,
// a sheet cell each).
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
#include "engine/view/ParticleSystem.h"
#include "engine/view/RenderRegistry.h"
#include "engine/view/ScreenEffects.h"

using namespace engine;

namespace {

// A field of 2,000 shapes in front of the camera (some transparent, most textured with one of 20
// textures, a few behind it), 16 lamps, 10 effects of 50 particles, and a HUD of 300 elements: 200
// images and 100 text labels. The textures are made here.
// `count` effects of `each` particles as the shot and blast presets draw them: cells of one sprite
// sheet, turned, the additive ones stretched along their motion.
void addEffects(World& world, int count, int each) {
    Bitmap sheet;
    sheet.width = sheet.height = 256;
    sheet.rgba.assign(256 * 256 * 4, 200);
    world.system<RenderSystem>().textures().add("sprites/fx/effects.png", std::move(sheet));
    for (int i = 0; i < count; ++i) {
        SceneObject& o = world.createObject("effect");
        o.transform().setPosition({float(i % 10) * 8 - 40, 2 + float(i / 10), 10});
        auto& p = o.addComponent<ParticleSystem>();
        p.looping = false;
        p.emissionRate = 0;
        p.startLifetime = 1000;
        p.maxParticles = each;
        p.spread = 180;
        p.texture.path = "sprites/fx/effects.png";
        p.sheetColumns = p.sheetRows = 4;
        p.sheetFrame = i % 16;
        p.sheetFrameCount = 3;
        p.startRotation = 360;
        p.blend = i % 2 ? ParticleBlend::Additive : ParticleBlend::Alpha;
        if (i % 2) p.stretch = 0.05f;
        p.emit(each);
    }
}

void buildScene(World& world, int shapeCount = 2000) {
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
    for (int t = 0; t < 20; ++t) {
        Bitmap tex;
        tex.width = tex.height = 64;
        tex.rgba.assign(64 * 64 * 4, uint8_t(100 + t * 7));
        world.system<RenderSystem>().textures().add("textures/t" + std::to_string(t) + ".png",
                                                    std::move(tex));
    }
    for (int i = 0; i < 16; ++i) {
        SceneObject& o = world.createObject("lamp");
        o.transform().setPosition({random.range(-60.0f, 60.0f), 3, random.range(-30.0f, 150.0f)});
        Light& l = o.addComponent<Light>();
        l.type = LightType::Point;
        l.range = 8;
        l.shadows = true; // the nearest that lights the view casts shadows at high quality
    }
    addEffects(world, 10, 50);
    for (int i = 0; i < shapeCount; ++i) {
        SceneObject& o = world.createObject("shape");
        o.transform().setPosition(
            {random.range(-60.0f, 60.0f), random.range(0.0f, 20.0f), random.range(-50.0f, 150.0f)});
        o.transform().setRotation(random.rotation());
        auto& r = o.addComponent<MeshRenderer>();
        r.shape = shapes[i % 5];
        r.material.color = random.color();
        if (i % 10 == 0) r.material.color.a = 0.5f;
        // Textures by neighbourhood, as a level's props are: 20 in all, a few per shape kind.
        if (i % 8 != 0) r.material.texture.path = "textures/t" + std::to_string((i / 100) % 20) + ".png";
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

// Builds one frame to warm up, then times building frames and counts their allocations.
void timeBuilds(benchmark::State& state, World& world, FrameBuilder& builder, DrawList& list,
                GlyphAtlas* font) {
    builder.build(world, list, font);
    long long allocs = 0;
    for (auto _ : state) {
        long long before = benchalloc::count.load();
        builder.build(world, list, font);
        allocs += benchalloc::count.load() - before;
        benchmark::DoNotOptimize(list.commands.data());
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}

void Submission(benchmark::State& state) {
    World world;
    RenderSystem& rs = world.system<RenderSystem>(); // its builder draws the toolkit's canvases
    buildScene(world, int(state.range(0)));
    FrameBuilder& builder = rs.builder();
    DrawList list;
    GlyphAtlas* font = rs.font();
    timeBuilds(state, world, builder, list, font); // the first frame sizes the arrays and bakes glyphs
    state.counters["draw_calls"] = builder.stats().drawCalls;
    state.counters["shapes_drawn"] = builder.stats().meshesDrawn;
    state.counters["shadow_draws"] = builder.stats().shadowDrawCalls;
    state.counters["point_lights"] = builder.stats().pointLights;
    state.counters["particles"] = builder.stats().particles;
    long long triangles = 0;
    for (const DrawCommand& c : list.commands)
        if (c.kind == DrawKind::Mesh && rs.meshes().data(c.mesh))
            triangles += (long long)(rs.meshes().data(c.mesh)->indices.size() / 3) * c.count;
        else if (c.kind == DrawKind::MergedMesh || c.kind == DrawKind::FxQuads)
            triangles += c.kind == DrawKind::MergedMesh ? c.count / 3 : c.count * 2;
    state.counters["triangles"] = double(triangles);
    int changes = 0; // texture, texture array or mesh changes between consecutive commands
    for (size_t i = 1; i < list.commands.size(); ++i)
        changes += list.commands[i].texture != list.commands[i - 1].texture ||
                   list.commands[i].textureArray != list.commands[i - 1].textureArray ||
                   list.commands[i].normalArray != list.commands[i - 1].normalArray ||
                   list.commands[i].mesh != list.commands[i - 1].mesh ||
                   list.commands[i].kind != list.commands[i - 1].kind;
    state.counters["state_changes"] = changes;
    state.counters["ui_quads"] = builder.stats().uiQuads;
}
BENCHMARK(Submission)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// Particles alone: the frame's effect quads at 500, 2,000 and 8,000 particles in effects of 50.
void Particles(benchmark::State& state) {
    World world;
    RenderSystem& rs = world.system<RenderSystem>();
    renderRegistry(world).setScreenSize({1280, 720});
    SceneObject& cam = world.createObject("Main Camera");
    cam.transform().setPosition({0, 8, -40});
    cam.addComponent<Camera>().farClipPlane = 500;
    addEffects(world, int(state.range(0)) / 50, 50);
    FrameBuilder& builder = rs.builder();
    DrawList list;
    timeBuilds(state, world, builder, list, nullptr);
    state.counters["particles"] = builder.stats().particles;
    state.counters["draw_calls"] = builder.stats().drawCalls;
    state.counters["ns/particle"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Particles)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The baseline for the particles: the same quads (turned, stretched along motion, a cell of the
// sheet each) written by a bare loop over the particles, with nothing of the frame builder.
void ParticlesBaseline(benchmark::State& state) {
    World world;
    renderRegistry(world).setScreenSize({1280, 720});
    addEffects(world, int(state.range(0)) / 50, 50);
    std::vector<const ParticleSystem*> systems;
    world.visitActive([&](SceneObject& o) {
        if (auto* p = o.getComponent<ParticleSystem>()) systems.push_back(p);
        return true;
    });
    std::vector<FxVertex> out;
    out.reserve(size_t(state.range(0)) * 4);
    const Vector3 right(1, 0, 0), up(0, 1, 0);
    for (auto _ : state) {
        out.clear();
        for (const ParticleSystem* ps : systems) {
            const float w = 1.0f / float(ps->sheetColumns), h = 1.0f / float(ps->sheetRows);
            for (const ParticleSystem::Particle& pt : ps->particles()) {
                const float half = ps->sizeOf(pt) * 0.5f;
                float ax = std::cos(pt.rotation), ay = std::sin(pt.rotation), along = half;
                if (ps->stretch > 0) {
                    const float vx = Vector3::dot(pt.velocity, right), vy = Vector3::dot(pt.velocity, up);
                    const float speed = std::sqrt(vx * vx + vy * vy);
                    if (speed > 1e-4f) {
                        ax = vx / speed;
                        ay = vy / speed;
                        along = half + speed * ps->stretch * 0.5f;
                    }
                }
                const Vector3 a = (right * ax + up * ay) * along, b = (up * ax - right * ay) * half;
                const int cell = ps->sheetFrame + pt.frame;
                const float u0 = float(cell % ps->sheetColumns) * w,
                            v0 = 1 - float(cell / ps->sheetColumns + 1) * h;
                const uint32_t col = packColor(ps->colorOf(pt));
                const Vector3 c = pt.position;
                out.push_back({c - a - b, {u0, v0}, col});
                out.push_back({c + a - b, {u0 + w, v0}, col});
                out.push_back({c + a + b, {u0 + w, v0 + h}, col});
                out.push_back({c - a + b, {u0, v0 + h}, col});
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/particle"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParticlesBaseline)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// A 1280 x 720 offscreen context, or null with the benchmark skipped and the reason given.
auto openContext(benchmark::State& state, std::string& error) {
    auto context = OffscreenContext::open(1280, 720, error);
    if (!context) state.SkipWithError(("no offscreen context: " + error).c_str());
    return context;
}

void SoftwareFrame(benchmark::State& state) {
    std::string error;
    auto context = openContext(state, error);
    if (!context) return;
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

// What the full-screen step costs the CPU to submit: a frame of one camera with nothing in view
// (clearing the scene buffer, the tone, smoothing and effects pass) against a frame of the UI alone,
// which has no scene buffer and no such pass. Each frame is finished outside the timing. Arg: 0 no
// camera; 1 a camera, edges smoothed by FXAA in the pass; 2 a camera, the scene buffer multisampled
// (4x) and resolved before the pass. In software the resolve is done by the calling thread, so
// case 2 measures the rasteriser too.
void PostPassSubmission(benchmark::State& state) {
    std::string error;
    auto context = openContext(state, error);
    if (!context) return;
    World world;
    RenderSystem& rs = world.system<RenderSystem>();
    if (state.range(0)) {
        SceneObject& cam = world.createObject("Main Camera");
        cam.addComponent<Camera>();
        world.createObject("effects").addComponent<ScreenEffects>().vignette = 0.4f;
        world.createObject("settings").addComponent<RenderSettings>().antiAliasing =
            state.range(0) == 1 ? AntiAliasing::Fxaa : AntiAliasing::Auto;
    }
    if (!rs.attach(OffscreenContext::procAddress, context->es(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    world.step(1.0f / 60);
    DrawList list;
    rs.builder().build(world, list, rs.font());
    for (auto _ : state) {
        rs.gl().render(list, rs.textures(), rs.meshes());
        state.PauseTiming();
        rs.gl().readPixels(1, 1);
        state.ResumeTiming();
    }
    state.counters["draw_calls"] = rs.gl().lastDrawCalls();
    state.SetLabel(rs.gl().lastAntiAliasing());
    rs.detach();
}
BENCHMARK(PostPassSubmission)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
