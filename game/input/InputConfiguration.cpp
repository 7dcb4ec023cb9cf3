/*
 * Copies a configuration entry by entry, so edits to the copy leave the source alone; null entries
 * are dropped and isExpanded stays false.
 */
#include "game/input/InputConfiguration.h"

namespace game {

std::shared_ptr<InputConfiguration> InputConfiguration::Duplicate(const InputConfiguration& source) {
    auto copy = std::make_shared<InputConfiguration>(source.name);
    copy->axes.reserve(source.axes.size());
    for (const auto& a : source.axes)
        if (a) copy->axes.push_back(AxisConfiguration::Duplicate(*a));
    return copy;
}

} // namespace game
