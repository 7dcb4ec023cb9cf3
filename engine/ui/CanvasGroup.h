#pragma once
// Fades and gates a subtree: alphas multiply down nested groups, and any group that is not
// interactable or does not block the pointer switches that off below it, unless a group below
// ignores its parents.
#include "engine/scene/Describe.h"

namespace engine {

class CanvasGroup final : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    static void describe(Describe<CanvasGroup>& d) {
        d.field("alpha", &CanvasGroup::alpha)
            .field("interactable", &CanvasGroup::interactable)
            .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
            .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    }
};

} // namespace engine
