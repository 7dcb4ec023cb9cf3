#include "app/FrameCost.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/FrameLoop.h"
#include "engine/data/Json.h"
#include "engine/data/Resources.h"
#include "engine/input/InputSystem.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/UISystem.h"
#include "engine/view/RenderRegistry.h"

namespace app {

namespace {

// The page's host less the page: a fixed screen and frame time.
class CostHost final : public FrameHost {
public:
    bool beginFrame(engine::World& world) override {
        const engine::Vector2 screen{1280, 720};
        engine::renderRegistry(world).setScreenSize(screen);
        world.system<engine::InputSystem>().device().setScreenSize(screen);
        if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
        return true;
    }
    float frameTime() override { return 1.0f / 60.0f; }
};

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

bool measureFrameCost(const std::string& scene, const std::string& startOp, int warmup, int frames,
                      FrameCost& out, std::string& error) {
    out = {};
    if (frames <= 0 || warmup < 0) return error = "the frame counts must be positive", false;
    engine::World world;
    engine::Resources::install(world);
    if (!world.sceneExists(scene)) return error = "no scene \"" + scene + "\"", false;
    if (!world.loadSceneNow(scene)) return error = "the scene \"" + scene + "\" does not load", false;
    if (!startOp.empty()) {
        const size_t dot = startOp.rfind('.');
        engine::SceneObject* target =
            dot == std::string::npos ? nullptr : world.findByPath(startOp.substr(0, dot));
        bool called = false;
        if (target)
            for (const auto& c : target->components())
                if (c->type().findOp(startOp.substr(dot + 1), 0)) {
                    called = engine::invokeOp(*c, startOp.substr(dot + 1));
                    break;
                }
        if (!called) return error = "no operation " + startOp, false;
    }
    CostHost host;
    FrameLoop loop(world, host);
    engine::RenderSystem& renderer = world.system<engine::RenderSystem>();
    engine::DrawList list;
    std::vector<double> total;
    total.reserve(size_t(frames));
    // The mean comes from one interval over all measured frames: a page's clock is coarse (0.1 ms),
    // too coarse to sum frame by frame; the parts' shares come from the per-frame readings.
    std::chrono::steady_clock::time_point measured;
    for (int i = 0; i < warmup + frames; ++i) {
        if (i == warmup) measured = std::chrono::steady_clock::now();
        auto t0 = std::chrono::steady_clock::now();
        loop.step();
        const double logic = msSince(t0);
        auto t1 = std::chrono::steady_clock::now();
        renderer.builder().build(world, list, renderer.font());
        const double build = msSince(t1);
        if (i < warmup) continue;
        out.logicMs += logic;
        out.buildMs += build;
        total.push_back(logic + build);
    }
    out.frames = frames;
    out.meanMs = msSince(measured) / frames;
    const double parts = out.logicMs + out.buildMs;
    const double logicShare = parts > 0 ? out.logicMs / parts : 0.5;
    out.logicMs = out.meanMs * logicShare;
    out.buildMs = out.meanMs - out.logicMs;
    std::sort(total.begin(), total.end());
    out.medianMs = total[total.size() / 2];
    out.p95Ms = total[std::min(total.size() - 1, total.size() * 95 / 100)];
    return true;
}

std::string toJson(const FrameCost& c) {
    engine::OrderedJson j = {{"frames", c.frames}, {"meanMs", c.meanMs},   {"medianMs", c.medianMs},
                             {"p95Ms", c.p95Ms},   {"logicMs", c.logicMs}, {"buildMs", c.buildMs}};
    return j.dump();
}

} // namespace app
