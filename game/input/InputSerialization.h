#pragma once
// How input configurations appear in scene data (the InputManager's configured list).
#include <memory>

#include "engine/input/KeyCodeNames.h"
#include "engine/scene/Archive.h"
#include "game/input/InputConfiguration.h"

FIELDOPS_ENUM(game::InputType, {0, "Button"}, {1, "MouseAxis"}, {2, "DigitalAxis"}, {3, "AnalogAxis"},
              {4, "RemoteAxis"}, {5, "RemoteButton"}, {6, "AnalogButton"});

namespace game {

// Shared entries are read and written as plain records.
template <class R>
requires std::is_same_v<R, AxisConfiguration> || std::is_same_v<R, InputConfiguration>
void serialize(engine::Archive& ar, std::shared_ptr<R>& p) {
    if (!p) p = std::make_shared<R>();
    engine::serialize(ar, *p);
}

} // namespace game
