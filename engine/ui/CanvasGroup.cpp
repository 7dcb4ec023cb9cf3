#include "engine/ui/CanvasGroup.h"

namespace engine {

FIELDOPS_COMPONENT(CanvasGroup);

} // namespace engine
