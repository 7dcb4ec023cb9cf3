#pragma once
// A holder of one callable state, called on each update.
#include <functional>

namespace game {

struct FiniteStateMachine {
    // A plain function, so that states compare by identity.
    using State = void (*)();
    State activeState = nullptr;

    void SetState(State newActiveState) { activeState = newActiveState; }
    void UpdateState() const {
        if (activeState) activeState();
    }
    State GetActiveState() const { return activeState; }
    bool StateEquals(State state) const { return activeState == state; }
};

} // namespace game
