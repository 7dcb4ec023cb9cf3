#pragma once
// Parts of the game that the level flow calls but that come with other subsystems (the squad AI
// controller, helicopters, drones) are reached by type name and named operation, so a step is
// simply skipped while the type or its object is not there.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/scene/Describe.h"

namespace game {

class SoundController;

// The first component of that type name on an active object of the loaded scenes; nullptr when
// the type is unknown or none is there.
engine::Component* findNamed(std::string_view typeName);
// Every such component.
std::vector<engine::Component*> findAllNamed(std::string_view typeName);
// The component of that type name on `object` (active or not); nullptr when it has none.
engine::Component* namedOn(const engine::SceneObject& object, std::string_view typeName);

// Calls `op` on `target` when its type declares it with that many arguments; false otherwise
// (quietly: the caller treats it as an absent piece).
bool callOp(engine::Component* target, std::string_view op, std::initializer_list<engine::OpArg> args = {},
            engine::OpArg* result = nullptr);
// The same on the first component of a type name.
inline bool callNamed(std::string_view typeName, std::string_view op,
                      std::initializer_list<engine::OpArg> args = {}, engine::OpArg* result = nullptr) {
    return callOp(findNamed(typeName), op, args, result);
}

// The sound controller's effect, when sound is on and the controller exists.
void playSound(void (*play)(SoundController&));

} // namespace game
