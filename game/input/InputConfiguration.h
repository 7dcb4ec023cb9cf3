#pragma once
// A named list of axis configurations: the bindings one player uses.
#include <memory>
#include <string>
#include <vector>

#include "game/input/AxisConfiguration.h"

namespace game {

class InputConfiguration {
public:
    InputConfiguration() = default;
    explicit InputConfiguration(std::string configurationName) : name(std::move(configurationName)) {}

    std::string name = "New Configuration";
    std::vector<std::shared_ptr<AxisConfiguration>> axes;
    bool isExpanded = false; // editing tools' display flag

    template <class D>
    static void describe(D& d) {
        d.field("name", &InputConfiguration::name)
            .field("axes", &InputConfiguration::axes)
            .field("isExpanded", &InputConfiguration::isExpanded);
    }

    // Same name, a duplicate of every entry's configuration fields.
    static std::shared_ptr<InputConfiguration> Duplicate(const InputConfiguration& source);
};

} // namespace game
