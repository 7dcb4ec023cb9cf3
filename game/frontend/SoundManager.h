#pragma once
// The music and sound-effect switches, kept in the preference store: 0 is on, any other value off,
// and an absent key reads as on.
namespace game {

struct SoundManager {
    static bool isMusicOn();
    static bool isSoundOn();
    static void setMusic(int val);
    static void setSound(int val);
};

} // namespace game
