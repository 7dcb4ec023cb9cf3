#pragma once
// The persistent-service pattern shared by the progression services: a static accessor that returns
// the registered instance or finds the first one in the loaded scenes; the first instance marks the
// type as created and survives scene loads; a later copy destroys its own object at creation.
#include <string>
#include <vector>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace game {

template <class T>
T* findService(engine::Ref<T>& registered) {
    if (T* t = registered.get()) return t;
    engine::World* world = engine::World::current();
    T* found = world ? world->template findFirst<T>() : nullptr;
    if (found) registered = found;
    return found;
}

// At creation. False for a later copy, which is destroyed at the end of the frame.
template <class T>
bool registerService(T& self, bool& created, bool& first, engine::Ref<T>& registered) {
    if (created) {
        self.world().destroy(self.object());
        return false;
    }
    self.world().dontDestroyOnLoad(self.object());
    if (!registered) registered = &self;
    created = true;
    first = true;
    return true;
}

// At destruction: the first instance going clears the flag, so a new world can make the service
// again, and the registration never outlives its instance.
template <class T>
void unregisterService(T& self, bool& created, bool first, engine::Ref<T>& registered) {
    if (first) created = false;
    if (registered.get() == &self) registered.reset();
}

// The last row whose name field matches: catalogues where a later row overrides an earlier one.
template <class Row>
const Row* lastNamed(const std::vector<Row>& rows, std::string Row::*name, const std::string& wanted) {
    const Row* found = nullptr;
    for (const Row& r : rows)
        if (r.*name == wanted) found = &r;
    return found;
}

} // namespace game
