#pragma once
// The page's input backend: keyboard, mouse, touches (each finger its own touch, so the on-screen
// controls take several at once), focus and the motion sensors (device orientation and motion as
// the gyroscope) from the browser's events into the device layer. Events are queued as they come and applied
// at the start of a frame, so every reader of a frame sees the same edges.
#include <memory>
#include <string_view>

#include "engine/input/InputDevice.h"

namespace engine {

class WebInputBackend {
public:
    // Listens on the page's canvas (a CSS selector such as "#canvas").
    explicit WebInputBackend(const char* canvasSelector);
    ~WebInputBackend();
    WebInputBackend(const WebInputBackend&) = delete;
    WebInputBackend& operator=(const WebInputBackend&) = delete;

    // Applies what came since the last call. `pixelRatio` turns page points into drawable pixels.
    void apply(InputDevice& device, float pixelRatio);
    // False while the page is hidden or has lost the focus (the game pauses).
    bool focused() const;

    // The key code for a DOM key `code` ("KeyW", "Digit1", "ArrowUp", ...); None when it has none.
    static KeyCode translateCode(std::string_view code);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace engine
