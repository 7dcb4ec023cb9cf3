/*
 * Specialises EnumNames for KeyCode, pairing the number of each code from allKeyCodes with its
 * keyName.
 */
#pragma once
// Key codes in data files, by name.
#include <vector>

#include "engine/input/KeyCode.h"
#include "engine/scene/Archive.h"

template <>
struct engine::EnumNames<engine::KeyCode> {
    static std::span<const engine::EnumName> names() {
        // Built on the first call and shared by later ones.
        static const std::vector<engine::EnumName> table = [] {
            std::vector<engine::EnumName> t;
            for (engine::KeyCode k : engine::allKeyCodes())
                t.push_back({int(k), engine::keyName(k)});
            return t;
        }();
        return table;
    }
};
