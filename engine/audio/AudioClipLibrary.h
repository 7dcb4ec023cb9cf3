#pragma once
// Clips as data assets: loaded once by path under the data folder and shared.
#include "engine/audio/AudioClip.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class Archive;

class AudioClipLibrary {
public:
    // The folder asset paths are relative to ("data" by default).
    static void setRoot(std::filesystem::path root);
    static const std::filesystem::path& root();
    // The clip at `path` ("sounds/click.wav"), loaded on first use. Null, with the reason in error
    // and one logged error per path, when it does not load. Absolute paths and ".." are refused.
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
