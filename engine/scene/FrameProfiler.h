#pragma once
// Where a frame's time goes: a world with a profiler set reports how long each system hook and each
// run of one component type's callbacks took, and the world's own work between them. Benchmarks
// use it to split a frame into physics, navigation, animation, UI and game logic; with none set
// (the default) the frame pays one test per pass and hook.
namespace engine {

class ComponentType;
class WorldSystem;

class FrameProfiler {
public:
    // The world's own work: start points, routines and delayed calls, destroys, scene loads.
    enum class Work { Start, Routines, Destroys, SceneLoad };

    virtual ~FrameProfiler() = default;
    // Seconds on a steady clock; the times reported are differences of it.
    virtual double now();
    virtual void system(const WorldSystem& system, double seconds) = 0;
    // Callbacks of components of one type in a row of a pass (a type may appear in several rows
    // when execution orders interleave).
    virtual void components(const ComponentType& type, double seconds) = 0;
    virtual void work(Work what, double seconds) = 0;
};

} // namespace engine
