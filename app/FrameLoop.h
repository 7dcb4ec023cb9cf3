#pragma once
// The one frame loop of the program: the window and the headless runner both step the world
// through it, and differ only in their host (where devices come from, how long a frame is, what
// happens to a finished frame).
#include <cstdint>

namespace engine {
class World;
}

namespace app {

// The identity the program gives the engine: its user data folder and its window's title.
inline constexpr const char* kOrganisation = "fieldops-studio";
inline constexpr const char* kGameName = "fieldops";

class FrameHost {
public:
    virtual ~FrameHost() = default;
    // Before the step: devices polled into the world's input. False when the player closed the
    // game (no step follows).
    virtual bool beginFrame(engine::World&) { return true; }
    // Seconds this frame advances the world.
    virtual float frameTime() = 0;
    // After the step (the world has drawn itself when it has a renderer): presentation. False
    // ends the loop after this frame.
    virtual bool endFrame(engine::World&) { return true; }
};

class FrameLoop {
public:
    FrameLoop(engine::World& world, FrameHost& host) : m_world(world), m_host(host) {}

    // One frame; false (and no step) once the host has ended the loop.
    bool step();
    // Frames until the host ends the loop.
    void run();
    int64_t framesRun() const { return m_framesRun; }
    bool ended() const { return m_ended; }

private:
    engine::World& m_world;
    FrameHost& m_host;
    int64_t m_framesRun = 0;
    bool m_ended = false;
};

// A fixed frame time and nothing else: the headless runner's host.
class FixedStepHost final : public FrameHost {
public:
    explicit FixedStepHost(float frameTime) : m_frameTime(frameTime) {}
    float frameTime() override { return m_frameTime; }

private:
    float m_frameTime;
};

} // namespace app
