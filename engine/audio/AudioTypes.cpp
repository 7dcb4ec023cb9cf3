/*
 * Gives each event kind a fixed lowercase word; the switch has no default, and a value outside the
 * enum falls through to "play".
 */
#include "engine/audio/AudioTypes.h"

namespace engine {

const char* toString(AudioEventKind kind) {
    switch (kind) {
    case AudioEventKind::Play:
        return "play";
    case AudioEventKind::OneShot:
        return "oneshot";
    case AudioEventKind::Stop:
        return "stop";
    case AudioEventKind::End:
        return "end";
    case AudioEventKind::Pause:
        return "pause";
    case AudioEventKind::Unpause:
        return "unpause";
    }
    return "play";
}

} // namespace engine
