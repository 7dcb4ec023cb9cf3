#pragma once
// The loaded objects as JSON, through the same field declarations that loading uses.
#include "engine/data/Json.h"
#include "engine/scene/World.h"

namespace engine {

// One entry per object of the loaded scenes and the persistent scene, depth first:
//   {"path": "Root/Child", "scene": "Name", "active": true,
//    "components": [{"type": "T", "enabled": true, "fields": {...}}]}
// "active" is whether the object is active in the hierarchy. References are written as the
// target's path, {"object": path, "component": type} for components, and {"template": path}
// (with "object" for an object below the template's root) for templates.
OrderedJson dumpObjects(World& world);

// One component's registered fields.
OrderedJson dumpFields(World& world, Component& component);

} // namespace engine
