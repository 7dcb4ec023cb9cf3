#pragma once
// On-screen control layouts as JSON:
//   {"panels": [{"name": "Move", "visible": true,
//     "sticks":    [{"name", "area": [x, y, w, h], "radius", "deadZone", "floating", "axisX", "axisY",
//                    "scaleX", "scaleY", "keyUp", "keyDown", "keyLeft", "keyRight", "keyThreshold",
//                    "icon", "label", "color"}],
//     "lookAreas": [{"name", "area", "axisX", "axisY", "sensitivity", "icon", "label", "color"}],
//     "buttons":   [{"name", "area", "key", "icon", "label", "color", "shape"}]}]}
// Areas are screen fractions from the bottom-left corner; keys by name. Every field but "name" and
// "area" is optional. A layout with an unknown field, a wrong kind of value, an unknown key name
// or a non-finite number is refused whole, with the place and the reason.
//
// The look of a control (TouchStyle), for the UI layer:
//   "icon"   a sprite path under the assets folder ("sprites/touch/fire.png")
//   "label"  a short text, 1 to 16 characters, no control characters
//   "color"  "#RRGGBB", "#RRGGBBAA", [r, g, b] or [r, g, b, a] with channels in 0..1
//   "shape"  "circle" (the default) or "rounded" (a rounded square); buttons only
// A look area draws nothing unless it has an icon or a label, which show as a faint hint.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/TouchControls.h"

namespace engine {

bool parseTouchLayout(std::string_view json, std::vector<TouchPanel>& panels, std::string* error);
// Reads a file (at most 1 MiB) and, on success, replaces the controls' panels.
bool loadTouchLayout(const std::filesystem::path& file, TouchControls& controls, std::string* error);
// The icons of a layout that are not files under `assetRoot`, one line each with its place
// ("layout.panels[1].buttons[0].icon: ...").
std::vector<std::string> missingTouchIcons(const std::vector<TouchPanel>& panels,
                                           const std::filesystem::path& assetRoot);

} // namespace engine
