/*
 * Loads WAV clips by asset path and remembers both results and failures in one process-wide cache,
 * so a file that fails is not read or logged again while its failure is remembered. Loading and
 * adding go through current(), which drops the cache when the asset folder has changed since the
 * last use; setting the root alone leaves the cache as it is.
 */
#include "engine/audio/AudioClipLibrary.h"

#include "engine/audio/Wav.h"
#include "engine/core/Log.h"
#include "engine/data/DataFiles.h"
#include "engine/scene/Archive.h"

#include <map>

namespace engine {

namespace {
struct Library {
    std::filesystem::path root; // empty: the data folder's assets
    std::filesystem::path loadedFrom;
    std::map<std::string, AudioClipPtr, std::less<>> clips;
    std::map<std::string, std::string, std::less<>> failures;
};
Library& library() {
    static Library l;
    return l;
}

std::string checkPath(std::string_view path) {
    if (path.empty()) return "empty asset path";
    if (!isSafeDataPath(path)) return "not a usable asset path (a relative path inside the data folder)";
    return {};
}
} // namespace

void AudioClipLibrary::setRoot(std::filesystem::path root) {
    library().root = std::move(root);
}

std::filesystem::path AudioClipLibrary::root() {
    const auto& l = library();
    return l.root.empty() ? dataDirectory() / "assets" : l.root;
}

namespace {
// Clips by path belong to one folder: after a change of folder they are read anew.
Library& current() {
    auto& l = library();
    if (std::filesystem::path from = AudioClipLibrary::root(); from != l.loadedFrom) {
        l.clips.clear();
        l.failures.clear();
        l.loadedFrom = std::move(from);
    }
    return l;
}
} // namespace

AudioClipPtr AudioClipLibrary::load(std::string_view path, std::string* error) {
    auto& l = current();
    if (auto it = l.clips.find(path); it != l.clips.end()) return it->second;
    if (auto it = l.failures.find(path); it != l.failures.end()) {
        if (error) *error = it->second;
        return nullptr;
    }
    // The path is checked before it is joined to the folder, so a refused one never reaches the
    // WAV loader.
    std::string why = checkPath(path);
    AudioClipPtr clip;
    if (why.empty()) {
        auto result = loadWavFile(l.loadedFrom / std::filesystem::path(path));
        if (result)
            clip = std::move(result.clip);
        else
            why = result.error;
    } else {
        why = std::string(path) + ": " + why;
    }
    if (!clip) {
        Log::error("Audio clip does not load: " + why, path);
        l.failures.emplace(std::string(path), why);
        if (error) *error = why;
        return nullptr;
    }
    l.clips.emplace(std::string(path), clip);
    return clip;
}

void AudioClipLibrary::add(std::string path, AudioClipPtr clip) {
    // Applies a pending folder change first; otherwise the next load would wipe the clip added
    // here.
    auto& l = current();
    // Must come before the next line, which moves from path.
    l.failures.erase(path);
    l.clips[std::move(path)] = std::move(clip);
}

void AudioClipLibrary::clear() {
    // Uses library() rather than current() since both maps are emptied anyway.
    auto& l = library();
    l.clips.clear();
    l.failures.clear();
}

void serialize(Archive& ar, AudioClipRef& ref) {
    std::string path = ref.path;
    ar.assetPath(path, "audio");
    if (!ar.reading()) return;
    ref.path = path;
    // A path that fails to load stays in ref with a null clip; an empty path is no failure and
    // skips the load.
    ref.clip = path.empty() ? nullptr : AudioClipLibrary::load(path);
}

} // namespace engine
