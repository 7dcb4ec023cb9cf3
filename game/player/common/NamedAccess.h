#pragma once
// Reaching components of other subsystems by their type name and the names of their fields and
// operations, through the one declaration every component type registers. The player's weapons use
// it for the level controller, the camera rig, the sound controller and the bullet camera, so they
// work with whichever of those a scene carries and answer neutral when one is missing.
#include <string_view>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Describe.h"

namespace game {

// The first component of that type name on an active object of the loaded scenes; nullptr when the
// type is unknown or has no instance.
engine::Component* findComponentByTypeName(std::string_view typeName);

// A cached lookup of the first instance of a type name, searched again when its target is gone or
// inactive (a search walks the loaded scenes: callers on a per-frame path ask only when needed).
class NamedInstance {
public:
    explicit NamedInstance(std::string_view typeName) : m_typeName(typeName) {}
    engine::Component* get();
    std::string_view typeName() const { return m_typeName; }

private:
    std::string_view m_typeName;
    engine::Ref<engine::Component> m_cached;
};

// A field by path: "isAutoFire", or "m_MouseLook.m_CameraTargetRot" into a record field. False when
// the field does not exist or holds another kind of value (nothing is changed then).
bool readField(engine::Component& c, std::string_view path, bool& out);
bool readField(engine::Component& c, std::string_view path, int& out);
bool readField(engine::Component& c, std::string_view path, float& out);
bool readField(engine::Component& c, std::string_view path, engine::Quaternion& out);
bool readField(engine::Component& c, std::string_view path, engine::HandleId& out); // references
bool readField(engine::Component& c, std::string_view path, std::string& out);      // strings, asset paths
bool writeField(engine::Component& c, std::string_view path, bool value);
bool writeField(engine::Component& c, std::string_view path, const engine::Quaternion& value);

// A named operation when the type declares it; false otherwise (quietly: the caller's step is
// optional).
bool callIfDeclared(engine::Component& c, std::string_view op, std::span<const engine::OpArg> args = {},
                    engine::OpArg* result = nullptr);

} // namespace game
