#pragma once
// On-screen control layouts as JSON:
//   {"panels": [{"name": "Move", "visible": true,
//     "sticks":    [{"name", "area": [x, y, w, h], "radius", "deadZone", "floating", "axisX", "axisY",
//                    "scaleX", "scaleY", "keyUp", "keyDown", "keyLeft", "keyRight", "keyThreshold"}],
//     "lookAreas": [{"name", "area", "axisX", "axisY", "sensitivity"}],
//     "buttons":   [{"name", "area", "key"}]}]}
// Areas are screen fractions from the bottom-left corner; keys by name. Every field but "name" and
// "area" is optional. A layout with an unknown field, a wrong kind of value, an unknown key name
// or a non-finite number is refused whole, with the place and the reason.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/TouchControls.h"

namespace engine {

bool parseTouchLayout(std::string_view json, std::vector<TouchPanel>& panels, std::string* error);
// Reads a file (at most 1 MiB) and, on success, replaces the controls' panels.
bool loadTouchLayout(const std::filesystem::path& file, TouchControls& controls, std::string* error);

} // namespace engine
