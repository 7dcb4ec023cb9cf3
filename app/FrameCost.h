#pragma once
// What a frame costs the CPU on a scene: the world's step (logic) and the renderer's draw list
// (frame building: culling, batching, UI and text), with no drawing, so the figure is the same
// work wherever the program runs (natively, in a page) and leaves the graphics driver out.
#include <string>

namespace app {

struct FrameCost {
    int frames = 0;
    double meanMs = 0, medianMs = 0, p95Ms = 0; // logic and frame building together
    double logicMs = 0, buildMs = 0;            // means of the two parts
};

// Loads `scene` into a world of its own (the save state is the caller's), calls `startOp` (an
// operation without arguments, "path/of/object.Operation", empty for none) as a player's start
// would, and steps it at 60 frames a second on a 1280 x 720 screen; after `warmup` frames, times
// `frames` more. False, with the reason, when the scene or the operation is not there.
bool measureFrameCost(const std::string& scene, const std::string& startOp, int warmup, int frames,
                      FrameCost& out, std::string& error);

std::string toJson(const FrameCost& cost);

} // namespace app
