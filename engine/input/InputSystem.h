#pragma once
// The world's input: one device state, latched at the start of every frame before anything
// reads it. The window backend (or nothing, for headless runs fed by injection) is plugged in
// as the poll step.
#include <functional>

#include "engine/input/InputDevice.h"
#include "engine/scene/World.h"

namespace engine {

class InputSystem : public WorldSystem {
public:
    int order() const override { return -1000; } // before every other system reads devices
    void onFrameBegin() override {
        if (m_poll) m_poll(m_device);
        m_device.beginFrame();
    }

    InputDevice& device() { return m_device; }
    const InputDevice& device() const { return m_device; }
    // Called with the device just before each latch (e.g. draining the window's event queue).
    void setPoll(std::function<void(InputDevice&)> poll) { m_poll = std::move(poll); }

private:
    InputDevice m_device;
    std::function<void(InputDevice&)> m_poll;
};

} // namespace engine
