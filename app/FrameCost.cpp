/*
 * Measures the CPU time a scene takes per frame without drawing it. measureFrameCost runs one plan
 * repeatedly through measureRound, and each round makes a new world, steps it through a FrameLoop
 * with CostHost and then builds the renderer's draw list itself. The result is the measured round
 * in the middle by mean, with its CPU time replaced by the median of the measured rounds. The
 * random generator is shared between rounds, so it is seeded again before each one.
 */
#include "app/FrameCost.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/FrameLoop.h"
#include "engine/core/Random.h"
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
    // The UI system is optional, hence findSystem and the null check. Returning true, with the
    // inherited endFrame, means this host never ends the loop: measureRound alone decides how many
    // frames run.
    bool beginFrame(engine::World& world) override {
        const engine::Vector2 screen{1280, 720};
        engine::renderRegistry(world).setScreenSize(screen);
        world.system<engine::InputSystem>().device().setScreenSize(screen);
        if (auto* ui = world.findSystem<engine::UISystem>()) ui->setScreenSize(screen);
        return true;
    }
    float frameTime() override { return 1.0f / 60.0f; }
};

// The calling thread's CPU time in milliseconds; 0 where the platform has no such clock.
double threadCpuMs() {
#ifdef __EMSCRIPTEN__
    return 0;
#else
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    // For example, 2 s and 500000000 ns give 2500 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
#endif
}

// Needs frames above 0 and warmup of 0 or more, which measureFrameCost checks first: the divisions
// by frames and the indexing of total rely on it.
bool measureRound(const FrameCostPlan& plan, FrameCost& out, std::string& error) {
    out = {};
    const std::string& scene = plan.scene;
    const std::string& startOp = plan.startOp;
    const int warmup = plan.warmup, frames = plan.frames;
    engine::World world;
    engine::Resources::install(world);
    if (!world.sceneExists(scene)) return error = "no scene \"" + scene + "\"", false;
    if (!world.loadSceneNow(scene)) return error = "the scene \"" + scene + "\" does not load", false;
    if (!startOp.empty()) {
        // Split at the last dot, so that dots in the path stay with it: "a/b.c.Start" is the
        // operation Start on the object "a/b.c".
        const size_t dot = startOp.rfind('.');
        engine::SceneObject* target =
            dot == std::string::npos ? nullptr : world.findByPath(startOp.substr(0, dot));
        bool called = false;
        if (target)
            for (const auto& c : target->components())
                if (c->type().findOp(startOp.substr(dot + 1), 0)) {
                    // Only the first component that has the operation is tried; if the call fails
                    // there, the round fails.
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
    // too coarse to sum frame by frame; the parts' shares come from the per-frame readings. Two
    // clock readings a frame, as each is a call out of the page's program.
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Clock::time_point measured, last = Clock::now();
    double cpuStart = 0;
    for (int i = 0; i < warmup + frames; ++i) {
        // last is reset along with measured, so the marker's own time is not charged to the first
        // timed frame.
        if (i == warmup) {
            if (plan.marker) plan.marker("begin");
            cpuStart = threadCpuMs();
            measured = Clock::now();
            last = measured;
        }
        loop.step();
        const Clock::time_point stepped = Clock::now();
        renderer.builder().build(world, list, renderer.font());
        const Clock::time_point built = Clock::now();
        const double logic = ms(last, stepped), build = ms(stepped, built);
        // A frame begins where the one before ended, so the intervals join without gaps and
        // measured to last spans all timed frames.
        last = built;
        if (i < warmup) continue;
        out.logicMs += logic;
        out.buildMs += build;
        total.push_back(logic + build);
    }
    out.cpuMs = (threadCpuMs() - cpuStart) / frames;
    if (plan.marker) plan.marker("end");
    out.frames = frames;
    out.meanMs = ms(measured, last) / frames;
    const double parts = out.logicMs + out.buildMs;
    // The per-frame sums only set the split: 600 ms and 300 ms give a share of 2/3, so a mean of 3
    // ms becomes 2 ms of logic and 1 ms of building. Sums of zero split it evenly.
    const double logicShare = parts > 0 ? out.logicMs / parts : 0.5;
    out.logicMs = out.meanMs * logicShare;
    out.buildMs = out.meanMs - out.logicMs;
    std::sort(total.begin(), total.end());
    out.medianMs = total[total.size() / 2];
    // With 300 frames this is index 285 of the sorted times, which leaves 14 above it.
    out.p95Ms = total[std::min(total.size() - 1, total.size() * 95 / 100)];
    return true;
}

} // namespace

bool measureFrameCost(const FrameCostPlan& plan, FrameCost& out, std::string& error) {
    out = {};
    // At least one measured round is needed for the medians below; both warming counts may be 0.
    if (plan.frames <= 0 || plan.warmup < 0 || plan.rounds <= 0 || plan.warmRounds < 0)
        return error = "the frame and round counts must be positive", false;
    std::vector<FrameCost> measured;
    std::vector<double> means, cpus;
    for (int round = 0; round < plan.warmRounds + plan.rounds; ++round) {
        FrameCost cost;
        engine::rng().seed(plan.seed);
        if (!measureRound(plan, cost, error)) return false;
        means.push_back(cost.meanMs);
        cpus.push_back(cost.cpuMs);
        if (round >= plan.warmRounds) measured.push_back(cost);
    }
    auto byMean = [](const FrameCost& a, const FrameCost& b) { return a.meanMs < b.meanMs; };
    // For 5 rounds the middle is index 2; for an even count it is the upper of the two middle
    // ones.
    std::nth_element(measured.begin(), measured.begin() + ptrdiff_t(measured.size() / 2), measured.end(),
                     byMean);
    out = measured[measured.size() / 2];
    std::vector<double> measuredCpus(cpus.begin() + plan.warmRounds, cpus.end());
    std::nth_element(measuredCpus.begin(), measuredCpus.begin() + ptrdiff_t(measuredCpus.size() / 2),
                     measuredCpus.end());
    out.cpuMs = measuredCpus[measuredCpus.size() / 2];
    out.warmRounds = plan.warmRounds;
    out.roundMeansMs = std::move(means);
    out.roundCpuMs = std::move(cpus);
    return true;
}

std::string toJson(const FrameCost& c) {
    engine::OrderedJson j = {{"frames", c.frames},         {"meanMs", c.meanMs},
                             {"medianMs", c.medianMs},     {"p95Ms", c.p95Ms},
                             {"logicMs", c.logicMs},       {"buildMs", c.buildMs},
                             {"cpuMs", c.cpuMs},           {"roundMeansMs", c.roundMeansMs},
                             {"roundCpuMs", c.roundCpuMs}, {"warmRounds", c.warmRounds}};
    return j.dump();
}

} // namespace app
