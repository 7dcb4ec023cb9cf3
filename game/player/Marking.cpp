/*
 * Registers the marking component and exposes its mark to the engine.
 */
#include "game/player/Marking.h"

namespace game {

void Marking::describe(engine::Describe<Marking>& d) {
    d.field("markItem", &Marking::markItem).op("GetMark", &Marking::GetMark);
}

FIELDOPS_COMPONENT(Marking);

} // namespace game
