#pragma once
// A component base that gives type T one reachable instance: the one found in the loaded scenes,
// or one created on first request (not for abstract types, which cannot be made). Once any T has
// been destroyed the application counts as shutting down and no instance is handed out again.
//
// Look-up and creation are re-entrant: a T whose create hook asks for Instance() gets itself. The
// engine runs game code on one thread, so nothing is locked (a lock would only deadlock that call).
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/Log.h"
#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

// "game::InputController" for a type in namespace game.
std::string fullTypeName(const std::type_info& type);

template <class T>
class Singleton : public engine::Component {
public:
    static T* Instance() {
        if (applicationIsQuitting()) {
            engine::Log::warning(
                "[Singleton] Instance '" + engine::unqualifiedTypeName(typeid(T)) +
                "' already destroyed on application quit. Won't create again - returning null.");
            return nullptr;
        }
        engine::Ref<T>& instance = instanceRef();
        if (instance) return instance.get();
        engine::World* world = engine::World::current();
        if (!world) return nullptr;
        std::vector<T*> found = world->findAll<T>();
        if (!found.empty()) {
            instance = found.front();
            if (found.size() > 1)
                engine::Log::error(
                    "[Singleton] Something went really wrong  - there should never be more than 1 "
                    "singleton! Reopening the scene might fix it.");
            return instance.get();
        }
        if constexpr (std::is_abstract_v<T>) {
            engine::Log::error("[Singleton] No instance of '" + fullTypeName(typeid(T)) +
                               "' exists in the loaded scenes, and an abstract type cannot be created.");
            return nullptr;
        } else {
            // Registered before its hooks run (the object is activated last), so that a hook
            // asking for the instance finds this one instead of making another.
            engine::SceneObject& object = world->createObject("(singleton) " + fullTypeName(typeid(T)));
            object.setActive(false);
            T& created = object.addComponent<T>();
            instance = &created;
            world->dontDestroyOnLoad(object);
            object.setActive(true);
            return instance.get();
        }
    }

    // Back to the first-run state (for tests and tools that run several worlds in one process).
    static void ResetSingletonState() {
        instanceRef().reset();
        applicationIsQuitting() = false;
    }

protected:
    void onDestroy() override { applicationIsQuitting() = true; }

private:
    static engine::Ref<T>& instanceRef() {
        static engine::Ref<T> instance;
        return instance;
    }
    static bool& applicationIsQuitting() {
        static bool quitting = false;
        return quitting;
    }
};

} // namespace game
