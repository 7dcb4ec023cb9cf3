/*
 * Converts bones to and from names by searching the enum's name table.
 */
#include "engine/anim/HumanBone.h"

namespace engine {

std::string_view toString(HumanBone bone) {
    for (const EnumName& e : EnumNames<HumanBone>::names())
        if (e.value == int(bone)) return e.name;
    // Count has no table entry, so it ends up here.
    return "None";
}

std::optional<HumanBone> humanBoneFromName(std::string_view name) {
    for (const EnumName& e : EnumNames<HumanBone>::names())
        if (e.name == name) return HumanBone(e.value);
    return std::nullopt;
}

} // namespace engine
