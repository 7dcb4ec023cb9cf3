#pragma once
#include <cstdint>
#include <string>

namespace engine {

// A mixer source: index into the mixer's table and a generation that tells a reused slot apart.
struct SourceId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0; // 0: no source
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(SourceId, SourceId) = default;
};

enum class RolloffMode { Logarithmic, Linear };

enum class AudioEventKind {
    Play,    // the source's clip started
    OneShot, // a one-shot started on the source
    Stop,    // stopped by a call (or the source was destroyed while sounding)
    End,     // the clip or a one-shot reached its end
    Pause,
    Unpause,
};
const char* toString(AudioEventKind kind);

struct AudioEvent {
    double time = 0; // mixer time in seconds
    AudioEventKind kind = AudioEventKind::Play;
    SourceId source;
    std::string clip;
    float volume = 0; // the source's volume (times the one-shot scale) when it happened
    float pitch = 1;
};

} // namespace engine
