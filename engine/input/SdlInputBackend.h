#pragma once
// The window's input backend: keyboard, mouse, game controllers and touches from the window
// library's event queue into the device layer. Controllers take the lowest free index (0..10)
// when they connect; their buttons 0..19 follow the library's game-controller button order
// (A, B, X, Y, Back, Guide, Start, left stick, right stick, left shoulder, right shoulder, d-pad
// up, down, left, right, misc, paddles 1..4).
#include <memory>

#include "engine/input/InputDevice.h"

namespace engine {

class SdlInputBackend {
public:
    // Initialises the library's event and game-controller parts (reference counted by it).
    SdlInputBackend();
    ~SdlInputBackend();
    SdlInputBackend(const SdlInputBackend&) = delete;
    SdlInputBackend& operator=(const SdlInputBackend&) = delete;

    bool ok() const;

    // Feeds one event (a pointer to the library's event union) to the device; false when it is
    // not an input event.
    bool handleEvent(const void* event, InputDevice& device);
    // Which sensor instances' events are read as the accelerometer and the gyroscope (-1: none).
    // The first of each the backend opens by itself; a caller may name others.
    void readSensors(int accelerometerId, int gyroscopeId);
    // Drains the event queue into the device, then applies the device's cursor state. Returns
    // false once a quit was requested.
    bool pollEvents(InputDevice& device);
    // Cursor lock (relative mouse mode) and visibility, as the device asks.
    void applyCursor(const InputDevice& device);

    // The key code for a window-library key symbol; None when it has none.
    static KeyCode translateKey(int keySymbol);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace engine
