#pragma once
// Labels an object for the player: grabbable, a ladder, water, or where the water begins.
#include <cstdint>

#include "engine/scene/Describe.h"

namespace game {

enum class MarkItem : int32_t { Grab = 0, Ladder = 1, Water = 2, EnterWater = 3 };

class Marking final : public engine::Component {
public:
    MarkItem markItem = MarkItem::Grab;

    MarkItem GetMark() const { return markItem; }
    bool CompareMark(MarkItem mark) const { return markItem == mark; }

    static void describe(engine::Describe<Marking>& d);
};

} // namespace game

FIELDOPS_ENUM(game::MarkItem, {0, "Grab"}, {1, "Ladder"}, {2, "Water"}, {3, "EnterWater"});
