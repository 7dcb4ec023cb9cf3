#pragma once
// The game in a window, or with --screenshot rendered offscreen to a picture: the same data, save
// folder, seed and start scene as the headless runner, then the window's frame loop.
#include <string>

#include "app/HeadlessRunner.h"
#include "engine/render/Window.h"

namespace app {

int runWindowedGame(const Options& options, const engine::WindowOptions& window);
std::string windowUsage();

} // namespace app
