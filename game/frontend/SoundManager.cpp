/*
 * Goes to the preference store on every call and keeps no copy, so a changed switch counts from
 * the next query.
 */
#include "game/frontend/SoundManager.h"

#include "engine/prefs/PreferenceStore.h"
#include "game/progression/PrefKeys.h"

namespace game {

bool SoundManager::isMusicOn() {
    return engine::prefs().getInt(keys::music) == 0;
}

bool SoundManager::isSoundOn() {
    return engine::prefs().getInt(keys::sound) == 0;
}

void SoundManager::setMusic(int val) {
    engine::prefs().setInt(keys::music, val);
}

void SoundManager::setSound(int val) {
    engine::prefs().setInt(keys::sound, val);
}

} // namespace game
