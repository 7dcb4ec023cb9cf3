#pragma once
// What a frame costs the CPU on a scene: the world's step (logic) and the renderer's draw list
// (frame building: culling, batching, UI and text), with no drawing, so the figure is the same
// work wherever the program runs (natively, in a page) and leaves the graphics driver out.
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One measurement: rounds of the same run, each in a fresh world seeded alike. A page's compiler
// optimises code only once it has run hot for a while, so the first rounds only warm up; the
// figure is the measured round with the median mean.
struct FrameCostPlan {
    std::string scene;
    std::string startOp; // "path/of/object.Operation" without arguments, called as a player's start would;
                         // empty for none
    int warmRounds = 5, rounds = 5;
    int warmup = 60, frames = 300; // per round: frames stepped before timing, frames timed
    uint64_t seed = 1;
    // Called with "begin" and "end" around each round's timed frames, e.g. for a profiler's marks.
    void (*marker)(const char* what) = nullptr;
};

struct FrameCost {
    int frames = 0;
    double meanMs = 0, medianMs = 0, p95Ms = 0; // logic and frame building together
    double logicMs = 0, buildMs = 0;            // means of the two parts
    // The thread's CPU time a frame, which a busy machine inflates far less than the clock: the
    // median of the measured rounds. 0 where the platform cannot tell (a page: its profiler can).
    double cpuMs = 0;
    std::vector<double> roundMeansMs, roundCpuMs; // every round's, warming rounds first
    int warmRounds = 0;                           // how many of them warmed up
};

// Steps the scene at 60 frames a second on a 1280 x 720 screen. The save state is the caller's.
// False, with the reason, when the plan is empty or the scene or the operation is not there.
bool measureFrameCost(const FrameCostPlan& plan, FrameCost& out, std::string& error);

std::string toJson(const FrameCost& cost);

} // namespace app
