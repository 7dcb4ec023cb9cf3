#pragma once
// The frame's clock. Scaled values hold still while timeScale is 0; unscaled and real time go on.
#include <cstdint>

namespace engine {

class Time {
public:
    // Scaled time since the last frame; inside a physics step it reads the fixed step.
    float deltaTime() const { return m_inPhysicsStep ? m_fixedDeltaTime : m_deltaTime; }
    float unscaledDeltaTime() const { return m_unscaledDeltaTime; }
    float fixedDeltaTime() const { return m_fixedDeltaTime; }
    // Scaled game time; inside a physics step it reads the physics clock.
    double time() const { return m_inPhysicsStep ? m_fixedTime : m_time; }
    double fixedTime() const { return m_fixedTime; }
    double unscaledTime() const { return m_unscaledTime; }
    double realtimeSinceStartup() const { return m_realtime; }
    int64_t frameCount() const { return m_frameCount; }
    float timeScale() const { return m_timeScale; }
    float maximumDeltaTime() const { return m_maximumDeltaTime; }
    bool inPhysicsStep() const { return m_inPhysicsStep; }

    void setTimeScale(float scale); // negative or non-finite values are refused
    void setFixedDeltaTime(float step);
    void setMaximumDeltaTime(float maxDelta);

private:
    friend class World;
    float m_deltaTime = 0;
    float m_unscaledDeltaTime = 0;
    float m_fixedDeltaTime = 0.02f;
    float m_maximumDeltaTime = 1.0f / 3.0f;
    float m_timeScale = 1;
    double m_time = 0;
    double m_fixedTime = 0;
    double m_unscaledTime = 0;
    double m_realtime = 0;
    double m_physicsAccumulator = 0;
    int64_t m_frameCount = 0;
    bool m_inPhysicsStep = false;
};

} // namespace engine
