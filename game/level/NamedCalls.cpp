/*
 * Resolves a type name to its registered ComponentType, searches the active objects of the current
 * world for components of exactly that type, and calls operations on them by name and argument
 * count. Type lookup comes first and the scene search second, so an unknown name costs no scene
 * walk. An unknown type, a missing world, an absent component or an unmatched operation yields
 * nullptr, an empty list or false, and nothing is logged here.
 */
#include "game/level/NamedCalls.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "game/frontend/SoundController.h"
#include "game/frontend/SoundManager.h"

namespace game {

engine::Component* findNamed(std::string_view typeName) {
    const engine::ComponentType* type = engine::ComponentType::find(typeName);
    engine::World* world = engine::World::current();
    if (!type || !world) return nullptr;
    engine::Component* found = nullptr;
    world->visitActive([&](engine::SceneObject& o) {
        // Types are compared by address, so a component matches only when its own type is the one
        // looked up.
        for (auto& c : o.components())
            if (&c->type() == type) {
                found = c.get();
                return false;
            }
        return true;
    });
    return found;
}

std::vector<engine::Component*> findAllNamed(std::string_view typeName) {
    std::vector<engine::Component*> out;
    const engine::ComponentType* type = engine::ComponentType::find(typeName);
    engine::World* world = engine::World::current();
    if (!type || !world) return out;
    world->visitActive([&](engine::SceneObject& o) {
        for (auto& c : o.components())
            if (&c->type() == type) out.push_back(c.get());
        return true;
    });
    return out;
}

engine::Component* namedOn(const engine::SceneObject& object, std::string_view typeName) {
    for (auto& c : object.components())
        if (c->type().name() == typeName) return c.get();
    return nullptr;
}

bool callOp(engine::Component* target, std::string_view op, std::initializer_list<engine::OpArg> args,
            engine::OpArg* result) {
    if (!target) return false;
    // Both the lookup and the check below use the argument count, so the operation is not called
    // with a list of another length.
    const engine::OpInfo* info = target->type().findOp(op, args.size());
    if (!info || info->args.size() != args.size()) return false;
    std::vector<engine::OpArg> list(args);
    return info->call(*target, list, result);
}

void playSound(void (*play)(SoundController&)) {
    // With sound off, the controller is not even asked for.
    if (!SoundManager::isSoundOn()) return;
    if (SoundController* sound = SoundController::Instance()) play(*sound);
}

} // namespace game
