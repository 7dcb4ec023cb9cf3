#pragma once
// Small presentation helpers the menus share: the guarded click sound and tweened entrances.
// Entrances run in real time, so a menu opened at time scale 0 still animates.
namespace engine {
class SceneObject;
}

namespace game {

// The interface click, when sound is on and the sound controller exists.
void playButtonClick();
// Fades a screen in through its canvas group (when it has one) and lifts it slightly into place.
void fadeInScreen(engine::SceneObject& screen);
// Pops a box in from a little smaller, overshooting slightly.
void popIn(engine::SceneObject& box);

} // namespace game
