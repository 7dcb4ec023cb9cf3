#pragma once
// Clips as data assets: loaded once by asset path ("sounds/click.wav", under the data folder's
// assets/, never the working folder) and shared. Paths follow the data layer's one rule
// (isSafeDataPath), which the data checker uses too.
#include "engine/audio/AudioClip.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class Archive;

class AudioClipLibrary {
public:
    // The folder asset paths are relative to: the data folder's assets/ unless set (empty goes
    // back to that).
    static void setRoot(std::filesystem::path root);
    static std::filesystem::path root();
    // The clip at `path` ("sounds/click.wav"), loaded on first use. Null, with the reason in error
    // and one logged error per path, when it does not load. A path the data layer refuses (absolute,
    // "..", odd characters) is refused.
    static AudioClipPtr load(std::string_view path, std::string* error = nullptr);
    // Adds a clip made in code under a path, as if loaded from it (tests, generated sounds).
    static void add(std::string path, AudioClipPtr clip);
    static void clear();
};

// A clip field on a component: the asset path in data, the loaded clip at run time.
struct AudioClipRef {
    std::string path;
    AudioClipPtr clip;

    AudioClipRef() = default;
    AudioClipRef(AudioClipPtr c) : path(c ? c->name() : std::string()), clip(std::move(c)) {}
    explicit operator bool() const { return clip != nullptr; }
    const AudioClip* operator->() const { return clip.get(); }
};

// Reads the path and loads the clip (an error is logged when it does not load); writes the path.
void serialize(Archive& ar, AudioClipRef& ref);

} // namespace engine
